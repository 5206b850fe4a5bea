// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "CommandRun.h"
#include "ToolFixtures.h"

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <fstream>

using namespace TovlinArnoldToolTest;

namespace
{

// Runs the command twice with the same arguments, changing just the thread count, and compares
// what lands on standard output byte for byte. The option goes before the arguments, so these may
// be empty or a list of files. The runs have to follow one another, because runCommand captures
// into the same two temporary files each time.
void expectSameOutputForOneAndEightThreads(const std::string &arguments)
{
    const CommandRun one = runCommand("--threads 1 " + arguments);
    const CommandRun eight = runCommand("--threads 8 " + arguments);
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(eight.exitCode, 0) << eight.err;
    // Two runs that print nothing would compare equal, so the text has to be there for the
    // comparison to mean something.
    EXPECT_FALSE(one.out.empty());
    // The comparison sits inside EXPECT_TRUE so that a failure prints this short message;
    // EXPECT_EQ would dump both scene texts.
    EXPECT_TRUE(one.out == eight.out) << "the scene text differs between 1 and 8 threads";
}

} // namespace

TEST(CommandTest, ConvertsTheDemoSceneToStandardOutput)
{
    const CommandRun run = runCommand("");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "/demo/subdivisionCube"));
    // summary() cuts off the elapsed time, which leaves a text that can be compared exactly. If
    // stderr has no summary line, it returns a note holding the whole of stderr, so the failure
    // shows what was printed.
    EXPECT_EQ(summary(run), "demo scene, 7 objects, 7 nodes, 0 warnings, 0 errors");
}

TEST(CommandTest, DemoSceneTextIsTheSameForOneAndEightThreads)
{
    expectSameOutputForOneAndEightThreads("");
}

TEST(CommandTest, ModelSceneTextIsTheSameForOneAndEightThreads)
{
    SKIP_WITHOUT_MODELS();
    // The paths go into the shell line unquoted and separated by one space, so each must be a
    // single plain shell word.
    expectSameOutputForOneAndEightThreads(modelPath("glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb") +
                                          " " + modelPath("OBJ/spider.obj"));
}

TEST(CommandTest, WritesTheSceneToTheOutputFile)
{
    const std::filesystem::path output = temporaryPath("scene.ass");
    const CommandRun toFile = runCommand("-o '" + output.string() + "'");
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_TRUE(toFile.out.empty());
    // The reference is a second run without -o, so the file must hold the same bytes that standard
    // output would have received.
    EXPECT_EQ(readFile(output), runCommand("").out);
    std::filesystem::remove(output);
}

TEST(CommandTest, BadArgumentsGiveTheUsageAndExitCode2)
{
    // Each row gives the arguments as shell text and the reason expected after "tovlin-arnold: ".
    // Since the shell splits the words, '' in the --camera row reaches the command as an empty
    // argument rather than as a missing one.
    const struct
    {
        const char *arguments;
        const char *reason;
    } cases[] = {
        {"--threads", "--threads needs a value"},
        {"--threads 0", "--threads needs a positive whole number, not \"0\""},
        {"--threads 2x", "--threads needs a positive whole number, not \"2x\""},
        {"--threads 99999999999", "--threads needs a positive whole number, not \"99999999999\""},
        {"--import-timeout -3", "--import-timeout needs a positive whole number, not \"-3\""},
        {"-o", "-o needs a value"},
        {"--frobnicate", "unknown option --frobnicate"},
        {"--render out.bmp",
         "--render needs a file name ending in .png, .exr, .tif or .jpg, not \"out.bmp\""},
        {"--render a.png --resolution 0x5",
         "--resolution needs WIDTHxHEIGHT, each from 1 to 16384, not \"0x5\""},
        {"--render a.png --resolution 640",
         "--resolution needs WIDTHxHEIGHT, each from 1 to 16384, not \"640\""},
        {"--render a.png --samples 0", "--samples needs a positive whole number, not \"0\""},
        {"--samples 2", "--resolution, --samples, --camera and --up need --render or --outputs"},
        {"--camera /a", "--resolution, --samples, --camera and --up need --render or --outputs"},
        {"--outputs --frames 1-2", "--outputs renders one frame: it cannot be given with --frames"},
        {"--render a.png --camera ''", "--camera needs the name or path of a camera, or \"frame\""},
        {"--render a.png --up x", "--up needs y or z, not \"x\""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = runCommand(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty());
        // The first line must match in full, so extra words after the reason fail too. For
        // "--threads 0" it is: tovlin-arnold: --threads needs a positive whole number, not "0".
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("tovlin-arnold: ") + c.reason);
        // The leading newline makes the usage start on a line of its own, after the reason.
        EXPECT_TRUE(contains(run.err, "\nUsage: tovlin-arnold [FILE...] [-o OUT] [--threads N]\n"));
    }
}

TEST(CommandTest, HelpPrintsTheUsage)
{
    const CommandRun run = runCommand("--help");
    EXPECT_EQ(run.exitCode, 0);
    // rfind with position 0 can match just at the start of the text, so this is a prefix test:
    // help must begin with the usage, and on standard output instead of stderr.
    EXPECT_EQ(run.out.rfind("Usage: tovlin-arnold", 0), 0u);
}

TEST(CommandTest, FilesThatCannotBeReadAreNamedAndTheOthersStillConverted)
{
    SKIP_WITHOUT_MODELS();
    const std::string missing = "/nonexistent/model.obj";
    const std::string empty = modelPath("invalid/empty.obj");
    const std::string unsupported = modelPath("invalid/readme.txt");
    // The good file stands between bad ones, so the command has to go on after a failure and still
    // report the one that follows.
    const CommandRun run =
        runCommand(missing + " " + empty + " " + modelPath("OBJ/box.obj") + " " + unsupported);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "ERROR : tovlin-arnold : Cannot import \"" + missing +
                                      "\": " + std::strerror(ENOENT) + "\n"))
        << run.err;
    for (const std::string &path : {empty, unsupported})
    {
        EXPECT_TRUE(contains(run.err, "ERROR : tovlin-arnold : Cannot import \"" + path +
                                          "\": " + assimpError(path) + "\n"))
            << run.err;
    }
    EXPECT_TRUE(contains(run.out, "polymesh"));
    // Four files are given and three fail, so the summary counts one file converted and three
    // errors. The exit code is 1 even though a scene was written.
    EXPECT_EQ(summary(run), "1 file, 1 object, 1 node, 0 warnings, 3 errors");
}

TEST(CommandTest, ImportWarningsReachStandardErrorWithTheirContext)
{
    SKIP_WITHOUT_MODELS();
    const std::string path = modelPath("OBJ/testmixed.obj");
    const CommandRun run = runCommand(path);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(contains(run.err,
                         "WARNING : HostScene : Skipping mesh \"/testmixed.obj/defaultobject/defaultobject\" "
                         "of \"" +
                             path + "\": it holds lines, which are not converted\n"))
        << run.err;
    // The skipped mesh adds a warning, not an error, which is why the exit code above stays 0
    // while the other two objects are still converted.
    EXPECT_EQ(summary(run), "1 file, 2 objects, 2 nodes, 1 warning, 0 errors");
}

TEST(CommandTest, AnUnwritableOutputFileIsAnError)
{
    // The missing parent directory makes the write fail with ENOENT. The arguments themselves are
    // well formed, so the exit code is 1 and not the 2 of a usage error.
    const CommandRun run = runCommand("-o /nonexistent/scene.ass");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        contains(run.err, "ERROR : tovlin-arnold : Cannot write the scene to \"/nonexistent/scene.ass\": " +
                              std::string(std::strerror(ENOENT)) + "\n"))
        << run.err;
}

TEST(CommandTest, AThreadCountBeyondTheMachineIsCappedWithAWarning)
{
    cpu_set_t cpus;
    // The mask of the calling thread, pid 0, is inherited through fork and exec, so the command
    // sees the same set of processors as this test. The check is an ASSERT because cpus holds no
    // usable value if the call fails.
    ASSERT_EQ(sched_getaffinity(0, sizeof(cpus), &cpus), 0);
    const std::string available = std::to_string(CPU_COUNT(&cpus));
    // This is the largest 32-bit signed value: it is accepted as a number and then capped, whereas
    // 99999999999 is refused as a bad argument.
    const CommandRun run = runCommand("--threads 2147483647");
    EXPECT_EQ(run.exitCode, 0);
    // messages() returns what stderr holds before the summary, so equality also shows that the
    // warning is printed once and nothing else comes with it.
    EXPECT_EQ(messages(run), "WARNING : tovlin-arnold : --threads 2147483647 is more than the " + available +
                                 " threads this machine runs: converting with " + available + "\n");
    EXPECT_EQ(run.out, runCommand("").out);
}

TEST(CommandTest, AnOutputThatIsAnInputFileIsRefused)
{
    const ScratchDirectory directory("same-file");
    const std::filesystem::path input = directory.write("model.obj", goodObj);
    // The directory must exist for "sub/../model.obj" to resolve to the input file.
    std::filesystem::create_directories(directory.path() / "sub");
    // A hard link has a path of its own but shares the file's inode, so comparing path texts, even
    // normalized ones, would not find the match.
    std::filesystem::create_hard_link(input, directory.path() / "link.obj");
    const struct
    {
        const char *label;
        std::filesystem::path output;
    } cases[] = {
        {"the same path", input},
        {"another spelling", directory.path() / "sub" / ".." / "model.obj"},
        {"a hard link", directory.path() / "link.obj"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const CommandRun run = runCommand(quoted(input) + " -o " + quoted(c.output));
        EXPECT_EQ(run.exitCode, 2);
        // The message repeats the output as it was spelled on the command line, with "sub/.."
        // still in it.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "tovlin-arnold: -o \"" + c.output.string() +
                                                             "\" is the input file \"" + input.string() +
                                                             "\"");
        EXPECT_EQ(readFile(input), goodObj);
    }
}

TEST(CommandTest, AFailedWriteLeavesTheEarlierOutputAndNoTemporaryFile)
{
    const ScratchDirectory directory("failed-write");
    const std::filesystem::path output = directory.write("scene.ass", "the scene of an earlier run\n");
    // A file-size limit of 1 block of 512 bytes, far below the demo scene's text.
    const CommandRun run = runCommand("-o " + quoted(output), "ulimit -f 1;");
    // Writing past the limit raises SIGXFSZ, which ends a process by default. An exit code of 1
    // with the EFBIG text therefore needs a command that survives the signal and sees the write
    // fail. The limit also applies to the file that captures stderr, so the messages must fit
    // under it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "ERROR : tovlin-arnold : Cannot write the scene to \"" + output.string() +
                                      "\": " + std::strerror(EFBIG) + "\n"))
        << run.err;
    EXPECT_FALSE(contains(run.err, "." + output.filename().string() + ".")) << "names the temporary file";
    EXPECT_EQ(readFile(output), "the scene of an earlier run\n");
    // Counts the directory's entries, hidden ones included. The one expected is scene.ass; a
    // temporary file left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(CommandTest, AnOutputFileIsReplacedWholeKeepingItsMode)
{
    const ScratchDirectory directory("replace");
    const std::filesystem::path output = directory.write("scene.ass", "old\n");
    // The mode is 0640. A file newly created under the common umask of 022 would get 0644, so the
    // check below fails there if the mode is not carried over to the replacement.
    std::filesystem::permissions(output, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
    const CommandRun run = runCommand("-o " + quoted(output));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(output), runCommand("").out);
    EXPECT_EQ(std::filesystem::status(output).permissions(), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write |
                                                                 std::filesystem::perms::group_read);
}

// Each error is printed once and counted once, whether the command or the renderer reports it.
TEST(CommandTest, TheSummaryCountsTheErrorLinesPrinted)
{
    const ScratchDirectory directory("error-count");
    const std::string folder = directory.path().string();
    // The lines of a row are the complete stderr expected before the summary, in order. /dev/full
    // can be opened, but writes to it fail with ENOSPC, so that row tests a failure after the
    // output is open.
    const struct
    {
        const char *label;
        std::string arguments;
        std::string prefix;
        std::vector<std::string> lines;
    } cases[] = {
        {"a picture into a missing folder",
         "--render /nonexistent/a.png --resolution 8x8",
         "",
         {"ERROR : renderer : [render] driver \"/tovlinArnold/driver\" cannot write "
          "\"/nonexistent/a.png\": the temporary file cannot be made: " +
              std::string(std::strerror(ENOENT)),
          "ERROR : tovlin-arnold : Cannot render \"/nonexistent/a.png\"."}},
        {"scene text into a full device",
         "-o /dev/full",
         "",
         {"ERROR : tovlin-arnold : Cannot write the scene to \"/dev/full\": " +
          std::string(std::strerror(ENOSPC))}},
        {"a missing scene file and a folder",
         "/nonexistent/a.ass " + quoted(directory.path()),
         "",
         {"ERROR : tovlin-arnold : Cannot load the scene file \"/nonexistent/a.ass\": " +
              std::string(std::strerror(ENOENT)),
          "ERROR : tovlin-arnold : Cannot import \"" + folder + "\": it is a directory"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const CommandRun run = runCommand(c.arguments, c.prefix);
        EXPECT_EQ(run.exitCode, 1);
        std::string expected;
        for (const std::string &line : c.lines)
        {
            expected += line + "\n";
        }
        // Exact equality catches a line that is missing, repeated or out of order, which a search
        // for each line would let through.
        EXPECT_EQ(messages(run), expected);
        // The expected count comes from the row itself: two lines give ", 0 warnings, 2 errors"
        // and one line gives ", 0 warnings, 1 error".
        EXPECT_TRUE(contains(summary(run), ", 0 warnings, " + std::to_string(c.lines.size()) +
                                               (c.lines.size() == 1 ? " error" : " errors")))
            << summary(run);
    }
}

TEST(CommandTest, RendererErrorsAreCountedAndGiveExitCode1)
{
    const ScratchDirectory directory("plugins");
    const std::filesystem::path plugin = directory.write("broken.so", "not a shared object\n");
    // The assignment stands directly before the command in the shell line, so it is in the
    // environment of this run alone.
    const CommandRun run = runCommand("", "ARNOLD_PLUGIN_PATH=" + quoted(directory.path()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "AiLoadPlugins: cannot load " + plugin.string())) << run.err;
    // The scene counts equal those of a run without the broken plugin; the failure shows up in the
    // error count and the exit code.
    EXPECT_EQ(summary(run), "demo scene, 7 objects, 7 nodes, 0 warnings, 1 error");
}

TEST(CommandTest, RendersTheDemoSceneAndWritesTheSceneTextOnlyWithO)
{
    const std::filesystem::path picture = temporaryPath("demo.png");
    const CommandRun run = runCommand("--render '" + picture.string() + "' --resolution 48x32 --samples 1");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(picture));
    // The times and the ray rate differ from run to run, so they are matched as patterns. The
    // capture in summary() is greedy and ends at the time that closes the line, so the render's
    // own "seconds" stays inside the text matched here.
    const std::regex rendered("demo scene, 7 objects, 7 nodes, 0 warnings, 0 errors, .*demo.png rendered "
                              "through \"/demo/camera\" in "
                              "[0-9]+\\.[0-9]{2} seconds at [0-9.]+ million rays per second");
    EXPECT_TRUE(std::regex_match(summary(run), rendered)) << summary(run);

    const std::filesystem::path scene = temporaryPath("demo.ass");
    // With -o added, the same kind of run writes the scene text as well as the picture, which
    // replaces the one from the first run.
    const CommandRun withScene =
        runCommand("--render '" + picture.string() + "' --resolution 8x8 -o '" + scene.string() + "'");
    EXPECT_EQ(withScene.exitCode, 0) << withScene.err;
    EXPECT_TRUE(contains(readFile(scene), "/demo/subdivisionCube"));
    std::filesystem::remove(picture);
    std::filesystem::remove(scene);
}
