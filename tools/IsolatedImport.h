// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// Importing a file in a process of its own, so that an importer that crashes, hangs or exhausts memory
/// loses that file alone.
///
/// The files are imported by the command run again in a hidden mode, kept running for file after file
/// (ImportServer.h), and sent each file's path and a block of shared memory of no name (a memfd). That
/// process reads and checks the file (readCheckedScene), under a limit on its address space, writes the
/// scene's arrays to the shared memory (SceneHandBack.h) and seals it against any further change, and
/// replies with frames: the messages the import issued, how the scene's cameras are placed by their nodes,
/// and that the scene is there. The parent waits for the reply under a time limit, re-issues the messages on
/// its own thread, maps the sealed memory and builds the host scene from views of its arrays, checking every
/// count and size in it. A process that crashes, stops, runs out of time (it is then killed) or replies with
/// something cut short or malformed gives "Cannot import \"PATH\": REASON" for that file, and the next
/// file gets a new process; every process is reaped, and nothing is written to disk.
namespace TovlinArnoldTool
{

/// "Cannot import \"PATH\": REASON".
std::string cannotImport(const std::string &path, const std::string &reason);

/// `what` and the system's reason for the failure of the last call (errno).
std::string systemError(const char *what);

/// A file descriptor, closed when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    /// Closes the descriptor held, and holds `fd` instead.
    void reset(int fd = -1);

private:
    int m_fd;
};

/// What an import child hands back: the frames of its reply, and the shared memory its scene is in.
struct ImportReply
{
    std::string frames;
    FileDescriptor scene;
};

/// New shared memory for an import child's scene (a memfd that may be sealed). Throws Tovlin::Exception
/// "Cannot import \"PATH\": REASON" when there is none.
FileDescriptor sceneMemory(const std::string &path);

/// The reply of the import process for `path`, the scene written to the shared memory `scene` (of
/// sceneMemory) and sealed: never throws; an import that fails is part of the reply, and sets `failed`.
std::string importFrames(const std::string &path, int scene, bool &failed);

/// The reply importing `path` in this process gives, as the import process gives it.
ImportReply importReply(const std::string &path);

/// The host scene of an import child's reply for `path`, sampled as `request` asks, re-issuing its messages
/// through Tovlin::msg. Throws Tovlin::Exception "Cannot import \"PATH\": REASON" when the import failed or
/// the reply is unusable: frames cut short or malformed, shared memory that is not sealed, or a scene that
/// does not fit its bytes.
HostScene sceneFromReply(const ImportReply &reply, const std::string &path,
                         const AnimationRequest &request = AnimationRequest());

/// Imports `path` through an import process of `program` (this command) of its own, stopped after
/// `timeout`. Throws Tovlin::Exception "Cannot import \"PATH\": REASON" when the file cannot
/// be read or the child fails.
HostScene importIsolated(const std::string &path, const std::string &program, std::chrono::seconds timeout,
                         const AnimationRequest &request = AnimationRequest());

/// Files imported ahead of their use, several at once: the next files import while the scene of one is
/// built, up to `parallel` at once and as long as the files being imported are not too big together (one
/// file of any size imports alone). Each import runs on a worker thread that keeps its import process (and
/// outlives it, for the parent-death signal) for file after file; one worker starts with the first file,
/// and another each time files have waited for a while with every worker busy. The scenes come in the order
/// of the files, built on the calling thread, which re-issues each file's messages, so that what the command
/// reports does not depend on the parallelism.
class ImportsAhead
{
public:
    ImportsAhead(std::vector<std::string> paths, std::string program, std::chrono::seconds timeout,
                 size_t parallel);
    ImportsAhead(const ImportsAhead &) = delete;
    ImportsAhead &operator=(const ImportsAhead &) = delete;
    /// Stops the imports still running, and waits until their processes are reaped.
    ~ImportsAhead();

    /// The scene of the next file, as importIsolated gives it, throwing as it does.
    HostScene next(const AnimationRequest &request = AnimationRequest());

private:
    /// What a worker gives for a file: the reply, or why there is none. (A failure goes as text, not as an
    /// exception, whose reference count the sanitizers' thread checks cannot see.)
    struct Fetched
    {
        ImportReply reply;
        std::string failure;
    };
    struct Import
    {
        std::string path;
        uintmax_t bytes;
        std::future<Fetched> fetched;
    };
    /// A file for a worker.
    struct Job
    {
        std::string path;
        std::promise<Fetched> fetched;
    };

    void startMore();
    /// A worker's run: the jobs, one after another, through an import process of its own.
    void work();
    /// Adds a worker each time jobs wait with every worker busy, up to `parallel` workers.
    void addWorkers();

    const std::vector<std::string> m_paths;
    const std::string m_program;
    const std::chrono::seconds m_timeout;
    const size_t m_parallel;
    size_t m_next = 0;
    std::atomic<bool> m_stop{false};
    std::deque<Import> m_running;
    uintmax_t m_runningBytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::condition_variable m_stopped;
    std::deque<Job> m_jobs;
    /// When a worker last took a job, or was added.
    std::chrono::steady_clock::time_point m_lastTaken;
    std::vector<std::thread> m_workers;
    std::thread m_manager;
};

} // namespace TovlinArnoldTool
