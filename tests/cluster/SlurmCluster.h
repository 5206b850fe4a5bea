// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace TovlinArnoldClusterTest
{

/// A Slurm cluster of one node on this machine, for as long as the object lives: munged, slurmctld and
/// slurmd run in the foreground as its children, with their configuration, key, state, spool and logs in a
/// temporary folder that is removed at the end, on ports that were free. SLURM_CONF names its slurm.conf
/// meanwhile, so that sbatch, squeue and scontrol (and the jobs' tasks) talk to it.
class SlurmCluster
{
public:
    /// The programs the cluster needs that are not on the PATH; empty when all are.
    static std::vector<std::string> missingPrograms();

    /// Starts the daemons and waits, a bounded time, until the node takes jobs. Throws std::runtime_error
    /// with the daemons' output when the cluster does not come up; what had started is stopped.
    SlurmCluster();
    SlurmCluster(const SlurmCluster &) = delete;
    SlurmCluster &operator=(const SlurmCluster &) = delete;
    /// Stops the daemons (SIGTERM, then SIGKILL after a bound) and removes the folder.
    ~SlurmCluster();

    const std::filesystem::path &directory() const { return m_directory; }

    /// Waits up to `bound` until the job `id` has left the queue; false when it is still there.
    bool waitForJob(const std::string &id, std::chrono::seconds bound) const;

    /// The state of each task of the job `id` ("COMPLETED", "FAILED", ...), by task index.
    std::vector<std::string> taskStates(const std::string &id) const;

    /// The daemons' output so far, for a failure's message.
    std::string logs() const;

private:
    struct Daemon
    {
        std::string name;
        pid_t pid;
    };

    void start(const std::string &name, const std::vector<std::string> &arguments);
    void stop();

    std::filesystem::path m_directory;
    std::vector<Daemon> m_daemons;
    std::string m_previousConf;
    bool m_hadConf = false;
};

/// Runs the shell command `command`, a bounded time, and returns its standard output.
std::string output(const std::string &command);

} // namespace TovlinArnoldClusterTest
