// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Submit.h"

#include "CommandRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <limits>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

/// What the shell command `command` prints.
std::string shellOutput(const std::string &command)
{
    // popen runs the command in the system shell. What pclose returns is dropped, so a caller that
    // needs the exit code has the command print it, as runTask does.
    FILE *pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    {
        // Appends by count and not as a C string, because the output holds NULs that words()
        // splits on.
        text.append(buffer, count);
    }
    pclose(pipe);
    return text;
}

/// The words of `text`, each ended by a NUL.
std::vector<std::string> words(const std::string &text)
{
    // Two NULs in a row give an empty word, so empty arguments are kept. Text after the last NUL
    // is not a word and is left out.
    std::vector<std::string> result;
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    {
        result.push_back(text.substr(start, end - start));
    }
    return result;
}

/// Texts that mean something to the shell, and must come through a quoted word
/// unchanged.
const std::vector<std::string> g_awkwardTexts{
    "plain",   "two words", "it's", "''",        "$(touch pwned)", "`touch pwned`",
    "${HOME}", "$0",        "a\nb", "tab\there", "back\\",         "\"",
    "*",       "~",         "-n",   "",          "a;b&c|d>e",      "!1",
    "#x",      "\\'\\"};

// Has the shell print each quoted text through printf, which repeats its format for each argument.
// A text split in two, such as "two words", would therefore come back as two words and fail the
// comparison.
TEST(ShellQuoted, EveryTextReadsBackAsItselfAndRunsNothing)
{
    const ScratchDirectory scratch("quoted");
    for (const std::string &text : g_awkwardTexts)
    {
        SCOPED_TRACE(text);
        // Changes into the scratch folder first, so that a "touch pwned" that did run would leave
        // its file there, where the check after the loop finds it.
        const std::string command =
            "cd " + quoted(scratch.path()) + " && printf '%s\\0' " + shellQuoted(text);
        EXPECT_EQ(words(shellOutput(command)), std::vector<std::string>{text});
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// A text for --frames and the three numbers it stands for; the step is 1 where the text gives
// none.
struct FrameRangeCase
{
    const char *label;
    const char *text;
    int first, last, step;
};

TEST(ParseFrameRange, FirstLastAndStep)
{
    // In "-5--1" the middle dash separates and the others are signs. The last case has the frames
    // -2147483648, -1 and 2147483646: three in all, though last - first is 4294967295 and does not
    // fit an int.
    const FrameRangeCase cases[] = {{"one frame", "7-7", 7, 7, 1},
                                    {"a range", "1-6", 1, 6, 1},
                                    {"with a step", "1-10x3", 1, 10, 3},
                                    {"negative frames", "-5--1", -5, -1, 1},
                                    {"from zero", "0-100x25", 0, 100, 25},
                                    {"as many frames as an int counts", "0-2147483646", 0, 2147483646, 1},
                                    {"the whole range of ints in three frames",
                                     "-2147483648-2147483647x2147483647", std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max(), std::numeric_limits<int>::max()}};
    for (const FrameRangeCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const FrameRange frames = parseFrameRange("--frames", c.text);
        EXPECT_EQ(frames.first, c.first);
        EXPECT_EQ(frames.last, c.last);
        EXPECT_EQ(frames.step, c.step);
    }
}

// The last text is a sound range by its numbers, but with a step of 1 it has 4294967296 frames,
// more than an int counts.
TEST(ParseFrameRange, RefusesOtherTexts)
{
    for (const char *text : {"", "1", "1-", "-6", "6-1", "1-6x0", "1-6x-2", "1-6x", "1-6y2", " 1-6", "1-6 ",
                             "+1-6", "a-b", "1-99999999999", "-2147483648-2147483647"})
    {
        SCOPED_TRACE(text);
        // The type matters: std::out_of_range is no std::invalid_argument, so a number too large
        // for an int must not escape as the exception std::stoi would throw.
        EXPECT_THROW(parseFrameRange("--frames", text), std::invalid_argument);
    }
}

/// A stand-in for the command, which prints the words it is run with, each
/// ended by a NUL.
const char *g_printWords = "#!/bin/sh\nfor word; do printf '%s\\0' \"$word\"; done\n";

class BatchScriptTest : public ::testing::Test
{
protected:
    BatchScriptTest() : m_scratch("batch-script")
    {
        m_program = m_scratch.write("print-words", g_printWords);
        chmod(m_program.c_str(), 0755);
    }

    // Makes a job whose output lies in the scratch folder, which puts the script there too. With
    // no options or files, the frames are the only words a task has.
    BatchJob job(const std::string &frames, int framesPerTask, const std::vector<CommandOption> &options = {},
                 const std::vector<std::string> &files = {})
    {
        SubmitSettings settings;
        settings.target = "script";
        settings.framesPerTask = framesPerTask;
        return batchJob(m_program, options, files, (m_scratch.path() / "out.####.png").string(),
                        parseFrameRange("--frames", frames), settings);
    }

    /// Runs the script of `job` for the task `index` from another folder; what it
    /// ran, and its exit code.
    std::pair<std::vector<std::string>, int> runTask(const BatchJob &job, const std::string &index)
    {
        writeFile(job.script, batchScript(job));
        // Starting from / shows up paths that work only from the folder of the test. The exit code
        // is printed as one more word after those of the task, and stderr is dropped so that it
        // cannot mix with them.
        const std::string command = "cd / && bash " + shellQuoted(job.script) + " " + shellQuoted(index) +
                                    " 2>/dev/null; printf '%s\\0' $?";
        // Task 0 of "1-6" by twos gives the words "--frames", "1-2x1" and "0"; the last is taken
        // off as the code and the others are returned.
        std::vector<std::string> ran = words(shellOutput(command));
        const int code = std::stoi(ran.back());
        ran.pop_back();
        return {ran, code};
    }

    ScratchDirectory m_scratch;
    std::filesystem::path m_program;
};

// A range, the frames in a task, and the range each task should get, in the order of the task
// index from 0.
struct TaskCase
{
    const char *label;
    const char *frames;
    int framesPerTask;
    std::vector<std::string> taskFrames;
};

// Tasks count frames, not frame numbers: 1-10x3 is the four frames 1, 4, 7 and 10, so two a task
// gives 1-4x3 and 7-10x3. The last task ends at the last frame, even when its share is smaller.
TEST_F(BatchScriptTest, EachTaskRendersItsShareOfTheFrames)
{
    const TaskCase cases[] = {
        {"one frame a task", "1-3", 1, {"1-1x1", "2-2x1", "3-3x1"}},
        {"six frames as three tasks", "1-6", 2, {"1-2x1", "3-4x1", "5-6x1"}},
        {"a smaller last task", "1-5", 2, {"1-2x1", "3-4x1", "5-5x1"}},
        {"every third frame", "1-10x3", 2, {"1-4x3", "7-10x3"}},
        {"a step past the end", "1-9x4", 2, {"1-5x4", "9-9x4"}},
        {"more frames a task than frames", "1-3", 10, {"1-3x1"}},
        {"negative frames", "-4--1", 3, {"-4--2x1", "-1--1x1"}},
    };
    for (const TaskCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const BatchJob batch = job(c.frames, c.framesPerTask);
        // A wrong count ends the test here, before a task outside the job is run.
        ASSERT_EQ(taskCount(batch), int(c.taskFrames.size()));
        for (size_t task = 0; task < c.taskFrames.size(); ++task)
        {
            const auto [ran, code] = runTask(batch, std::to_string(task));
            EXPECT_EQ(code, 0);
            EXPECT_EQ(ran, (std::vector<std::string>{"--frames", c.taskFrames[task]}));
        }
    }
}

// Six frames by twos make tasks 0 to 2, so 3 is the first index too many. An index must also have
// the right form: "0000000000" is refused though its value is 0. The bracketed text is there
// because bash arithmetic would run the command inside a subscript.
TEST_F(BatchScriptTest, AnIndexOutsideTheArrayRunsNothing)
{
    const BatchJob batch = job("1-6", 2);
    for (const char *index : {"3", "-1", "", "x", "1;touch pwned", "$(touch pwned)", "1 2", "0000000000",
                              "99999999999999999999", "a[$(touch pwned)]"})
    {
        SCOPED_TRACE(index);
        const auto [ran, code] = runTask(batch, index);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(ran.empty());
    }
    // The script runs from /, so that is where a "touch pwned" would put its file.
    EXPECT_FALSE(std::filesystem::exists("/pwned"));
}

// Relative names, of the output and of a model, are joined to the folder the job was made in,
// while "-" and an absolute path stay as they are. The job's own "--frames 1-4" is left out, and
// the task's share, 3-4x1 for task 1, comes last.
TEST_F(BatchScriptTest, TheTaskRunsTheGivenWordsByAbsolutePaths)
{
    const std::filesystem::path cwd = std::filesystem::current_path();
    const std::string awkward = "it's $(touch pwned) `touch pwned`\n\"a\"";
    const BatchJob batch = job("1-4", 2,
                               {{"--render", awkward + "/out.####.png"},
                                {"-o", "-"},
                                {"--frames", "1-4"},
                                {"--samples", "2"},
                                {"--skip-existing", std::nullopt},
                                {"--animation", awkward}},
                               {awkward + ".obj", "/abs/model.gltf"});
    const auto [ran, code] = runTask(batch, "1");
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected{"--render",
                                            (cwd / (awkward + "/out.####.png")).string(),
                                            "-o",
                                            "-",
                                            "--samples",
                                            "2",
                                            "--skip-existing",
                                            "--animation",
                                            awkward,
                                            (cwd / (awkward + ".obj")).string(),
                                            "/abs/model.gltf",
                                            "--frames",
                                            "3-4x1"};
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(std::filesystem::exists("/pwned"));
    EXPECT_FALSE(std::filesystem::exists(cwd / "pwned"));
}

// The array bounds are inclusive, so three tasks are 0-2, and the command's --threads becomes the
// CPUs asked for each task. The #SBATCH lines of the script carry the same options in the same
// order.
TEST_F(BatchScriptTest, TheScriptAsksSlurmForTheArrayAndTheSettings)
{
    BatchJob batch = job("1-6", 2, {{"--threads", "4"}});
    batch.settings.partition = "render,gpu";
    batch.settings.timeLimit = "1-12:00:00";
    EXPECT_EQ(batchOptions(batch),
              (std::vector<std::string>{"--array=0-2", "--job-name=tovlin-arnold",
                                        "--output=tovlin-arnold-%A_%a.log", "--partition=render,gpu",
                                        "--time=1-12:00:00", "--cpus-per-task=4"}));
    const std::string script = batchScript(batch);
    EXPECT_TRUE(contains(script, "\n#SBATCH --array=0-2\n#SBATCH --job-name=tovlin-arnold\n"));
    EXPECT_TRUE(contains(script, "\n#SBATCH --partition=render,gpu\n#SBATCH --time=1-12:00:00\n"));
    EXPECT_EQ(batch.script, (m_scratch.path() / "out.sbatch").string());
}

// An output name and the path of the script that batchJob should derive from it.
struct ScriptNameCase
{
    const char *label;
    const char *output;
    const char *script;
};

// The run of # goes together with the dot or underscore before it: shot_010_####.exr leaves
// shot_010. When nothing is left, the name is "frames". A name with no # just changes its
// extension.
TEST(BatchJob, TheScriptGoesBesideTheFrames)
{
    const ScriptNameCase cases[] = {
        {"padded frames", "/shots/a/out.####.png", "/shots/a/out.sbatch"},
        {"an underscore before the padding", "/s/shot_010_####.exr", "/s/shot_010.sbatch"},
        {"nothing but the padding", "/s/####.png", "/s/frames.sbatch"},
        {"no padding", "/s/scene.ass", "/s/scene.sbatch"}};
    for (const ScriptNameCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        SubmitSettings settings;
        EXPECT_EQ(batchJob("/bin/true", {}, {}, c.output, FrameRange{}, settings).script, c.script);
    }
}

struct OptionCase
{
    const char *option;
    const char *value;
};

// The value of --partition ends up in a #SBATCH line, so a newline in it would start a further
// line of the script; spaces and shell characters are refused too.
TEST(ApplySubmitOption, RefusesValuesThatAreNoNamesOrLimits)
{
    const OptionCase cases[] = {{"--submit", "cloud"},        {"--submit", ""},
                                {"--frames-per-task", "0"},   {"--frames-per-task", "two"},
                                {"--partition", "a;b"},       {"--partition", "gpu\n#SBATCH --x"},
                                {"--partition", ""},          {"--partition", "a b"},
                                {"--time", "1:00 $(reboot)"}, {"--time", "10\n"}};
    for (const OptionCase &c : cases)
    {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        // New settings for each case, so no value taken earlier can affect the outcome.
        SubmitSettings settings;
        EXPECT_THROW(applySubmitOption(c.option, c.value, settings), std::invalid_argument);
    }
}

/// A stand-in for sbatch, which keeps its arguments, a line each, and prints
/// what --parsable prints.
const char *g_fakeSbatch = "#!/bin/sh\nprintf '%s\\n' \"$@\" > "
                           "\"${0%/*}/arguments\"\necho '4242;cluster'\n";

class SubmitCommandTest : public ::testing::Test
{
protected:
    SubmitCommandTest() : m_scratch("submit-command")
    {
        std::filesystem::create_directories(m_scratch.path() / "bin");
        chmod(m_scratch.write("bin/sbatch", g_fakeSbatch).c_str(), 0755);
    }

    CommandRun submit(const std::string &options, const std::string &path)
    {
        return runCommand("--frames 1-6 --render " + quoted(m_scratch.path() / "out.####.png") + " " +
                              options,
                          "PATH=" + path);
    }

    ScratchDirectory m_scratch;
};

TEST_F(SubmitCommandTest, SubmitsTheScriptWithSbatchAndPrintsTheJobId)
{
    const CommandRun run = submit("--submit slurm --frames-per-task 2 --partition gpu --time 1:00:00",
                                  (m_scratch.path() / "bin").string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "4242\n");
    const std::string script = (m_scratch.path() / "out.sbatch").string();
    EXPECT_TRUE(contains(run.err, "frames 1-6 as 3 tasks of 2 frames, submitted as job 4242")) << run.err;
    // The script comes last, since sbatch passes whatever follows the script's name to the script
    // itself.
    EXPECT_EQ(readFile(m_scratch.path() / "bin" / "arguments"),
              "--parsable\n--chdir=" + m_scratch.path().string() +
                  "\n--array=0-2\n--job-name=tovlin-arnold\n--output=tovlin-"
                  "arnold-%A_%a.log\n--partition=gpu\n"
                  "--time=1:00:00\n" +
                  script + "\n");
    // The braces are needed: "$lastx1" would name a variable lastx1.
    EXPECT_TRUE(contains(readFile(script), "--frames \"$first-${last}x1\"\n"));
}

// The missing sbatch is noticed before the script is written, so a refused submission leaves no
// file behind.
TEST_F(SubmitCommandTest, WithoutSbatchOnThePathItSaysSoAndWritesNothing)
{
    const CommandRun run = submit("--submit slurm", "/nonexistent");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(contains(run.err, "sbatch is not on the PATH")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(m_scratch.path() / "out.sbatch"));
}

TEST_F(SubmitCommandTest, ScriptOnlyWritesTheScript)
{
    const CommandRun run = submit("--submit script", (m_scratch.path() / "bin").string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, (m_scratch.path() / "out.sbatch").string() + "\n");
    EXPECT_TRUE(contains(readFile(m_scratch.path() / "out.sbatch"), "#SBATCH --array=0-5\n"));
    EXPECT_FALSE(std::filesystem::exists(m_scratch.path() / "bin" / "arguments"));
}

TEST_F(SubmitCommandTest, AFailingSbatchIsAnError)
{
    chmod(m_scratch
              .write("bin/sbatch", "#!/bin/sh\necho 'sbatch: error: invalid "
                                   "partition' >&2\nexit 1\n")
              .c_str(),
          0755);
    const CommandRun run = submit("--submit slurm", (m_scratch.path() / "bin").string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "sbatch: error: invalid partition\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "sbatch could not submit")) << run.err;
}

// Of four frames, 2 exists as a file and is skipped, 3 is blocked by a folder and fails, and 1 and
// 4 are rendered. The skipped frame still counts among the four in the summary, but not as failed.
TEST(SkipExisting, OnlyTheMissingFramesAreRendered)
{
    const ScratchDirectory scratch("skip-existing");
    const std::filesystem::path kept = scratch.write("out.0002.png", "kept");
    // A folder in a frame's place is no picture of it: that frame is rendered, and fails.
    std::filesystem::create_directory(scratch.path() / "out.0003.png");
    const CommandRun run =
        runCommand("--frames 1-4 --resolution 16x12 --samples 1 --skip-existing --render " +
                   quoted(scratch.path() / "out.####.png"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "frame 2 (2 of 4): its files exist, skipped\n")) << run.err;
    // The text is no picture, so any rendering over the file would have changed it.
    EXPECT_EQ(readFile(kept), "kept");
    // file_size throws when the file is missing, so this also checks that the frame was written.
    EXPECT_GT(std::filesystem::file_size(scratch.path() / "out.0001.png"), 8u);
    EXPECT_GT(std::filesystem::file_size(scratch.path() / "out.0004.png"), 8u);
    EXPECT_TRUE(contains(run.err, "4 frames, 1 failed (frame 3)")) << run.err;
}

// SequenceTest.cpp has a type of the same name, which the unnamed namespaces keep apart. There the
// reason is a whole first line; here it is a part found anywhere in the error output.
struct UsageCase
{
    const char *label;
    const char *arguments;
    const char *reason;
};

// Each of these is refused with exit code 2, the code for a wrong command line, whichever option
// is missing or malformed.
TEST(SubmitUsage, IncompleteOrUnsafeSubmissionsAreRefused)
{
    const UsageCase cases[] = {
        {"no frames", "--render out.####.png --submit slurm", "--submit needs --frames"},
        {"--skip-existing without frames", "--render out.png --skip-existing",
         "--skip-existing needs --frames"},
        {"settings without --submit", "--frames 1-2 --render out.####.png --frames-per-task 2",
         "need --submit"},
        {"an unknown target", "--frames 1-2 --render out.####.png --submit cloud", "--submit needs"},
        {"a partition of shell words", "--frames 1-2 --render out.####.png --submit script --partition 'a;b'",
         "--partition needs"},
    };
    for (const UsageCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const CommandRun run = runCommand(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(contains(run.err, c.reason)) << run.err;
    }
}

} // namespace
