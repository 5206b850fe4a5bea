// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneFile.h"

#include "ToolFixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace TovlinArnoldToolTest;

namespace
{

// Checks scene files by running the built command through the shell: a scene written, loaded and
// written again must give the same text, and a malformed one must be reported with its position.
// The runs hand their results on through temporary files named after the process id, which the
// tests remove at their end. The check of file names alone needs no run.
std::filesystem::path temporaryPath(const std::string &name)
{
    return std::filesystem::temp_directory_path() /
           ("tovlin-arnold-scene-" + std::to_string(getpid()) + "-" + name);
}

// A file that cannot be opened gives an empty text, not an error.
std::string readFile(const std::filesystem::path &path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

/// Runs the built tovlin-arnold with `arguments` (a shell word list); gives its exit code and its stderr.
int runCommand(const std::string &arguments, std::string &err)
{
    const std::filesystem::path errPath = temporaryPath("stderr");
    const int status = std::system(
        (std::string("'") + TOVLIN_ARNOLD_COMMAND + "' " + arguments + " 2>'" + errPath.string() + "'")
            .c_str());
    err = readFile(errPath);
    std::filesystem::remove(errPath);
    // The status is a wait status, not the exit code itself. A run that did not exit normally
    // gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The test models of the command's own tests, and the demo scene (no file).
const char *const g_inputs[] = {
    "",
    "OBJ/box.obj",
    "OBJ/spider.obj",
    "OBJ/testmixed.obj",
    "glTF2/cameras/Cameras.gltf",
    "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
    "PLY/points.ply",
    "Collada/duck.dae",
    "FBX/box.fbx",
    "STL/Spider_ascii.stl",
};

} // namespace

// Only the last extension counts, in lower case and with its dot.
TEST(SceneFileTest, SceneFilesAreTheOnesEndingInAss)
{
    EXPECT_TRUE(TovlinArnoldTool::isSceneFile("scene.ass"));
    EXPECT_TRUE(TovlinArnoldTool::isSceneFile("/a/b.obj.ass"));
    EXPECT_FALSE(TovlinArnoldTool::isSceneFile("scene.ass.obj"));
    EXPECT_FALSE(TovlinArnoldTool::isSceneFile("scene.ASS"));
    EXPECT_FALSE(TovlinArnoldTool::isSceneFile("ass"));
}

TEST(SceneFileTest, RewritingTheWrittenSceneGivesTheSameText)
{
    SKIP_WITHOUT_MODELS();
    const std::filesystem::path first = temporaryPath("first.ass");
    const std::filesystem::path second = temporaryPath("second.ass");
    for (const char *input : g_inputs)
    {
        SCOPED_TRACE(*input ? input : "demo scene");
        std::string err;
        // Without a model argument the command converts its demo scene.
        const std::string model = *input ? "'" + modelPath(input) + "'" : "";
        ASSERT_EQ(runCommand(model + " -o '" + first.string() + "'", err), 0) << err;
        ASSERT_EQ(runCommand("'" + first.string() + "' -o '" + second.string() + "'", err), 0) << err;
        const std::string text = readFile(first);
        // Two empty files would also compare equal, so the text must first be seen to hold a node.
        EXPECT_NE(text.find("\n{\n name "), std::string::npos);
        // Comparing inside EXPECT_TRUE makes a failure print this short message instead of both
        // whole scenes.
        EXPECT_TRUE(readFile(second) == text) << "the rewritten text differs";
    }
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST(SceneFileTest, MalformedSceneFilesAreReportedAndExitWith1)
{
    const std::filesystem::path bad = temporaryPath("bad.ass");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // command reads it.
    std::ofstream(bad) << "sphere\n{\n name s\n radius x\n}\n";
    std::string err;
    EXPECT_EQ(runCommand("'" + bad.string() + "' -o /dev/null", err), 1);
    // The position is line and column, both from 1: " radius x" is the fourth line and its x the
    // ninth character.
    EXPECT_NE(err.find("AiSceneLoad: " + bad.string() + ":4:9: invalid FLOAT value \"x\""), std::string::npos)
        << err;
    EXPECT_NE(err.find("Cannot load the scene file \"" + bad.string() + "\"."), std::string::npos) << err;
    std::filesystem::remove(bad);
}
