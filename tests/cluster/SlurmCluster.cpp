// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SlurmCluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace TovlinArnoldClusterTest;

namespace
{

// The constructor starts the first three as daemons; the rest are client commands, of which sinfo
// is polled at startup, squeue by waitForJob and scontrol by taskStates.
const std::vector<std::string> g_programs{"munged", "slurmctld", "slurmd",  "sbatch",
                                          "sinfo",  "squeue",    "scontrol"};
// How long each daemon may take to come up, and to stop once asked to.
const std::chrono::seconds g_startBound(30);
// Applied to each daemon in turn, so three that ignore SIGTERM hold stop() for about 45 seconds.
const std::chrono::seconds g_stopBound(15);
// How long a query of the cluster may take.
const char *g_queryBound = "30";
const std::chrono::milliseconds g_pollInterval(200);

bool onPath(const std::string &program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

/// A TCP port of the loopback interface that is free now.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0, which asks the kernel to choose one; getsockname below
    // reads back its choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0;
    if (fd >= 0)
    {
        close(fd);
    }
    if (!bound)
    {
        throw std::runtime_error("no free port for the cluster");
    }
    return ntohs(address.sin_port);
}

// Cut at the first dot: "node1.lab" gives "node1", and a name without a dot stays whole. The
// configuration's host and node names and slurmd's -N all take this one string, as they must
// agree.
std::string shortHostName()
{
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    std::string host = name;
    return host.substr(0, host.find('.'));
}

/// A 1 kB key of random bytes, readable by its owner only, as munged asks.
void writeMungeKey(const std::filesystem::path &path)
{
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string key(1024, '\0');
    random.read(key.data(), std::streamsize(key.size()));
    // The temporary stream closes at the end of the statement, so the key is on disk before the
    // mode drops to read-only.
    std::ofstream(path, std::ios::binary) << key;
    chmod(path.c_str(), 0400);
}

// The paths written here must match what the constructor makes: the state and spool folders,
// plugstack.conf and the socket munged is told to open. CPUs=3 with CR_CPU lets three one-CPU
// tasks run at once, and config_overrides keeps that count whatever the machine really has.
std::string slurmConf(const std::filesystem::path &directory, const std::string &host)
{
    const std::string d = directory.string();
    std::ostringstream conf;
    conf << "ClusterName=tovlintest\n"
         << "SlurmctldHost=" << host << "(127.0.0.1)\n"
         << "SlurmctldPort=" << freePort() << "\n"
         << "SlurmdPort=" << freePort() << "\n"
         << "SlurmUser=root\nSlurmdUser=root\n"
         << "AuthType=auth/munge\nCredType=cred/munge\n"
         << "AuthInfo=socket=" << d << "/munge/socket\n"
         << "StateSaveLocation=" << d << "/state\n"
         << "SlurmdSpoolDir=" << d << "/spool\n"
         << "SlurmctldPidFile=" << d << "/slurmctld.pid\n"
         << "SlurmdPidFile=" << d << "/slurmd.pid\n"
         << "SlurmctldLogFile=" << d << "/slurmctld.log\n"
         << "SlurmdLogFile=" << d << "/slurmd.log\n"
         << "PlugStackConfig=" << d
         << "/plugstack.conf\n"
         // No cgroups: processes are tracked by their parents, tasks are not bound to cores.
         << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
         << "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
         << "SwitchType=switch/none\nMpiDefault=none\n"
         << "SelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\n"
         << "ReturnToService=2\nSlurmdParameters=config_overrides\n"
         << "NodeName=" << host << " NodeAddr=127.0.0.1 CPUs=3 State=UNKNOWN\n"
         << "PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP\n";
    return conf.str();
}

/// Polls `ready` until it holds or `bound` has passed.
template<typename Predicate>
bool waitUntil(Predicate ready, std::chrono::steady_clock::duration bound)
{
    // The steady clock keeps the bound right if the system time is changed. `ready` is tested
    // before the deadline, so it runs at least once, even with a zero bound; a slow check is not
    // cut short.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ready())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            return false;
        }
        std::this_thread::sleep_for(g_pollInterval);
    }
    return true;
}

std::string readAll(const std::filesystem::path &path)
{
    // A file that does not exist yields an empty string, so logs() works before every daemon has
    // started.
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

} // namespace

std::string TovlinArnoldClusterTest::output(const std::string &command)
{
    // "sinfo" becomes: timeout 30 sh -c 'sinfo' 2>&1. The command must hold no single quote, as
    // that would end the quoting, and error text comes back mixed with the normal output.
    const std::string bounded = std::string("timeout ") + g_queryBound + " sh -c '" + command + "' 2>&1";
    FILE *pipe = popen(bounded.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t count;
    while (pipe && (count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        text.append(buffer, count);
    }
    if (pipe)
    {
        // The exit status is dropped, so callers can judge a command only by its text.
        pclose(pipe);
    }
    return text;
}

std::vector<std::string> SlurmCluster::missingPrograms()
{
    std::vector<std::string> missing;
    std::copy_if(g_programs.begin(), g_programs.end(), std::back_inserter(missing),
                 [](const std::string &program) { return !onPath(program); });
    return missing;
}

SlurmCluster::SlurmCluster()
{
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/tovlin-arnold-slurm-XXXXXX";
    if (!mkdtemp(pattern))
    {
        throw std::runtime_error("cannot make the cluster's folder");
    }
    m_directory = pattern;
    // The job steps slurmd leaves behind become this process's children, reaped when it stops.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // munged wants every folder above its socket searchable by all, and its key private.
    chmod(pattern, 0755);
    for (const char *folder : {"munge", "state", "spool"})
    {
        std::filesystem::create_directory(m_directory / folder);
    }
    writeMungeKey(m_directory / "munge" / "munge.key");
    // Creates an empty file, so the PlugStackConfig entry names a plugin list with nothing in it.
    std::ofstream(m_directory / "plugstack.conf");
    const std::string host = shortHostName();
    const std::filesystem::path conf = m_directory / "slurm.conf";
    std::ofstream(conf) << slurmConf(m_directory, host);

    // Copied before setenv, which may invalidate the pointer. m_hadConf tells an unset variable
    // from an empty one, so stop() can restore either.
    const char *previous = std::getenv("SLURM_CONF");
    m_hadConf = previous != nullptr;
    m_previousConf = previous ? previous : "";
    setenv("SLURM_CONF", conf.c_str(), 1);

    // The destructor does not run when a constructor throws, so a failed start has to clean up
    // here.
    try
    {
        const std::string munge = (m_directory / "munge").string();
        start("munged", {"munged", "--foreground", "--key-file=" + munge + "/munge.key",
                         "--socket=" + munge + "/socket", "--pid-file=" + munge + "/munged.pid",
                         "--seed-file=" + munge + "/munged.seed", "--log-file=" + munge + "/munged.log"});
        // Both Slurm daemons authenticate through this socket, so they start only once it exists.
        if (!waitUntil([&] { return std::filesystem::exists(munge + "/socket"); }, g_startBound))
        {
            throw std::runtime_error("munged did not make its socket");
        }
        start("slurmctld", {"slurmctld", "-D", "-f", conf.string()});
        start("slurmd", {"slurmd", "-D", "-f", conf.string(), "-N", host});
        if (!waitUntil([] { return output("sinfo -h -o %T").find("idle") != std::string::npos; },
                       g_startBound))
        {
            throw std::runtime_error("the node did not become idle: " + output("sinfo"));
        }
    }
    catch (const std::exception &e)
    {
        // Read the logs first: stop() deletes the folder that holds them.
        const std::string reason = e.what() + std::string("\n") + logs();
        stop();
        throw std::runtime_error(reason);
    }
}

SlurmCluster::~SlurmCluster()
{
    stop();
}

void SlurmCluster::start(const std::string &name, const std::vector<std::string> &arguments)
{
    const std::string log = (m_directory / (name + ".out")).string();
    // These pointers borrow from `arguments`, which outlives the fork; execvp needs the closing
    // null.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
    {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the parent's exit handlers and buffered
        // output, which the child has copies of; the parent notices only through its own waits.
        _exit(127);
    }
    if (pid < 0)
    {
        throw std::runtime_error("cannot start " + name);
    }
    // Kept in start order, which stop() walks backwards.
    m_daemons.push_back({name, pid});
}

void SlurmCluster::stop()
{
    // The node first, then the controller, then the authentication they use.
    for (auto daemon = m_daemons.rbegin(); daemon != m_daemons.rend(); ++daemon)
    {
        kill(daemon->pid, SIGTERM);
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the daemon still runs and its pid once it is
        // reaped.
        if (!waitUntil([&] { return waitpid(daemon->pid, &status, WNOHANG) == daemon->pid; }, g_stopBound))
        {
            kill(daemon->pid, SIGKILL);
            waitpid(daemon->pid, &status, 0);
        }
    }
    m_daemons.clear();
    // Reaps adopted job steps that have already ended, without blocking on those still running.
    // The -1 matches any child of this process, not just the cluster's.
    while (waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }
    if (m_hadConf)
    {
        setenv("SLURM_CONF", m_previousConf.c_str(), 1);
    }
    else
    {
        unsetenv("SLURM_CONF");
    }
    std::error_code error;
    // The error_code form reports failure without throwing, which matters because the destructor
    // comes through here.
    std::filesystem::remove_all(m_directory, error);
}

bool SlurmCluster::waitForJob(const std::string &id, std::chrono::seconds bound) const
{
    // Only wholly empty output ends the wait; any text, an error message included, counts as still
    // queued.
    return waitUntil([&] { return output("squeue -h -j " + id + " -o %T").empty(); }, bound);
}

std::vector<std::string> SlurmCluster::taskStates(const std::string &id) const
{
    // -o prints each record on one line, so a task's index and state can be matched together.
    const std::string text = output("scontrol -o show job " + id);
    // "ArrayTaskId=2 ... JobState=FAILED" stores FAILED under 2. A range such as "3-5" does not
    // match, as a space must follow the digits, so those tasks are left out.
    const std::regex task("ArrayTaskId=([0-9]+) .*JobState=([A-Z_]+)");
    // Integer keys put task 10 after task 2, whatever order the lines come in.
    std::map<int, std::string> states;
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
    {
        if (std::regex_search(line, match, task))
        {
            states[std::stoi(match[1])] = match[2];
        }
    }
    std::vector<std::string> ordered;
    // Indices are dropped here: tasks 1 and 3 land at positions 0 and 1.
    for (const auto &[index, state] : states)
    {
        ordered.push_back(state);
    }
    return ordered;
}

std::string SlurmCluster::logs() const
{
    std::string text;
    // These names must match the "<name>.out" files that start() opens.
    for (const char *name : {"munged.out", "slurmctld.out", "slurmd.out"})
    {
        text += std::string("== ") + name + "\n" + readAll(m_directory / name);
    }
    return text;
}
