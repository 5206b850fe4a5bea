// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "IsolatedImport.h"

#include "CheckedImport.h"
#include "SceneHandBack.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

#include <boost/format.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

using namespace TovlinArnoldTool;

const char *const TovlinArnoldTool::importChildArgument = "--import-child-process";

namespace
{

using Clock = std::chrono::steady_clock;

// The import child's descriptor of the shared memory it writes the scene to.
const int g_sceneDescriptor = 3;
// The seals that keep the shared memory as the child left it: no write, no change of size.
const int g_sceneSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
// How often the parent, waiting for a child's output, looks whether it is to stop.
const std::chrono::milliseconds g_stopPollInterval(50);
// How often the parent looks whether a child that closed its output has ended.
const std::chrono::milliseconds g_exitPollInterval(1);
// Files import in parallel while the input files being imported hold at most this many bytes together (one
// file of any size imports alone): each importer takes several times its file's size in memory.
const uintmax_t g_parallelImportBytes = uintmax_t(128) << 20;
// The exit code of a child that could not run the command.
const int g_execFailed = 127;

/// The reply is a sequence of frames: a tag, the payload's length (8 bytes, native order) and the payload.
enum Tag : char
{
    MessageTag = 'M',   // level (1 byte), context, '\0', message
    PlacementTag = 'P', // the cameras' placement: CameraPlacement's value in decimal
    SceneTag = 'S',     // nothing: the scene is in the shared memory
    FailureTag = 'F',   // the whole "Cannot import ..." text
};

/// The placement a reply names, or nothing for a payload that names none.
std::optional<CameraPlacement> cameraPlacementFrom(std::string_view payload)
{
    for (CameraPlacement placement :
         {CameraPlacement::OwnFrame, CameraPlacement::NodeOrigin, CameraPlacement::NodeFrame})
    {
        if (payload == std::to_string(static_cast<int>(placement)))
        {
            return placement;
        }
    }
    return std::nullopt;
}

void appendFrame(std::string &reply, Tag tag, const std::string &payload)
{
    const uint64_t length = payload.size();
    reply += tag;
    reply.append(reinterpret_cast<const char *>(&length), sizeof(length));
    reply += payload;
}

/// Adds each message of the import to the reply, in order.
class ReplyMessageHandler : public Tovlin::MessageHandler
{
public:
    explicit ReplyMessageHandler(std::string &reply) : m_reply(reply) {}

    void handle(Level level, const std::string &context, const std::string &message) override
    {
        appendFrame(m_reply, MessageTag, std::string(1, static_cast<char>(level)) + context + '\0' + message);
    }

private:
    std::string &m_reply;
};

std::string cannotImport(const std::string &path, const std::string &reason)
{
    return boost::str(boost::format("Cannot import \"%s\": %s") % path % reason);
}

/// A child process, killed and reaped when it goes unless it was waited for.
class Child
{
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            reap(0);
        }
    }

    /// The child's wait status once it has ended, waiting no longer than `deadline`.
    std::optional<int> waitUntil(Clock::time_point deadline)
    {
        while (true)
        {
            if (std::optional<int> status = reap(WNOHANG))
            {
                return status;
            }
            if (Clock::now() >= deadline)
            {
                return std::nullopt;
            }
            std::this_thread::sleep_for(g_exitPollInterval);
        }
    }

private:
    std::optional<int> reap(int options)
    {
        int status = 0;
        pid_t result;
        do
        {
            result = waitpid(m_pid, &status, options);
        } while (result < 0 && errno == EINTR);
        if (result == 0)
        {
            return std::nullopt;
        }
        m_pid = -1;
        return status;
    }

    pid_t m_pid;
};

std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

/// Starts `program` as the import child of `path`, its standard output the write end of `readEnd`'s pipe and
/// its descriptor 3 the shared memory `scene`.
pid_t startChild(const std::string &program, const std::string &path, FileDescriptor &readEnd,
                 const FileDescriptor &scene)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        throw Tovlin::Exception(cannotImport(path, systemError("cannot make a pipe to the importer")));
    }
    readEnd.reset(fds[0]);
    const FileDescriptor writeEnd(fds[1]);
    const char *argv[] = {program.c_str(), importChildArgument, path.c_str(), nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
    {
        throw Tovlin::Exception(cannotImport(path, systemError("cannot start the importer")));
    }
    if (pid == 0)
    {
        // Only calls that are safe between fork and exec in a threaded program. The child is killed when the
        // parent ends, however it ends (a signal that stops it included), and ends at once when the parent
        // ended before the child asked for that. Its two descriptors move above the ones they become first,
        // so that neither can take the other's place.
        const int output = fcntl(writeEnd.get(), F_DUPFD_CLOEXEC, g_sceneDescriptor + 1);
        const int memory = fcntl(scene.get(), F_DUPFD_CLOEXEC, g_sceneDescriptor + 1);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && output >= 0 && memory >= 0 &&
            dup2(output, STDOUT_FILENO) >= 0 && dup2(memory, g_sceneDescriptor) >= 0)
        {
            execv(program.c_str(), const_cast<char *const *>(argv));
        }
        _exit(g_execFailed);
    }
    return pid;
}

/// Reads everything the child writes until it closes its output; false when `deadline` came first or
/// `stop` was set.
bool readAll(int fd, std::string &reply, Clock::time_point deadline, const std::atomic<bool> *stop,
             const std::string &path)
{
    char buffer[1 << 16];
    while (true)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || (stop && *stop))
        {
            return false;
        }
        pollfd request{fd, POLLIN, 0};
        const int ready = poll(&request, 1, static_cast<int>(std::min(left, g_stopPollInterval).count()));
        if (ready < 0 && errno != EINTR)
        {
            throw Tovlin::Exception(cannotImport(path, systemError("cannot wait for the importer")));
        }
        if (ready <= 0)
        {
            continue;
        }
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count == 0)
        {
            return true;
        }
        if (count < 0 && errno != EINTR && errno != EAGAIN)
        {
            throw Tovlin::Exception(cannotImport(path, systemError("cannot read from the importer")));
        }
        if (count > 0)
        {
            reply.append(buffer, static_cast<size_t>(count));
        }
    }
}

/// Why a child that ended with `status` gave no usable reply, or an empty text when it ended well.
std::string childFailure(int status)
{
    if (WIFSIGNALED(status))
    {
        const int signal = WTERMSIG(status);
        return boost::str(boost::format("the importer crashed with signal %i (%s)") % signal %
                          strsignal(signal));
    }
    if (WEXITSTATUS(status) == g_execFailed)
    {
        return "the importer process could not be started";
    }
    if (WEXITSTATUS(status) != 0)
    {
        return boost::str(boost::format("the importer stopped with exit code %i") % WEXITSTATUS(status));
    }
    return "";
}

/// Keeps the child's address space within the machine's memory, so that a file cannot make it take the
/// machine down. Not under the sanitizers, whose shadow memory takes more address space than that.
void limitMemory()
{
#ifndef TOVLINARNOLD_SANITIZED
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    rlimit limit{};
    if (pages > 0 && pageSize > 0 && getrlimit(RLIMIT_AS, &limit) == 0)
    {
        const rlim_t memory = static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize);
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > memory)
        {
            limit.rlim_cur = memory;
            setrlimit(RLIMIT_AS, &limit);
        }
    }
#endif
}

bool writeAll(int fd, const std::string &text)
{
    size_t written = 0;
    while (written < text.size())
    {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR)
        {
            return false;
        }
        written += count > 0 ? static_cast<size_t>(count) : 0;
    }
    return true;
}

} // namespace

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other)
    {
        reset(other.m_fd);
        other.m_fd = -1;
    }
    return *this;
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
    }
    m_fd = fd;
}

FileDescriptor TovlinArnoldTool::sceneMemory(const std::string &path)
{
    // The name is only what /proc shows for the descriptor; the memory has no name in any file system.
    const int fd = memfd_create("tovlin-arnold-scene", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
    {
        throw Tovlin::Exception(
            cannotImport(path, systemError("cannot make shared memory for the importer")));
    }
    return FileDescriptor(fd);
}

std::string TovlinArnoldTool::importFrames(const std::string &path, int scene)
{
    std::string reply;
    try
    {
        // Only memory that can be sealed is written to: never a file the descriptor happens to be.
        if (fcntl(scene, F_GET_SEALS) < 0)
        {
            throw Tovlin::Exception(cannotImport(path, "the importer has no shared memory for the scene"));
        }
        ReplyMessageHandler handler(reply);
        const Tovlin::MessageHandler::Scope scope(&handler);
        Assimp::Importer importer;
        const aiScene *imported = readCheckedScene(importer, path);
        writeHandBack(*imported, scene);
        if (fcntl(scene, F_ADD_SEALS, g_sceneSeals | F_SEAL_SEAL) != 0)
        {
            throw Tovlin::Exception(
                cannotImport(path, systemError("the scene's shared memory cannot be sealed")));
        }
        appendFrame(reply, PlacementTag, std::to_string(static_cast<int>(cameraPlacement(*imported))));
        appendFrame(reply, SceneTag, "");
    }
    catch (const Tovlin::Exception &e)
    {
        appendFrame(reply, FailureTag, e.what());
    }
    catch (const std::exception &e)
    {
        appendFrame(reply, FailureTag, cannotImport(path, e.what()));
    }
    return reply;
}

ImportReply TovlinArnoldTool::importReply(const std::string &path)
{
    ImportReply reply{"", sceneMemory(path)};
    reply.frames = importFrames(path, reply.scene.get());
    return reply;
}

namespace
{

/// The bytes of sealed shared memory, mapped to be read, unmapped when it goes.
class SealedMapping
{
public:
    /// Maps the memory `fd`. Throws Tovlin::Exception with the reason when it is not sealed against
    /// change, empty, or cannot be mapped.
    explicit SealedMapping(int fd)
    {
        const int seals = fcntl(fd, F_GET_SEALS);
        if (seals < 0 || (seals & g_sceneSeals) != g_sceneSeals)
        {
            throw Tovlin::Exception("its shared memory is not sealed");
        }
        struct stat status
        {
        };
        if (fstat(fd, &status) != 0 || status.st_size <= 0)
        {
            throw Tovlin::Exception("its shared memory is empty");
        }
        m_size = static_cast<size_t>(status.st_size);
        m_bytes = mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
        if (m_bytes == MAP_FAILED)
        {
            throw Tovlin::Exception(systemError("its shared memory cannot be mapped"));
        }
    }
    SealedMapping(const SealedMapping &) = delete;
    SealedMapping &operator=(const SealedMapping &) = delete;
    ~SealedMapping() { munmap(m_bytes, m_size); }

    const void *bytes() const { return m_bytes; }
    size_t size() const { return m_size; }

private:
    void *m_bytes = nullptr;
    size_t m_size = 0;
};

/// The host scene of the shared memory `fd`. Throws Tovlin::Exception "Cannot import \"PATH\": REASON" when
/// it does not hold a scene.
HostScene sceneFromMemory(int fd, const std::string &path, CameraPlacement placement,
                          const AnimationRequest &request)
{
    std::unique_ptr<SealedMapping> mapping;
    std::unique_ptr<SceneOfViews> views;
    try
    {
        mapping = std::make_unique<SealedMapping>(fd);
        views = std::make_unique<SceneOfViews>(mapping->bytes(), mapping->size());
    }
    catch (const Tovlin::Exception &e)
    {
        throw Tovlin::Exception(
            cannotImport(path, std::string("the importer's scene cannot be read: ") + e.what()));
    }
    return hostScene(views->scene(), path, placement, request);
}

} // namespace

HostScene TovlinArnoldTool::sceneFromReply(const ImportReply &reply, const std::string &path,
                                           const AnimationRequest &request)
{
    const Tovlin::Exception cutShort(cannotImport(path, "the importer's reply is cut short"));
    const std::string &frames = reply.frames;
    std::optional<CameraPlacement> placement;
    size_t at = 0;
    while (at < frames.size())
    {
        uint64_t length = 0;
        if (frames.size() - at < 1 + sizeof(length))
        {
            throw cutShort;
        }
        const char tag = frames[at];
        std::memcpy(&length, frames.data() + at + 1, sizeof(length));
        at += 1 + sizeof(length);
        if (length > frames.size() - at)
        {
            throw cutShort;
        }
        const std::string_view payload(frames.data() + at, length);
        at += length;
        switch (tag)
        {
        case MessageTag:
        {
            const size_t end = payload.find('\0');
            if (payload.empty() || end == std::string::npos)
            {
                throw cutShort;
            }
            Tovlin::msg(static_cast<Tovlin::Msg::Level>(payload[0]), std::string(payload.substr(1, end - 1)),
                        std::string(payload.substr(end + 1)));
            break;
        }
        case PlacementTag:
            placement = cameraPlacementFrom(payload);
            break;
        case FailureTag:
            throw Tovlin::Exception(std::string(payload));
        case SceneTag:
            // The scene ends the reply: more would be another reply's, or a fault of the child's.
            if (at != frames.size())
            {
                throw Tovlin::Exception(cannotImport(path, "the importer's reply goes on after its scene"));
            }
            if (!placement)
            {
                throw cutShort;
            }
            return sceneFromMemory(reply.scene.get(), path, *placement, request);
        default:
            throw cutShort;
        }
    }
    throw cutShort;
}

ImportReply TovlinArnoldTool::fetchReply(const std::string &path, const std::string &program,
                                         std::chrono::seconds timeout, const std::atomic<bool> *stop)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    ImportReply reply{"", sceneMemory(path)};
    FileDescriptor output;
    Child child(startChild(program, path, output, reply.scene));
    std::optional<int> status;
    if (readAll(output.get(), reply.frames, deadline, stop, path))
    {
        status = child.waitUntil(deadline);
    }
    if (!status)
    {
        throw Tovlin::Exception(cannotImport(
            path, boost::str(boost::format("the importer took longer than %i second%s and was stopped") %
                             timeout.count() % (timeout.count() == 1 ? "" : "s"))));
    }
    const std::string failure = childFailure(*status);
    if (!failure.empty())
    {
        throw Tovlin::Exception(cannotImport(path, failure));
    }
    return reply;
}

HostScene TovlinArnoldTool::importIsolated(const std::string &path, const std::string &program,
                                           std::chrono::seconds timeout, const AnimationRequest &request)
{
    return sceneFromReply(fetchReply(path, program, timeout, nullptr), path, request);
}

ImportsAhead::ImportsAhead(std::vector<std::string> paths, std::string program, std::chrono::seconds timeout,
                           size_t parallel)
    : m_paths(std::move(paths)), m_program(std::move(program)), m_timeout(timeout),
      m_parallel(std::max<size_t>(1, parallel))
{
    startMore();
}

ImportsAhead::~ImportsAhead()
{
    m_stop = true;
    m_running.clear();
}

void ImportsAhead::startMore()
{
    while (m_next < m_paths.size() && m_running.size() < m_parallel)
    {
        const std::string &path = m_paths[m_next];
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        const uintmax_t bytes = error ? 0 : size;
        if (!m_running.empty() && m_runningBytes + bytes > g_parallelImportBytes)
        {
            return;
        }
        m_running.push_back(
            {path, bytes, std::async(std::launch::async, fetchReply, path, m_program, m_timeout, &m_stop)});
        m_runningBytes += bytes;
        ++m_next;
    }
}

HostScene ImportsAhead::next(const AnimationRequest &request)
{
    if (m_running.empty())
    {
        throw Tovlin::Exception("ImportsAhead::next: every file was imported");
    }
    Import import = std::move(m_running.front());
    m_running.pop_front();
    m_runningBytes -= import.bytes;
    startMore();
    return sceneFromReply(import.reply.get(), import.path, request);
}

int TovlinArnoldTool::runImportChild(const std::string &path)
{
    limitMemory();
    return writeAll(STDOUT_FILENO, importFrames(path, g_sceneDescriptor)) ? 0 : 1;
}
