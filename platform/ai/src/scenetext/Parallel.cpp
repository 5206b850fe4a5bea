// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Parallel.h"

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// oneTBB's library and its tbb::detail::r1::global_control_active_value(int), the function behind
// tbb::global_control::active_value, and the number of its max_allowed_parallelism. The "r1" names an ABI
// that oneTBB keeps.
const char *g_tbbLibrary = "libtbb.so.12";
const char *g_tbbActiveValue = "_ZN3tbb6detail2r127global_control_active_valueEi";
const int g_tbbMaxAllowedParallelism = 0;

/// TBB's max_allowed_parallelism when TBB is loaded in the process (this library does not load it), so that
/// a host that limits TBB's threads with tbb::global_control limits the renderer's too; 0 otherwise.
size_t tbbThreadLimit()
{
    void *tbb = dlopen(g_tbbLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (!tbb)
    {
        return 0;
    }
    const auto activeValue = reinterpret_cast<size_t (*)(int)>(dlsym(tbb, g_tbbActiveValue));
    const size_t limit = activeValue ? activeValue(g_tbbMaxAllowedParallelism) : 0;
    dlclose(tbb);
    return limit;
}

/// The processors this process may run on.
size_t usableProcessors()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? size_t(CPU_COUNT(&set))
                                                        : size_t(std::thread::hardware_concurrency());
}

// The helper threads running at the moment, of every parallelFor.
std::atomic<size_t> g_helpers{0};

// Reserves up to `wanted` helper threads, so that all loops together, nested ones included, use at most
// threadCount() threads besides the calling one; gives how many it reserved.
size_t reserveHelpers(size_t wanted)
{
    const size_t limit = AiInternal::threadCount() - 1;
    size_t running = g_helpers.load();
    size_t granted = 0;
    do
    {
        granted = std::min(wanted, limit > running ? limit - running : 0);
    } while (granted && !g_helpers.compare_exchange_weak(running, running + granted));
    return granted;
}

} // namespace

namespace AiInternal
{

size_t threadCount()
{
    const size_t limit = tbbThreadLimit();
    return std::max<size_t>(1, limit ? limit : usableProcessors());
}

void parallelFor(size_t count, const std::function<void(size_t)> &body)
{
    const size_t helpers = count > 1 ? reserveHelpers(count - 1) : 0;
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&]
    {
        for (size_t i; (i = next.fetch_add(1)) < count;)
        {
            try
            {
                body(i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(failureMutex);
                failure = failure ? failure : std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t)
    {
        threads.emplace_back(
            [&]
            {
                work();
                --g_helpers;
            });
    }
    work();
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    if (failure)
    {
        std::rethrow_exception(failure);
    }
}

OrderedPipeline::OrderedPipeline(const std::vector<size_t> &textTasks)
    : m_textTasks(textTasks), m_texts(textTasks.size())
{
    for (size_t text = 0; text < textTasks.size(); ++text)
    {
        m_taskTexts.resize(std::max(m_taskTexts.size(), textTasks[text] + 1));
        m_taskTexts[textTasks[text]].push_back(text);
    }
    m_done.resize(m_taskTexts.size());
}

bool OrderedPipeline::run(const Make &make, const Consume &consume, size_t windowPerThread)
{
    const size_t threads = threadCount();
    // The consumer wakes a waiting thread each time half the window has been consumed, and each thread woken
    // wakes the next while tasks may start: waking a sleeping thread costs its waker tens of microseconds on
    // a virtual machine, so the consumer must not wake one per text.
    m_window = std::max<size_t>(2, windowPerThread * threads);
    bool consumed = false;
    parallelFor(threads,
                [&](size_t i)
                {
                    if (i == 0)
                    {
                        consumed = consumeAll(make, consume);
                    }
                    else
                    {
                        runTasks(make);
                    }
                });
    return consumed;
}

// With the lock held: whether the next task may start now, within the window.
bool OrderedPipeline::nextTaskMayStart() const
{
    return !m_stopped && m_nextTask < m_taskTexts.size() &&
           m_taskTexts[m_nextTask].front() < m_consumed + m_window;
}

// With the lock held: takes the next task, which must be allowed to start, and runs it without the lock.
void OrderedPipeline::runNextTask(const Make &make, std::unique_lock<std::mutex> &lock)
{
    const size_t task = m_nextTask++;
    std::string buffer;
    if (!m_buffers.empty())
    {
        buffer = std::move(m_buffers.back());
        m_buffers.pop_back();
    }
    const bool wakeAnother = nextTaskMayStart();
    lock.unlock();
    if (wakeAnother)
    {
        m_windowMoved.notify_one();
    }
    std::exception_ptr failure;
    try
    {
        std::vector<std::string> texts = make(task, std::move(buffer));
        const std::vector<size_t> &places = m_taskTexts[task];
        for (size_t i = 0; i < places.size() && i < texts.size(); ++i)
        {
            m_texts[places[i]] = std::move(texts[i]);
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    lock.lock();
    m_done[task] = true;
    if (failure)
    {
        m_failure = m_failure ? m_failure : failure;
        m_stopped = true;
        m_windowMoved.notify_all();
    }
    m_taskDone.notify_one();
}

// Runs tasks until there are none left, or the pipeline has stopped.
void OrderedPipeline::runTasks(const Make &make)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopped && m_nextTask < m_taskTexts.size())
    {
        if (nextTaskMayStart())
        {
            runNextTask(make, lock);
        }
        else
        {
            m_windowMoved.wait(lock);
        }
    }
}

// Waits for text `text` to be made, running its task when no thread has started it; rethrows a task's
// exception.
void OrderedPipeline::waitFor(size_t text, const Make &make, std::unique_lock<std::mutex> &lock)
{
    const size_t task = m_textTasks[text];
    for (;;)
    {
        if (m_failure)
        {
            std::rethrow_exception(m_failure);
        }
        if (m_done[task])
        {
            return;
        }
        if (m_nextTask <= task && nextTaskMayStart())
        {
            runNextTask(make, lock);
        }
        else
        {
            m_taskDone.wait(lock);
        }
    }
}

// Marks the pipeline as stopped, so that the other threads stop after their tasks, and wakes those waiting.
void OrderedPipeline::stop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    m_windowMoved.notify_all();
}

bool OrderedPipeline::consumeAll(const Make &make, const Consume &consume)
{
    try
    {
        for (size_t i = 0; i < m_texts.size(); ++i)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            waitFor(i, make, lock);
            std::string text = std::move(m_texts[i]);
            lock.unlock();
            if (!consume(text))
            {
                stop();
                return false;
            }
            text.clear();
            lock.lock();
            m_buffers.push_back(std::move(text));
            m_consumed = i + 1;
            const bool wake = m_consumed % (m_window / 2) == 0;
            lock.unlock();
            if (wake)
            {
                m_windowMoved.notify_one();
            }
        }
    }
    catch (...)
    {
        stop();
        throw;
    }
    stop();
    return true;
}

} // namespace AiInternal
