// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// --outputs: a scene file's own outputs rendered to their drivers' files, as the renderer's command-line
// renderer does.

#include "CommandRun.h"
#include "Pictures.h"

#include <gtest/gtest.h>

using namespace TovlinArnoldToolTest;

namespace
{

/// An ortho camera over [-2, 2]² at 40 × 40 pixels (0.1 each) sees the unit square [0, 1]² as the 10 × 10
/// pixels of columns 20-29 and rows 10-19, their edges on the square's, at a depth of 10. Three outputs: an
/// entry to an EXR in a folder, relative to the working folder; an entry with its camera first and a layer
/// name last to a float TIFF of depths; and a render_output node of the alpha to a PNG.
const char *g_scene =
    "options\n{\n camera cam\n xres 40\n yres 40\n AA_samples 4\n"
    " outputs 2 1 STRING \"RGBA RGBA box beauty\" \"cam Z FLOAT box depth layer\"\n}\n"
    "ortho_camera\n{\n name cam\n matrix\n 1 0 0 0 0 1 0 0 0 0 1 0 0 0 10 1\n"
    " screen_window_min -2 -2\n screen_window_max 2 2\n}\n"
    "box_filter\n{\n name box\n}\n"
    "driver_exr\n{\n name beauty\n filename \"pictures/beauty.exr\"\n}\n"
    "driver_tiff\n{\n name depth\n filename depth.tif\n format float\n}\n"
    "render_output\n{\n name alphaOut\n aov_name A\n type FLOAT\n filter box\n}\n"
    "driver_png\n{\n name alpha\n filename alpha.png\n render_outputs 1 1 NODE alphaOut\n}\n"
    "polymesh\n{\n name square\n vlist 4 1 VECTOR 0 0 0 1 0 0 1 1 0 0 1 0\n"
    " nsides 1 1 UINT 4\n vidxs 4 1 UINT 0 1 2 3\n}\n";

bool onSquare(int x, int y)
{
    return x >= 20 && x < 30 && y >= 10 && y < 20;
}

/// Expects channel `c` of the picture, 40 pixels square, to hold `inside` on the square's pixels and
/// `outside` on the others.
void expectSquare(const Picture &picture, int c, float inside, float outside)
{
    ASSERT_EQ(picture.width, 40);
    ASSERT_EQ(picture.height, 40);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            const float expected = onSquare(x, y) ? inside : outside;
            wrong += std::abs(picture.at(x, y, c) - expected) > 1e-4f * std::max(1.0f, std::abs(expected));
        }
    }
    EXPECT_EQ(wrong, 0);
}

/// Runs the command in `folder`.
CommandRun runIn(const ScratchDirectory &folder, const std::string &arguments)
{
    return runCommand(arguments, "cd " + quoted(folder.path()) + " &&");
}

} // namespace

TEST(OutputsTest, EachDriverWritesItsFileRelativeToTheWorkingFolder)
{
    const ScratchDirectory folder("outputs");
    folder.write("square.ass", g_scene);
    std::filesystem::create_directory(folder.path() / "pictures");
    const CommandRun run = runIn(folder, "square.ass --outputs");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(messages(run), "");
    EXPECT_TRUE(contains(summary(run), ", 0 errors, pictures/beauty.exr, depth.tif and alpha.png rendered "
                                       "through \"cam\" in "))
        << summary(run);

    const Picture beauty = readPicture(folder.path() / "pictures/beauty.exr");
    ASSERT_EQ(beauty.channels, 4);
    expectSquare(beauty, 3, 1.0f, 0.0f);
    const Picture depth = readPicture(folder.path() / "depth.tif");
    ASSERT_EQ(depth.channels, 1);
    expectSquare(depth, 0, 10.0f, 1e30f);
    const Picture alpha = readPicture(folder.path() / "alpha.png");
    ASSERT_EQ(alpha.channels, 1);
    expectSquare(alpha, 0, 1.0f, 0.0f);
}

// A link at a driver's file is replaced by the picture, never written through.
TEST(OutputsTest, ALinkAtADriversFileIsReplacedAndItsTargetKept)
{
    const ScratchDirectory folder("outputs-link");
    folder.write("square.ass", g_scene);
    std::filesystem::create_directory(folder.path() / "pictures");
    const std::filesystem::path target = folder.write("precious.txt", "keep me");
    std::filesystem::create_symlink(target, folder.path() / "depth.tif");
    const CommandRun run = runIn(folder, "square.ass --outputs");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(folder.path() / "depth.tif"));
    expectSquare(readPicture(folder.path() / "depth.tif"), 0, 10.0f, 1e30f);
}

// --render adds the command's picture to the same render, --samples and --resolution apply to every
// output, and a driver's file that is an input is refused before anything is rendered.
TEST(OutputsTest, TheCommandsPictureAndSettingsGoBesideTheOutputs)
{
    const ScratchDirectory folder("outputs-render");
    folder.write("square.ass", g_scene);
    std::filesystem::create_directory(folder.path() / "pictures");
    const CommandRun run = runIn(folder, "square.ass --outputs --render own.exr --resolution 20x20");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(summary(run), ", own.exr, pictures/beauty.exr, depth.tif and alpha.png rendered "))
        << summary(run);
    for (const char *file : {"own.exr", "pictures/beauty.exr", "depth.tif", "alpha.png"})
    {
        SCOPED_TRACE(file);
        const Picture picture = readPicture(folder.path() / file);
        EXPECT_EQ(picture.width, 20);
        // The square covers the 5 × 5 pixels of columns 10-14 and rows 5-9.
        const int c = picture.channels == 4 ? 3 : 0;
        EXPECT_GT(picture.at(12, 7, c), 0.5f);
        EXPECT_EQ(picture.at(2, 2, c) > 0.5f, std::string(file) == "depth.tif");
    }
}

TEST(OutputsTest, ADriverWritingOverAnInputOrTheSceneTextIsRefused)
{
    std::string overInput = g_scene;
    overInput.replace(overInput.find("depth.tif"), 9, "square.ass");
    const struct
    {
        const char *label;
        std::string scene;
        std::string arguments;
        std::string kept;
    } cases[] = {
        {"the scene file", overInput, "square.ass --outputs", "square.ass"},
        {"the scene file under another name", overInput, "./square.ass --outputs", "./square.ass"},
        {"the scene text written", g_scene, "square.ass --outputs -o alpha.png", "alpha.png"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const ScratchDirectory folder("outputs-refused");
        folder.write("square.ass", c.scene);
        std::filesystem::create_directory(folder.path() / "pictures");
        const CommandRun run = runIn(folder, c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(messages(run), "ERROR : tovlin-arnold : --outputs: driver \"") &&
                    contains(messages(run), "\" would write over \"" + c.kept + "\""))
            << messages(run);
        EXPECT_EQ(readFile(folder.path() / "square.ass"), c.scene);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "pictures"));
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "depth.tif"));
    }
}

TEST(OutputsTest, ASceneWithoutOutputsIsAnError)
{
    const CommandRun run = runCommand("--outputs");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(messages(run),
              "ERROR : tovlin-arnold : --outputs: the options list no outputs (in \"outputs\", "
              "or in a driver's \"render_outputs\")\n");
}
