// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ImportServer.h"

#include "Tovlin/Exception.h"

#include <boost/format.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

using namespace TovlinArnoldTool;

const char *const TovlinArnoldTool::importServerArgument = "--import-server";

namespace
{

using Clock = std::chrono::steady_clock;

// The import process's end of its socket.
const int g_socketDescriptor = 3;
// How often the parent, waiting for a reply, looks whether it is to stop.
const std::chrono::milliseconds g_stopPollInterval(50);
// How often the parent looks whether a process that closed its socket has ended.
const std::chrono::milliseconds g_exitPollInterval(1);
// The exit code of a process that could not run the command.
const int g_execFailed = 127;
// The longest path a request may name.
const uint64_t g_longestPath = uint64_t(1) << 16;
// A reply's first byte: whether the process goes on to the next file, or ends after a file that failed (so
// that what a failed import left behind, Assimp's leaks or a heap it broke, is not the next file's).
const char g_goingOn = '+';
const char g_ending = '-';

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

    pid_t pid() const { return m_pid; }

    /// Whether the child has ended (it is then reaped).
    bool ended() { return m_pid <= 0 || reap(WNOHANG).has_value(); }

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

/// Why a process that ended with `status` gave no usable reply.
std::string processFailure(int status)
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
    return "the importer's reply is cut short";
}

/// Keeps the process's address space within the machine's memory, so that a file cannot make it take the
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

/// Sends all of `size` bytes, with the descriptor `fd` (when not -1) passed along with the first; false
/// when the other end is gone.
bool sendAll(int socket, const char *bytes, size_t size, int fd)
{
    char control[CMSG_SPACE(sizeof(int))] = {};
    while (size)
    {
        iovec part{const_cast<char *>(bytes), size};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (fd >= 0)
        {
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr *header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
        }
        const ssize_t count = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (count < 0 && errno != EINTR)
        {
            return false;
        }
        if (count > 0)
        {
            bytes += count;
            size -= static_cast<size_t>(count);
            fd = -1;
        }
    }
    return true;
}

/// A length and that many bytes.
std::string message(const std::string &text)
{
    const uint64_t length = text.size();
    return std::string(reinterpret_cast<const char *>(&length), sizeof(length)) + text;
}

/// Reads exactly `size` bytes, keeping a descriptor passed with them in `fd`; false at the end of the
/// stream or on an error.
bool receiveAll(int socket, char *bytes, size_t size, FileDescriptor *fd)
{
    while (size)
    {
        char control[CMSG_SPACE(sizeof(int))] = {};
        iovec part{bytes, size};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t count = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (count == 0 || (count < 0 && errno != EINTR))
        {
            return false;
        }
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
                header->cmsg_len == CMSG_LEN(sizeof(int)))
            {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(header), sizeof(int));
                FileDescriptor kept(received);
                if (fd)
                {
                    *fd = std::move(kept);
                }
            }
        }
        if (count > 0)
        {
            bytes += count;
            size -= static_cast<size_t>(count);
        }
    }
    return true;
}

/// A request of the parent: the path, and the shared memory for its scene; false when the parent is done.
bool receiveRequest(std::string &path, FileDescriptor &memory)
{
    uint64_t length = 0;
    if (!receiveAll(g_socketDescriptor, reinterpret_cast<char *>(&length), sizeof(length), &memory) ||
        length > g_longestPath)
    {
        return false;
    }
    path.assign(length, '\0');
    return receiveAll(g_socketDescriptor, path.data(), path.size(), nullptr);
}

/// What the parent's wait for a reply came to.
enum class Wait
{
    Replied,
    Ended,
    TimedOut,
};

} // namespace

/// The running import process and the parent's end of its socket.
class ImportServer::Process
{
public:
    explicit Process(const std::string &program);

    pid_t pid() const { return m_child.pid(); }

    bool ended() { return m_child.ended(); }

    bool send(const std::string &path, const FileDescriptor &memory)
    {
        const std::string request = message(path);
        return sendAll(m_socket.get(), request.data(), request.size(), memory.get());
    }

    /// Reads the reply's frames into `frames`, and whether the process ends after it into `ending`, waiting
    /// no longer than `deadline` and until `stop` is set.
    Wait receive(std::string &frames, bool &ending, Clock::time_point deadline, const std::atomic<bool> *stop,
                 const std::string &path);

    std::optional<int> waitUntil(Clock::time_point deadline) { return m_child.waitUntil(deadline); }

private:
    FileDescriptor m_socket;
    Child m_child;
};

namespace
{

/// Starts `program` as an import process, its descriptor 3 the other end of `socket`'s pair and its output
/// thrown away.
pid_t startProcess(const std::string &program, FileDescriptor &socket)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    {
        throw Tovlin::Exception(systemError("cannot make a socket to the importer"));
    }
    socket.reset(fds[0]);
    const FileDescriptor other(fds[1]);
    const FileDescriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    const char *argv[] = {program.c_str(), importServerArgument, nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
    {
        throw Tovlin::Exception(systemError("cannot start the importer"));
    }
    if (pid == 0)
    {
        // Only calls that are safe between fork and exec in a threaded program. The process is killed when
        // the thread that started it ends, however the command ends (a signal that stops it included), and
        // ends at once when the parent ended before it asked for that. Its socket moves above the
        // descriptor it becomes first, so that the output cannot take its place.
        const int end = fcntl(other.get(), F_DUPFD_CLOEXEC, g_socketDescriptor + 1);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && end >= 0 && null.get() >= 0 &&
            dup2(null.get(), STDOUT_FILENO) >= 0 && dup2(end, g_socketDescriptor) >= 0)
        {
            execv(program.c_str(), const_cast<char *const *>(argv));
        }
        _exit(g_execFailed);
    }
    return pid;
}

} // namespace

ImportServer::Process::Process(const std::string &program) : m_child(startProcess(program, m_socket)) {}

Wait ImportServer::Process::receive(std::string &frames, bool &ending, Clock::time_point deadline,
                                    const std::atomic<bool> *stop, const std::string &path)
{
    std::string received;
    uint64_t length = 0;
    char buffer[1 << 16];
    while (received.size() < sizeof(length) || received.size() - sizeof(length) < length)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || (stop && *stop))
        {
            return Wait::TimedOut;
        }
        pollfd request{m_socket.get(), POLLIN, 0};
        const int ready = poll(&request, 1, static_cast<int>(std::min(left, g_stopPollInterval).count()));
        if (ready < 0 && errno != EINTR)
        {
            throw Tovlin::Exception(cannotImport(path, systemError("cannot wait for the importer")));
        }
        if (ready <= 0)
        {
            continue;
        }
        // No further than the reply's end, once its length is known.
        const size_t wanted = received.size() < sizeof(length)
                                  ? sizeof(length) - received.size()
                                  : static_cast<size_t>(std::min<uint64_t>(
                                        sizeof(buffer), length - (received.size() - sizeof(length))));
        const ssize_t count = read(m_socket.get(), buffer, wanted);
        if (count == 0 || (count < 0 && errno == ECONNRESET))
        {
            return Wait::Ended;
        }
        if (count < 0 && errno != EINTR && errno != EAGAIN)
        {
            throw Tovlin::Exception(cannotImport(path, systemError("cannot read from the importer")));
        }
        if (count > 0)
        {
            received.append(buffer, static_cast<size_t>(count));
            if (received.size() == sizeof(length))
            {
                std::memcpy(&length, received.data(), sizeof(length));
            }
        }
    }
    // A reply without even its first byte is one of no frames, which is refused as cut short.
    ending = length == 0 || received[sizeof(length)] != g_goingOn;
    frames = length ? received.substr(sizeof(length) + 1) : std::string();
    return Wait::Replied;
}

ImportServer::ImportServer(std::string program) : m_program(std::move(program)) {}

ImportServer::~ImportServer() = default;

pid_t ImportServer::pid() const
{
    return m_process ? std::max(m_process->pid(), pid_t(0)) : 0;
}

ImportReply ImportServer::fetch(const std::string &path, std::chrono::seconds timeout,
                                const std::atomic<bool> *stop)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    ImportReply reply{"", sceneMemory(path)};
    // A process that ended since the last file is replaced before it is asked.
    bool sent = m_process && !m_process->ended() && m_process->send(path, reply.scene);
    if (!sent)
    {
        m_process.reset();
        try
        {
            m_process = std::make_unique<Process>(m_program);
        }
        catch (const Tovlin::Exception &e)
        {
            throw Tovlin::Exception(cannotImport(path, e.what()));
        }
        sent = m_process->send(path, reply.scene);
    }
    bool ending = false;
    const Wait wait = sent ? m_process->receive(reply.frames, ending, deadline, stop, path) : Wait::Ended;
    if (wait == Wait::Replied)
    {
        if (ending)
        {
            m_process.reset();
        }
        return reply;
    }
    const std::optional<int> status = wait == Wait::Ended ? m_process->waitUntil(deadline) : std::nullopt;
    m_process.reset();
    if (!status)
    {
        throw Tovlin::Exception(cannotImport(
            path, boost::str(boost::format("the importer took longer than %i second%s and was stopped") %
                             timeout.count() % (timeout.count() == 1 ? "" : "s"))));
    }
    throw Tovlin::Exception(cannotImport(path, processFailure(*status)));
}

int TovlinArnoldTool::runImportServer()
{
    limitMemory();
    std::string path;
    FileDescriptor memory;
    while (receiveRequest(path, memory))
    {
        bool failed = false;
        const std::string frames = importFrames(path, memory.get(), failed);
        const std::string reply = message((failed ? g_ending : g_goingOn) + frames);
        memory.reset();
        if (!sendAll(g_socketDescriptor, reply.data(), reply.size(), -1))
        {
            return 1;
        }
        if (failed)
        {
            return 0;
        }
    }
    return 0;
}
