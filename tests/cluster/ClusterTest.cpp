// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The command's submission of frame sequences against a real Slurm of one node on this machine.

#include "SlurmCluster.h"

#include "CommandRun.h"
#include "Submit.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace TovlinArnoldClusterTest;
using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

const std::chrono::seconds g_jobBound(240);

class ClusterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!SlurmCluster::missingPrograms().empty())
        {
            return;
        }
        try
        {
            s_cluster = std::make_unique<SlurmCluster>();
        }
        catch (const std::exception &e)
        {
            s_startFailure = e.what();
        }
    }

    static void TearDownTestSuite() { s_cluster.reset(); }

    void SetUp() override
    {
        const std::vector<std::string> missing = SlurmCluster::missingPrograms();
        if (!missing.empty())
        {
            std::string names;
            for (const std::string &name : missing)
            {
                names += " " + name;
            }
            GTEST_SKIP() << "Slurm is not installed (the Debian packages slurm-wlm and munge, which "
                            "scripts/install-deps installs): no"
                         << names;
        }
        ASSERT_TRUE(s_cluster) << "the cluster did not start: " << s_startFailure;
    }

    static std::unique_ptr<SlurmCluster> s_cluster;
    static std::string s_startFailure;
};

std::unique_ptr<SlurmCluster> ClusterTest::s_cluster;
std::string ClusterTest::s_startFailure;

/// A stand-in for the command, which prints the words it is run with, a line each.
const char *g_printWords = "#!/bin/sh\nprintf '%s\\n' \"$@\"\n";

TEST_F(ClusterTest, EachArrayTaskRunsTheCommandOnItsFrames)
{
    const ScratchDirectory scratch("cluster-words");
    const std::filesystem::path program = scratch.write("print words", g_printWords);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    SubmitSettings settings{"slurm", 2, "", ""};
    const BatchJob job =
        batchJob(program.string(), {{"--render", "it's $(touch pwned).####.png"}}, {"a b.obj"},
                 (scratch.path() / "out.####.png").string(), FrameRange{1, 6, 1}, settings);
    std::ostringstream out, err;
    ASSERT_EQ(submitJob(job, out, err), 0) << err.str();
    const std::string id = out.str().substr(0, out.str().find('\n'));
    ASSERT_TRUE(s_cluster->waitForJob(id, g_jobBound)) << "job " << id << " still runs\n"
                                                       << s_cluster->logs();
    EXPECT_EQ(s_cluster->taskStates(id), std::vector<std::string>(3, "COMPLETED")) << s_cluster->logs();

    const std::string cwd = std::filesystem::current_path().string();
    for (int task = 0; task < 3; ++task)
    {
        SCOPED_TRACE("task " + std::to_string(task));
        const std::string log = "tovlin-arnold-" + id + "_" + std::to_string(task) + ".log";
        EXPECT_EQ(readFile(scratch.path() / log),
                  "--render\n" + cwd + "/it's $(touch pwned).####.png\n" + cwd + "/a b.obj\n--frames\n" +
                      std::to_string(2 * task + 1) + "-" + std::to_string(2 * task + 2) + "x1\n");
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(cwd + "/pwned"));
}

} // namespace
