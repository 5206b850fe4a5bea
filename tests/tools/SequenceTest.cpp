// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Frame sequences: frame numbers in file names, one run of the command per frame, failed frames.

#include "AnimatedGltf.h"
#include "CommandRun.h"

#include "Sequence.h"

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

// A name with or without runs of #, a frame, and the name frameName should make of the two.
struct FrameNameCase
{
    const char *name;
    int frame;
    const char *expected;
};

// The length of a run is a least width, not a limit: 123 in a single # stays 123. Each run is
// padded on its own, in folder names too, and a minus sign comes on top of the width, so -3 in
// #### gives -0003.
TEST(FrameNames, ARunOfHashesGivesTheFramePaddedToItsLength)
{
    const FrameNameCase cases[] = {
        {"out.####.png", 12, "out.0012.png"},  {"out.#.png", 123, "out.123.png"},
        {"out.##.png", 5, "out.05.png"},       {"a#/b##.exr", 7, "a7/b07.exr"},
        {"out.####.png", -3, "out.-0003.png"}, {"still.png", 4, "still.png"},
    };
    for (const FrameNameCase &c : cases)
    {
        EXPECT_EQ(frameName(c.name, c.frame), c.expected) << c.name << " " << c.frame;
    }
}

/// The coverage-weighted mean column of a picture's middle row, in pixels from its left edge.
double coveredColumn(const std::filesystem::path &path)
{
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
    {
        ADD_FAILURE() << "no picture " << path;
        // Stands for no column, as does the return at the end for a row with no coverage. Real
        // results are at least 0.5, the centre of the first pixel.
        return -1;
    }
    const OIIO::ImageSpec spec = in->spec();
    std::vector<float> pixels(size_t(spec.width) * spec.height * spec.nchannels);
    in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data());
    double sum = 0;
    double weighted = 0;
    for (int x = 0; x < spec.width; ++x)
    {
        // The last channel is taken as the coverage: one past pixel x, times the channels, less
        // one. With 4 channels, pixel 0 of row 0 gives index 3.
        const float alpha = pixels[(size_t(spec.height / 2) * spec.width + x + 1) * spec.nchannels - 1];
        sum += alpha;
        // Pixel centres lie at x + 0.5, so a square that fully covers pixels 90 to 109 has its
        // mean at 100, not at 99.5.
        weighted += alpha * (x + 0.5);
    }
    return sum > 0 ? weighted / sum : -1;
}

// Runs the command once over three frames and measures where the square stands in each picture.
TEST(Sequence, ThreeFramesWriteThreePicturesThatFollowTheAnimation)
{
    // The square slides from x = -1 at frame 0 to x = 1 at frame 24; the camera shows 4 units across 400
    // pixels, centred on x = 0: it stands at pixel 100, 200 and 300 in frames 0, 12 and 24 (sampled at the
    // frame alone, so that it holds still).
    const ScratchDirectory directory("sequence-three");
    const std::filesystem::path model = directory.write("square.gltf", movingSquareGltf());
    const CommandRun run = runCommand(quoted(model) + " --frames 0-24x12 --motion-samples 1 --render " +
                                      quoted(directory.path() / "out.####.exr") + " --resolution 400x300");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::pair<const char *, double> frames[] = {
        {"out.0000.exr", 100}, {"out.0012.exr", 200}, {"out.0024.exr", 300}};
    for (const auto &[name, column] : frames)
    {
        EXPECT_NEAR(coveredColumn(directory.path() / name), column, 1.0) << name;
    }
    // The text ends in a comma because the line goes on after it; the rest is not compared. Frame
    // 12 is the second of the three frames 0, 12 and 24, hence "2 of 3".
    EXPECT_TRUE(contains(
        run.err, "tovlin-arnold: frame 12 (2 of 3): 1 file, 2 objects, 2 nodes, animation \"slide\" at "
                 "frame 12, 0 warnings, 0 errors, "))
        << run.err;
    EXPECT_EQ(summary(run), "3 frames, 0 failed");
}

// The model's name has a # as well, so each frame reads a file of its own and the broken
// square.2.gltf touches frame 2 alone. The run goes on to frame 3 and still ends with exit code 1.
TEST(Sequence, AnUnreadableFrameIsReportedAndTheOthersAreWritten)
{
    const ScratchDirectory directory("sequence-unreadable");
    directory.write("square.1.gltf", movingSquareGltf());
    const std::filesystem::path broken = directory.write("square.2.gltf", "{ not a model");
    directory.write("square.3.gltf", movingSquareGltf());
    const CommandRun run = runCommand(quoted(directory.path() / "square.#.gltf") + " --frames 1-3 --render " +
                                      quoted(directory.path() / "out.#.png") + " --resolution 80x60");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "out.1.png"));
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "out.2.png"));
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "out.3.png"));
    EXPECT_TRUE(contains(run.err, "ERROR : tovlin-arnold : Cannot import \"" + broken.string() + "\""))
        << run.err;
    EXPECT_TRUE(contains(run.err,
                         "tovlin-arnold: frame 2 (2 of 3): 0 files, 0 objects, 0 nodes, 0 warnings, 1 error, "
                         "nothing written, "))
        << run.err;
    EXPECT_EQ(summary(run), "3 frames, 1 failed (frame 2)");
}

// A command line that must be refused, and the whole first line of the error output, newline
// included.
struct UsageCase
{
    const char *label;
    const char *arguments;
    const char *reason;
};

TEST(Sequence, OutputsWithoutAFrameNumberAreRefused)
{
    // Shared by the first three cases: each output needs a #, so neither scene text on standard
    // output nor a plain out.ass beside a numbered picture will do.
    const char *needsHash =
        "tovlin-arnold: --frames needs a # for the frame number in the name of each output "
        "(-o OUT, --render IMAGE), such as out.####.png\n";
    const UsageCase cases[] = {
        {"a picture without #", "--frames 1-2 --render out.png", needsHash},
        {"scene text to standard output", "--frames 1-2", needsHash},
        {"a scene file without # beside a picture with", "--frames 1-2 --render out.#.png -o out.ass",
         needsHash},
        {"--frame as well", "--frames 1-2 --frame 3 --render out.#.png",
         "tovlin-arnold: --frame and --frames cannot be given together\n"},
        {"a step of 0", "--frames 1-2x0 --render out.#.png",
         "tovlin-arnold: --frames needs FIRST-LAST or FIRST-LASTxSTEP (FIRST not above LAST, STEP positive), "
         "not "
         "\"1-2x0\"\n"},
    };
    for (const UsageCase &c : cases)
    {
        const CommandRun run = runCommand(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.label;
        // Compares the first line alone. With no newline in the output, npos + 1 wraps to 0 and
        // the substring is empty, which matches none of the reasons.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.reason) << c.label;
    }
}

} // namespace
