// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ToolFixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace TovlinArnoldToolTest;

namespace
{

struct CommandRun
{
    int exitCode;
    std::string out;
    std::string err;
};

std::string readFile(const std::filesystem::path &path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

std::filesystem::path temporaryPath(const std::string &name)
{
    return std::filesystem::temp_directory_path() /
           ("tovlin-arnold-" + std::to_string(getpid()) + "-" + name);
}

/// Runs the built tovlin-arnold with `arguments` (a shell word list), capturing its output.
CommandRun runCommand(const std::string &arguments)
{
    const std::filesystem::path out = temporaryPath("stdout");
    const std::filesystem::path err = temporaryPath("stderr");
    const std::string command = std::string("'") + TOVLIN_ARNOLD_COMMAND + "' " + arguments + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/// The summary, the last line on stderr, up to its time.
std::string summary(const CommandRun &run)
{
    const std::regex line("tovlin-arnold: (.*), [0-9]+\\.[0-9]{2} seconds\n$");
    std::smatch match;
    return std::regex_search(run.err, match, line) ? match[1].str() : "(no summary in: " + run.err + ")";
}

void expectSameOutputForOneAndEightThreads(const std::string &arguments)
{
    const CommandRun one = runCommand("--threads 1 " + arguments);
    const CommandRun eight = runCommand("--threads 8 " + arguments);
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(eight.exitCode, 0) << eight.err;
    EXPECT_FALSE(one.out.empty());
    EXPECT_TRUE(one.out == eight.out) << "the scene text differs between 1 and 8 threads";
}

} // namespace

TEST(CommandTest, ConvertsTheDemoSceneToStandardOutput)
{
    const CommandRun run = runCommand("");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "/demo/subdivisionCube"));
    EXPECT_EQ(summary(run), "demo scene, 7 objects, 7 nodes, 0 warnings, 0 errors");
}

TEST(CommandTest, DemoSceneTextIsTheSameForOneAndEightThreads)
{
    expectSameOutputForOneAndEightThreads("");
}

TEST(CommandTest, ModelSceneTextIsTheSameForOneAndEightThreads)
{
    SKIP_WITHOUT_MODELS();
    expectSameOutputForOneAndEightThreads(modelPath("glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb") +
                                          " " + modelPath("OBJ/spider.obj"));
}

TEST(CommandTest, WritesTheSceneToTheOutputFile)
{
    const std::filesystem::path output = temporaryPath("scene.ass");
    const CommandRun toFile = runCommand("-o '" + output.string() + "'");
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_TRUE(toFile.out.empty());
    EXPECT_EQ(readFile(output), runCommand("").out);
    std::filesystem::remove(output);
}

TEST(CommandTest, BadArgumentsGiveTheUsageAndExitCode2)
{
    const struct
    {
        const char *arguments;
        const char *reason;
    } cases[] = {
        {"--threads", "--threads needs a value"},
        {"--threads 0", "--threads needs a positive whole number, not \"0\""},
        {"--threads 2x", "--threads needs a positive whole number, not \"2x\""},
        {"-o", "-o needs a value"},
        {"--frobnicate", "unknown option --frobnicate"},
        {"--render out.bmp",
         "--render needs a file name ending in .png, .exr, .tif or .jpg, not \"out.bmp\""},
        {"--render a.png --resolution 0x5",
         "--resolution needs WIDTHxHEIGHT, each from 1 to 16384, not \"0x5\""},
        {"--render a.png --resolution 640",
         "--resolution needs WIDTHxHEIGHT, each from 1 to 16384, not \"640\""},
        {"--render a.png --samples 0", "--samples needs a positive whole number, not \"0\""},
        {"--samples 2", "--resolution and --samples need --render"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = runCommand(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("tovlin-arnold: ") + c.reason);
        EXPECT_TRUE(contains(run.err, "\nUsage: tovlin-arnold [FILE...] [-o OUT] [--threads N]\n"));
    }
}

TEST(CommandTest, HelpPrintsTheUsage)
{
    const CommandRun run = runCommand("--help");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("Usage: tovlin-arnold", 0), 0u);
}

TEST(CommandTest, FilesThatCannotBeReadAreNamedAndTheOthersStillConverted)
{
    SKIP_WITHOUT_MODELS();
    const std::string missing = "/nonexistent/model.obj";
    const std::string empty = modelPath("invalid/empty.obj");
    const std::string unsupported = modelPath("invalid/readme.txt");
    const CommandRun run =
        runCommand(missing + " " + empty + " " + modelPath("OBJ/box.obj") + " " + unsupported);
    EXPECT_EQ(run.exitCode, 1);
    for (const std::string &path : {missing, empty, unsupported})
    {
        EXPECT_TRUE(contains(run.err, "ERROR : tovlin-arnold : Cannot import \"" + path +
                                          "\": " + assimpError(path) + "\n"))
            << run.err;
    }
    EXPECT_TRUE(contains(run.out, "polymesh"));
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
    EXPECT_EQ(summary(run), "1 file, 2 objects, 2 nodes, 1 warning, 0 errors");
}

TEST(CommandTest, AnUnwritableOutputFileIsAnError)
{
    const CommandRun run = runCommand("-o /nonexistent/scene.ass");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        contains(run.err, "ERROR : tovlin-arnold : Cannot write the scene to \"/nonexistent/scene.ass\".\n"))
        << run.err;
}

TEST(CommandTest, RendersTheDemoSceneAndWritesTheSceneTextOnlyWithO)
{
    const std::filesystem::path picture = temporaryPath("demo.png");
    const CommandRun run = runCommand("--render '" + picture.string() + "' --resolution 48x32 --samples 1");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(picture));
    const std::regex rendered("demo scene, 7 objects, 7 nodes, 0 warnings, 0 errors, .*demo.png rendered in "
                              "[0-9]+\\.[0-9]{2} seconds at [0-9.]+ million rays per second");
    EXPECT_TRUE(std::regex_match(summary(run), rendered)) << summary(run);

    const std::filesystem::path scene = temporaryPath("demo.ass");
    const CommandRun withScene =
        runCommand("--render '" + picture.string() + "' --resolution 8x8 -o '" + scene.string() + "'");
    EXPECT_EQ(withScene.exitCode, 0) << withScene.err;
    EXPECT_TRUE(contains(readFile(scene), "/demo/subdivisionCube"));
    std::filesystem::remove(picture);
    std::filesystem::remove(scene);
}
