// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The scene text's parallel helpers. Threading policy of the scene text (the writer and the loader): every
// parallel step runs on the plain threads of parallelFor (so that ThreadSanitizer sees every hand-over), as
// many as TBB's max_allowed_parallelism allows when the host has TBB loaded, so that a host limits the
// renderer's threads as it limits its own (this library does not load TBB), and otherwise as many as the
// processors the process may run on; nested steps share those threads. Results never depend on the thread
// count. (The render core runs its tiles on TBB's own threads, under the same limit.)

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace AiInternal
{

/// The number of threads parallelFor may use.
size_t threadCount();
/// Calls `body(i)` for every i in [0, count) on the calling thread and on helper threads, and returns when
/// all calls have; the first exception a call throws is rethrown then. Loops share threadCount() - 1
/// helpers among them: a loop nested in another one gets the helpers that the outer one leaves idle.
void parallelFor(size_t count, const std::function<void(size_t)> &body);

/// An ordered, bounded pipeline: a sequence of texts made by tasks on all threads and consumed in order by
/// one thread. A task makes one or more texts of the sequence. Tasks start in order, at most a window of
/// texts ahead of the one consumed, so that a slow consumer holds only that much text in memory; the
/// buffers of consumed texts are handed to tasks again, so that their memory is not made anew each time.
class OrderedPipeline
{
public:
    /// Makes the texts of task `task`, in order; the first may be made in `buffer`, an empty string that
    /// may hold memory of a text consumed before.
    using Make = std::function<std::vector<std::string>(size_t task, std::string buffer)>;
    /// Consumes the next text; false stops the pipeline.
    using Consume = std::function<bool(const std::string &text)>;

    /// A pipeline whose text i is made by task `textTasks[i]`. Tasks are numbered in the order of their first
    /// texts, and every task makes at least one.
    explicit OrderedPipeline(const std::vector<size_t> &textTasks);

    /// Makes the texts on threadCount() threads, at most `windowPerThread` texts per thread ahead of the one
    /// consumed, and consumes them in order. The consumer runs on one thread, which makes a text itself only
    /// when no thread has started it, so that one task far ahead never keeps it from consuming. False when
    /// `consume` gave false; the first exception of a task or of `consume` is rethrown.
    bool run(const Make &make, const Consume &consume, size_t windowPerThread);

private:
    bool nextTaskMayStart() const;
    void runNextTask(const Make &make, std::unique_lock<std::mutex> &lock);
    void runTasks(const Make &make);
    void waitFor(size_t text, const Make &make, std::unique_lock<std::mutex> &lock);
    void stop();
    bool consumeAll(const Make &make, const Consume &consume);

    std::vector<size_t> m_textTasks;
    std::vector<std::vector<size_t>> m_taskTexts;
    std::vector<std::string> m_texts;
    size_t m_window = 0;
    // Guarded by m_mutex from here on.
    std::mutex m_mutex;
    // Only the consuming thread waits for tasks to be done; the others wait for the window to move.
    std::condition_variable m_taskDone;
    std::condition_variable m_windowMoved;
    size_t m_nextTask = 0;
    size_t m_consumed = 0;
    std::vector<bool> m_done;
    std::vector<std::string> m_buffers;
    std::exception_ptr m_failure;
    bool m_stopped = false;
};

} // namespace AiInternal
