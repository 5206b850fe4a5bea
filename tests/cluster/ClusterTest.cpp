// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The command's submission of frame sequences against a real Slurm of one node on this machine.

#include "SlurmCluster.h"

#include "CommandRun.h"
#include "Submit.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace TovlinArnoldClusterTest;
using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

// The longest wait for one job, passed to each `waitForJob`.
const std::chrono::seconds g_jobBound(240);
// An animated model: its box moves over the frames.
const char *g_animatedModel = "/usr/share/assimp/models/Collada/box_nested_animation.dae";
// Used by both the local and the submitted runs, so that their pictures can be compared. Six
// frames at two per task make three tasks.
const char *g_sequence = " --frames 1-6 --resolution 64x48 --samples 1 --threads 1";

/// The pixels of a picture, empty when it cannot be read.
std::vector<unsigned char> pixels(const std::filesystem::path &file)
{
    const auto in = OIIO::ImageInput::open(file.string());
    if (!in)
    {
        return {};
    }
    // The size is that of the file's own format, which matches the bytes read below when the
    // picture has 8 bits per channel: 64x48 with three channels is 9216 bytes.
    std::vector<unsigned char> values(in->spec().image_bytes());
    in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, values.data());
    return values;
}

std::filesystem::path frameFile(const std::filesystem::path &folder, int frame)
{
    // Four digits, as the `####` of the output patterns gives: frame 3 is out.0003.png.
    char name[32];
    std::snprintf(name, sizeof(name), "out.%04d.png", frame);
    return folder / name;
}

class ClusterTest : public ::testing::Test
{
protected:
    // One cluster serves all the tests of the suite. An exception from its start is kept as text,
    // and `SetUp` then reports it for each test. Without the programs nothing is started.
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

    // Destroys the cluster when the suite ends, instead of leaving it to the destruction of static
    // objects at exit.
    static void TearDownTestSuite() { s_cluster.reset(); }

    void SetUp() override
    {
        // Missing programs skip the test, while a cluster that is installed but did not start
        // fails it. Either way the test's body does not run.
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

    /// Skips a test of frames without the animated model of the assimp-testmodels package.
    static bool haveModel() { return std::filesystem::exists(g_animatedModel); }

    /// Submits the command's `arguments` as a sequence and waits for the job; the task states, by index.
    static std::vector<std::string> submitAndWait(const std::string &arguments)
    {
        const CommandRun run = runCommand(arguments + " --submit slurm");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The first line of the command's output is the job's id, and the rest is ignored.
        const std::string id = run.out.substr(0, run.out.find('\n'));
        // An empty id is a failure without any wait. These checks are not fatal ones, because
        // gtest's fatal assertions need a function that returns void.
        EXPECT_TRUE(!id.empty() && s_cluster->waitForJob(id, g_jobBound)) << "job " << id << " did not end\n"
                                                                          << s_cluster->logs();
        // Without an id the list is empty, so the caller's comparison with the expected states
        // fails as well.
        return id.empty() ? std::vector<std::string>() : s_cluster->taskStates(id);
    }

    /// Renders the sequence here, into `folder`.
    static void renderLocally(const std::filesystem::path &folder)
    {
        std::filesystem::create_directories(folder);
        // The same command without `--submit`, which gives the reference pictures. A failure of
        // the assertion below leaves only this helper; the calling test goes on.
        const CommandRun run = runCommand(std::string(g_sequence) + " --render " +
                                          quoted(folder / "out.####.png") + " " + g_animatedModel);
        ASSERT_EQ(run.exitCode, 0) << run.err;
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
    // The space in the program's name checks that the job's script quotes the command as well as
    // its arguments.
    const std::filesystem::path program = scratch.write("print words", g_printWords);
    // The file is started as a program, so it needs the permission to execute.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    SubmitSettings settings{"slurm", 2, "", ""};
    // The words hold a quote, spaces and a command substitution. A shell that evaluated them would
    // split them or create a file named "pwned".
    const BatchJob job =
        batchJob(program.string(), {{"--render", "it's $(touch pwned).####.png"}}, {"a b.obj"},
                 (scratch.path() / "out.####.png").string(), FrameRange{1, 6, 1}, settings);
    std::ostringstream out, err;
    ASSERT_EQ(submitJob(job, out, err), 0) << err.str();
    const std::string id = out.str().substr(0, out.str().find('\n'));
    ASSERT_TRUE(s_cluster->waitForJob(id, g_jobBound)) << "job " << id << " still runs\n"
                                                       << s_cluster->logs();
    // Six frames at two per task give three tasks, each with its own state.
    EXPECT_EQ(s_cluster->taskStates(id), std::vector<std::string>(3, "COMPLETED")) << s_cluster->logs();

    const std::string cwd = std::filesystem::current_path().string();
    for (int task = 0; task < 3; ++task)
    {
        SCOPED_TRACE("task " + std::to_string(task));
        const std::string log = "tovlin-arnold-" + id + "_" + std::to_string(task) + ".log";
        // The relative paths arrive made absolute from the current folder, each still one word on
        // one line. The frames follow from the index: task 0 gets 1-2x1 and task 2 gets 5-6x1.
        EXPECT_EQ(readFile(scratch.path() / log),
                  "--render\n" + cwd + "/it's $(touch pwned).####.png\n" + cwd + "/a b.obj\n--frames\n" +
                      std::to_string(2 * task + 1) + "-" + std::to_string(2 * task + 2) + "x1\n");
    }
    // A substitution could have run in the folder of the output or in the one the test submits
    // from, so both are checked.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(cwd + "/pwned"));
}

TEST_F(ClusterTest, ArrayTasksRenderTheFramesOfALocalRun)
{
    if (!haveModel())
    {
        GTEST_SKIP() << "the assimp-testmodels package is not installed";
    }
    const ScratchDirectory scratch("cluster-frames");
    const std::filesystem::path cluster = scratch.path() / "cluster";
    std::filesystem::create_directories(cluster);
    renderLocally(scratch.path() / "local");

    EXPECT_EQ(submitAndWait(std::string(g_sequence) + " --frames-per-task 2 --render " +
                            quoted(cluster / "out.####.png") + " " + g_animatedModel),
              std::vector<std::string>(3, "COMPLETED"));
    for (int frame = 1; frame <= 6; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::vector<unsigned char> rendered = pixels(frameFile(cluster, frame));
        // An unreadable picture gives no pixels, and two of them would compare equal, so an empty
        // one must stop the test first.
        ASSERT_FALSE(rendered.empty());
        EXPECT_EQ(rendered, pixels(frameFile(scratch.path() / "local", frame)));
    }
    // The model moves, so that each task rendered frames of its own.
    EXPECT_NE(pixels(frameFile(cluster, 1)), pixels(frameFile(cluster, 6)));
}

TEST_F(ClusterTest, AFailedTaskLeavesItsFramesMissingAndResubmittingFinishesTheSequence)
{
    if (!haveModel())
    {
        GTEST_SKIP() << "the assimp-testmodels package is not installed";
    }
    const ScratchDirectory scratch("cluster-resubmit");
    const std::filesystem::path cluster = scratch.path() / "cluster";
    renderLocally(scratch.path() / "local");
    // A folder where frame 3 is to go makes its picture fail, and with it the task of frames 3 and 4.
    std::filesystem::create_directories(frameFile(cluster, 3));
    // Submitted twice unchanged; `--skip-existing` is what lets the second run keep the finished
    // frames.
    const std::string submission = std::string(g_sequence) +
                                   " --frames-per-task 2 --skip-existing --render " +
                                   quoted(cluster / "out.####.png") + " " + g_animatedModel;

    // Task 1 has frames 3 and 4, so it alone fails, and the others complete regardless.
    EXPECT_EQ(submitAndWait(submission), (std::vector<std::string>{"COMPLETED", "FAILED", "COMPLETED"}));
    // The blocking folder must go before the second submission, or frame 3 would fail again.
    std::filesystem::remove(frameFile(cluster, 3));
    // Frame 4 is expected although its task failed: a task goes on to its remaining frames after
    // one fails.
    for (int frame : {1, 2, 4, 5, 6})
    {
        EXPECT_TRUE(std::filesystem::exists(frameFile(cluster, frame))) << frame;
    }
    // Taken between the two submissions, to show later whether the second one wrote frame 1 again.
    const auto frame1Time = std::filesystem::last_write_time(frameFile(cluster, 1));

    // Tasks whose frames all exist count as completed too, so the second job reports three
    // successes while only frame 3 was left to render.
    EXPECT_EQ(submitAndWait(submission), std::vector<std::string>(3, "COMPLETED"));
    EXPECT_EQ(pixels(frameFile(cluster, 3)), pixels(frameFile(scratch.path() / "local", 3)));
    // Keeps the comparison above from passing on two unreadable pictures.
    EXPECT_FALSE(pixels(frameFile(cluster, 3)).empty());
    // An unchanged time means that the finished frame was skipped; equal pixels could not tell
    // this from rendering it again.
    EXPECT_EQ(std::filesystem::last_write_time(frameFile(cluster, 1)), frame1Time);
}

} // namespace
