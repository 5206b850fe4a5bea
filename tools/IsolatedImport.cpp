// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "IsolatedImport.h"

#include "CheckedImport.h"
#include "MorphHandBack.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

#include <assimp/Exporter.hpp>

#include <boost/format.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

using namespace TovlinArnoldTool;

const char *const TovlinArnoldTool::importChildArgument = "--import-child-process";

namespace
{

using Clock = std::chrono::steady_clock;

const char *g_assbin = "assbin";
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
    DetailsTag = 'D',   // what the dump leaves out: each mesh's name and each camera's orthographic width
    MorphTag = 'A',   // what the dump leaves out of the animation: morph targets and channels (morphDetails)
    SceneTag = 'S',   // the assbin dump
    FailureTag = 'F', // the whole "Cannot import ..." text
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

template<typename T>
void appendValue(std::string &text, const T &value)
{
    text.append(reinterpret_cast<const char *>(&value), sizeof(value));
}

/// Reads one value of `text` at `at`, which it moves past it; false when the text is too short.
template<typename T>
bool readValue(const std::string &text, size_t &at, T &value)
{
    if (text.size() - at < sizeof(value))
    {
        return false;
    }
    std::memcpy(&value, text.data() + at, sizeof(value));
    at += sizeof(value);
    return true;
}

/// The scene's details that Assimp's binary dump does not keep.
std::string sceneDetails(const aiScene &scene)
{
    std::string details;
    appendValue(details, scene.mNumMeshes);
    for (unsigned i = 0; i < scene.mNumMeshes; ++i)
    {
        appendValue(details, scene.mMeshes[i]->mName.length);
        details.append(scene.mMeshes[i]->mName.C_Str(), scene.mMeshes[i]->mName.length);
    }
    appendValue(details, scene.mNumCameras);
    for (unsigned i = 0; i < scene.mNumCameras; ++i)
    {
        appendValue(details, scene.mCameras[i]->mOrthographicWidth);
    }
    return details;
}

/// Gives a scene read back from the dump the details of sceneDetails; false when they do not fit it.
bool restoreDetails(aiScene &scene, const std::string &details)
{
    size_t at = 0;
    unsigned count = 0;
    if (!readValue(details, at, count) || count != scene.mNumMeshes)
    {
        return false;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        uint32_t length = 0;
        if (!readValue(details, at, length) || length >= MAXLEN || details.size() - at < length)
        {
            return false;
        }
        scene.mMeshes[i]->mName.Set(details.substr(at, length));
        at += length;
    }
    if (!readValue(details, at, count) || count != scene.mNumCameras)
    {
        return false;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        if (!readValue(details, at, scene.mCameras[i]->mOrthographicWidth))
        {
            return false;
        }
    }
    return at == details.size();
}

std::string sceneDump(const aiScene &scene)
{
    Assimp::Exporter exporter;
    const aiExportDataBlob *blob = exporter.ExportToBlob(&scene, g_assbin);
    if (!blob)
    {
        throw Tovlin::Exception(std::string("the scene cannot be passed on: ") + exporter.GetErrorString());
    }
    return std::string(static_cast<const char *>(blob->data), blob->size);
}

std::string cannotImport(const std::string &path, const std::string &reason)
{
    return boost::str(boost::format("Cannot import \"%s\": %s") % path % reason);
}

/// Closes the descriptor it holds when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { close(); }

    int get() const { return m_fd; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    void close()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
};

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

/// Starts `program` as the import child of `path`, its standard output the write end of `output`.
pid_t startChild(const std::string &program, const std::string &path, Descriptor &readEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        throw Tovlin::Exception(cannotImport(path, systemError("cannot make a pipe to the importer")));
    }
    readEnd.reset(fds[0]);
    Descriptor writeEnd(fds[1]);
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
        // ended before the child asked for that.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent &&
            dup2(writeEnd.get(), STDOUT_FILENO) >= 0)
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

std::string TovlinArnoldTool::importReply(const std::string &path)
{
    std::string reply;
    try
    {
        ReplyMessageHandler handler(reply);
        const Tovlin::MessageHandler::Scope scope(&handler);
        Assimp::Importer importer;
        const aiScene *scene = readCheckedScene(importer, path);
        const std::string placement = std::to_string(static_cast<int>(cameraPlacement(*scene)));
        const std::string details = sceneDetails(*scene);
        const std::string morph = morphDetails(*scene);
        const std::string dump = sceneDump(*scene);
        appendFrame(reply, PlacementTag, placement);
        appendFrame(reply, DetailsTag, details);
        appendFrame(reply, MorphTag, morph);
        appendFrame(reply, SceneTag, dump);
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

HostScene TovlinArnoldTool::sceneFromReply(std::string reply, const std::string &path,
                                           const AnimationRequest &request)
{
    const Tovlin::Exception cutShort(cannotImport(path, "the importer's reply is cut short"));
    std::optional<CameraPlacement> placement;
    std::optional<std::string> details;
    std::optional<std::string> morph;
    size_t at = 0;
    while (at < reply.size())
    {
        uint64_t length = 0;
        if (reply.size() - at < 1 + sizeof(length))
        {
            throw cutShort;
        }
        const char tag = reply[at];
        std::memcpy(&length, reply.data() + at + 1, sizeof(length));
        at += 1 + sizeof(length);
        if (length > reply.size() - at)
        {
            throw cutShort;
        }
        // A view: the scene's dump is most of the reply.
        const std::string_view payload(reply.data() + at, length);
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
        case DetailsTag:
            details = std::string(payload);
            break;
        case MorphTag:
            morph = std::string(payload);
            break;
        case FailureTag:
            throw Tovlin::Exception(std::string(payload));
        case SceneTag:
        {
            // The scene ends the reply: more would be another reply's, or a fault of the child's.
            if (at != reply.size())
            {
                throw Tovlin::Exception(cannotImport(path, "the importer's reply goes on after its scene"));
            }
            Assimp::Importer importer;
            const aiScene *scene = importer.ReadFileFromMemory(payload.data(), payload.size(), 0, g_assbin);
            // The scene read back holds its own copy: the dump goes before the host scene is built.
            reply = std::string();
            // The importer owns the scene it read back and lets it be changed.
            if (!scene || !placement || !details || !morph ||
                !restoreDetails(*const_cast<aiScene *>(scene), *details) ||
                !restoreMorphDetails(*const_cast<aiScene *>(scene), *morph))
            {
                throw Tovlin::Exception(cannotImport(
                    path, std::string("the importer's scene cannot be read: ") + importer.GetErrorString()));
            }
            return hostScene(*scene, path, *placement, request);
        }
        default:
            throw cutShort;
        }
    }
    throw cutShort;
}

std::string TovlinArnoldTool::fetchReply(const std::string &path, const std::string &program,
                                         std::chrono::seconds timeout, const std::atomic<bool> *stop)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    Descriptor output;
    Child child(startChild(program, path, output));
    std::string reply;
    std::optional<int> status;
    if (readAll(output.get(), reply, deadline, stop, path))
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
    return writeAll(STDOUT_FILENO, importReply(path)) ? 0 : 1;
}
