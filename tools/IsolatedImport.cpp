// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "IsolatedImport.h"

#include "CheckedImport.h"
#include "ImportServer.h"
#include "SceneHandBack.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

#include <boost/format.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

using namespace TovlinArnoldTool;

namespace
{

using Clock = std::chrono::steady_clock;

// The seals that keep the shared memory as the child left it: no write, no change of size.
const int g_sceneSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
// Files import in parallel while the input files being imported hold at most this many bytes together (one
// file of any size imports alone): each importer takes several times its file's size in memory.
const uintmax_t g_parallelImportBytes = uintmax_t(128) << 20;
// Another import process starts when files have waited this long with no worker free to take them: about
// what starting one costs, so that small files go through the processes running, one after another.
const std::chrono::milliseconds g_busyWorkersDelay(30);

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

} // namespace

std::string TovlinArnoldTool::cannotImport(const std::string &path, const std::string &reason)
{
    return boost::str(boost::format("Cannot import \"%s\": %s") % path % reason);
}

std::string TovlinArnoldTool::systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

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

std::string TovlinArnoldTool::importFrames(const std::string &path, int scene, bool &failed)
{
    std::string reply;
    failed = true;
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
        failed = false;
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
    bool failed = false;
    reply.frames = importFrames(path, reply.scene.get(), failed);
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

HostScene TovlinArnoldTool::importIsolated(const std::string &path, const std::string &program,
                                           std::chrono::seconds timeout, const AnimationRequest &request)
{
    ImportServer server(program);
    return sceneFromReply(server.fetch(path, timeout, nullptr), path, request);
}

ImportsAhead::ImportsAhead(std::vector<std::string> paths, std::string program, std::chrono::seconds timeout,
                           size_t parallel)
    : m_paths(std::move(paths)), m_program(std::move(program)), m_timeout(timeout),
      m_parallel(std::max<size_t>(1, parallel))
{
    startMore();
    if (m_parallel > 1 && m_paths.size() > 1)
    {
        m_manager = std::thread(&ImportsAhead::addWorkers, this);
    }
}

ImportsAhead::~ImportsAhead()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_jobReady.notify_all();
    m_stopped.notify_all();
    if (m_manager.joinable())
    {
        m_manager.join();
    }
    for (std::thread &worker : m_workers)
    {
        worker.join();
    }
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
        std::promise<Fetched> fetched;
        m_running.push_back({path, bytes, fetched.get_future()});
        m_runningBytes += bytes;
        ++m_next;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back({path, std::move(fetched)});
            if (m_workers.empty())
            {
                m_lastTaken = Clock::now();
                m_workers.emplace_back(&ImportsAhead::work, this);
            }
        }
        m_jobReady.notify_one();
    }
}

void ImportsAhead::addWorkers()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopped.wait_for(lock, g_busyWorkersDelay / 3, [this] { return m_stop.load(); }))
    {
        const Clock::time_point now = Clock::now();
        if (!m_jobs.empty() && m_workers.size() < m_parallel && now - m_lastTaken >= g_busyWorkersDelay)
        {
            m_lastTaken = now;
            m_workers.emplace_back(&ImportsAhead::work, this);
        }
    }
}

void ImportsAhead::work()
{
    ImportServer server(m_program);
    while (true)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_jobReady.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
            {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_lastTaken = Clock::now();
        }
        Fetched fetched;
        try
        {
            fetched.reply = server.fetch(job.path, m_timeout, &m_stop);
        }
        catch (const std::exception &e)
        {
            fetched.failure = e.what();
        }
        job.fetched.set_value(std::move(fetched));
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
    const Fetched fetched = import.fetched.get();
    if (!fetched.failure.empty())
    {
        throw Tovlin::Exception(fetched.failure);
    }
    return sceneFromReply(fetched.reply, import.path, request);
}
