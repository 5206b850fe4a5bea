// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <vector>

/// Importing a file in a process of its own, so that an importer that crashes, hangs or exhausts memory
/// loses that file alone.
///
/// The command runs itself again in a hidden mode for each file (fork and exec, no shell; the path is
/// passed as one argument and never read as an option), with a block of shared memory of no name (a memfd)
/// as its descriptor 3. That child reads and checks the file (readCheckedScene), under a limit on its address
/// space, writes the scene's arrays to the shared memory (SceneHandBack.h) and seals it against any further
/// change, and writes a reply to its standard output: the messages the import issued, how the scene's
/// cameras are placed by their nodes, and that the scene is there. The parent reads the reply as it comes,
/// under a time limit, re-issues the messages on its own thread, maps the sealed memory and builds the host
/// scene from views of its arrays, checking every count and size in it. A child that crashes, stops, runs
/// out of time (it is then killed) or replies with something cut short or malformed gives "Cannot import
/// \"PATH\": REASON"; every child is reaped, and nothing is written to disk. A child never outlives the
/// command: it is killed on every way out of importIsolated, and by a parent-death signal when the command
/// ends otherwise (a signal, an exit), which the kernel sends when the thread that started the child ends.
namespace TovlinArnoldTool
{

/// The hidden first argument that makes the command the import child of importIsolated.
extern const char *const importChildArgument;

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

/// The reply of the import child for `path`, the scene written to the shared memory `scene` (of
/// sceneMemory) and sealed: never throws; an import that fails is part of the reply.
std::string importFrames(const std::string &path, int scene);

/// The reply importing `path` in this process gives, as the import child gives it.
ImportReply importReply(const std::string &path);

/// The host scene of an import child's reply for `path`, sampled as `request` asks, re-issuing its messages
/// through Tovlin::msg. Throws Tovlin::Exception "Cannot import \"PATH\": REASON" when the import failed or
/// the reply is unusable: frames cut short or malformed, shared memory that is not sealed, or a scene that
/// does not fit its bytes.
HostScene sceneFromReply(const ImportReply &reply, const std::string &path,
                         const AnimationRequest &request = AnimationRequest());

/// The reply of a child running `program` (this command) with importChildArgument and `path`, stopped after
/// `timeout`, or as soon as `stop` (may be null) is set. Throws Tovlin::Exception "Cannot import \"PATH\":
/// REASON" when the child fails or is stopped.
ImportReply fetchReply(const std::string &path, const std::string &program, std::chrono::seconds timeout,
                       const std::atomic<bool> *stop);

/// Imports `path` through a child running `program` (this command) with importChildArgument and the path,
/// stopped after `timeout`. Throws Tovlin::Exception "Cannot import \"PATH\": REASON" when the file cannot
/// be read or the child fails.
HostScene importIsolated(const std::string &path, const std::string &program, std::chrono::seconds timeout,
                         const AnimationRequest &request = AnimationRequest());

/// Files imported ahead of their use, several at once: the children of the next files run while the scene
/// of one is built, each child on a thread of its own (which outlives it, for the parent-death signal), up
/// to `parallel` at once and as long as the files being imported are not too big together (one file of any
/// size imports alone). The scenes come in the order of the files, built on the calling thread, which
/// re-issues each file's messages, so that what the command reports does not depend on the parallelism.
class ImportsAhead
{
public:
    ImportsAhead(std::vector<std::string> paths, std::string program, std::chrono::seconds timeout,
                 size_t parallel);
    ImportsAhead(const ImportsAhead &) = delete;
    ImportsAhead &operator=(const ImportsAhead &) = delete;
    /// Stops the children still running, and waits until they are reaped.
    ~ImportsAhead();

    /// The scene of the next file, as importIsolated gives it, throwing as it does.
    HostScene next(const AnimationRequest &request = AnimationRequest());

private:
    struct Import
    {
        std::string path;
        uintmax_t bytes;
        std::future<ImportReply> reply;
    };

    void startMore();

    const std::vector<std::string> m_paths;
    const std::string m_program;
    const std::chrono::seconds m_timeout;
    const size_t m_parallel;
    size_t m_next = 0;
    std::atomic<bool> m_stop{false};
    std::deque<Import> m_running;
    uintmax_t m_runningBytes = 0;
};

/// The import child's whole run: imports `path` under a limit on memory, its scene to the shared memory of
/// descriptor 3, and writes the reply to standard output. Returns the process's exit code.
int runImportChild(const std::string &path);

} // namespace TovlinArnoldTool
