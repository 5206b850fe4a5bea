// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// AiRender as a whole: cameras and their screen windows, outputs and drivers, results and messages,
// threads, progress and interruption.

#include "RenderTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

namespace
{

using Render = RenderTest;

// Alpha summed over the picture and scaled by a pixel's area gives the covered area. At 50 pixels
// a unit the square is 42 by 38 pixels, but its left edge falls at 34.5, so half-covered border
// pixels must carry partial alpha for the total to fit.
TEST_F(Render, OrthographicCoverageMatchesTheAreaOfASquareAndASphere)
{
    orthoCamera(1.0f);
    AtNode *square = quad(-0.31f, -0.47f, 0.53f, 0.29f);
    EXPECT_NEAR(coveredArea(render(), 1.0f), 0.84 * 0.76, 0.01 * 0.84 * 0.76);

    // Without its camera-ray visibility bit the square is not seen.
    AiNodeSetByte(square, AtString("visibility"), 0xFE);
    // The square's corner at (0.53, -0.47) lies 0.708 from the origin, outside the sphere's radius
    // of 0.6, so a square that still showed would add to the area and fail the check.
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("sphere"));
    AiNodeSetFlt(sphere, AtString("radius"), 0.6f);
    EXPECT_NEAR(coveredArea(render(), 1.0f), M_PI * 0.36, 0.01 * M_PI * 0.36);
}

// A wall from x = -10 to 2.5 at distance 5: its edge is at tan(angle) = 0.5, which a field of view of 60
// degrees puts at 0.5 / tan(30°) = 0.866 of the half width, that is at pixel (1 + 0.866) / 2 * 100 = 93.3.
TEST_F(Render, PerspectiveFovPutsAnEdgeAtTheComputedPixel)
{
    perspCamera(60.0f, 5.0f);
    quad(-10.0f, -10.0f, 2.5f, 10.0f);
    const Picture picture = render();
    // The wall covers the row without a gap from column 0, so the sum of alpha is the edge's
    // position in pixels, with the fraction coming from the partly covered pixel.
    double row = 0;
    for (int x = 0; x < picture.width; ++x)
    {
        row += picture.at(x, 50, 3);
    }
    EXPECT_NEAR(row, 50.0 * (1.0 + 0.5 / std::tan(M_PI / 6.0)), 0.5);
}

// The quad covers x >= 0 and y >= 0. With the window (-1, -1) to (1, 1) that is half the columns and rows;
// the window (-0.5, -0.6) to (1.5, 1.4) shows 1.5 / 2 of the columns and 1.4 / 2 of the rows; a picture
// twice as wide as high shows [-0.5, 0.5] up, so all of its rows above the middle.
TEST_F(Render, ScreenWindowAndAspectPlaceThePictureAtTheComputedPixels)
{
    struct Case
    {
        const char *label;
        int xres, yres;
        AtVector2 windowMin, windowMax;
        double pixels;
    };
    const Case cases[] = {
        {"default window", 100, 100, {-1, -1}, {1, 1}, 50.0 * 50.0},
        {"shifted window", 100, 100, {-0.5f, -0.6f}, {1.5f, 1.4f}, 75.0 * 70.0},
        {"wide picture", 200, 100, {-1, -1}, {1, 1}, 100.0 * 50.0},
    };
    // One camera and one quad serve every case. Each case therefore sets the resolution and both
    // window corners, or it would inherit values from the case before. The quad reaches to 10,
    // past the border of every window.
    AtNode *camera = orthoCamera(1.0f);
    quad(0.0f, 0.0f, 10.0f, 10.0f);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        setResolution(c.xres, c.yres);
        AiNodeSetVec2(camera, AtString("screen_window_min"), c.windowMin.x, c.windowMin.y);
        AiNodeSetVec2(camera, AtString("screen_window_max"), c.windowMax.x, c.windowMax.y);
        EXPECT_NEAR(render().sum(3), c.pixels, 0.002 * c.pixels);
    }
}

TEST_F(Render, DepthHoldsTheDistanceFromTheCamera)
{
    // 100 pixels show 4 units, so pixel 75 looks at x = 1.0 to 1.04, just beside the sphere's
    // centre, and row 2 at y = 1.9, above its top at 1.
    orthoCamera(2.0f);
    quad(-2.0f, -2.0f, 0.0f, 2.0f);
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("sphere"));
    AiNodeSetVec(sphere, AtString("center"), 1.0f, 0.0f, 0.0f);
    AiNodeSetFlt(sphere, AtString("radius"), 1.0f);
    const Picture depth = render("Z", "FLOAT");
    ASSERT_EQ(depth.channels, 1);
    EXPECT_FLOAT_EQ(depth.at(10, 50), 10.0f);  // the quad, at z = 0
    // The pixel is slightly off the centre, where the surface has curved back a little from z = 1,
    // hence a tolerance here and none for the flat quad.
    EXPECT_NEAR(depth.at(75, 50), 9.0f, 1e-3); // the front of the sphere, at z = 1
    EXPECT_EQ(depth.at(75, 2), 1e30f);         // nothing
}

// 4 by 4 samples per pixel, one in each cell of a 4 by 4 grid over the pixel: an edge a quarter into a
// column of pixels (x = 0.015 of pixel 50's [0, 0.02]) covers exactly 4 of the 16 samples of each of them,
// and one a quarter down a row (y = -0.505 of row 75's [-0.52, -0.5]) exactly 12. Samples placed at
// random in the pixel would cover a different number in each.
TEST_F(Render, PixelSamplesAreStratified)
{
    orthoCamera(1.0f);
    AiNodeSetInt(options, AtString("AA_samples"), 4);
    quad(0.015f, -0.4f, 1.0f, 1.0f, "right");
    quad(-1.0f, -1.0f, -0.5f, -0.505f, "bottom");
    const Picture picture = render("A", "FLOAT");
    for (int y = 0; y < 60; y += 3)
    {
        EXPECT_EQ(picture.at(50, y), 0.25f) << "row " << y;
    }
    for (int x = 0; x < 25; x += 2)
    {
        EXPECT_EQ(picture.at(x, 75), 0.75f) << "column " << x;
    }
}

// A quad from y = 0.25 up, seen through the default window: the window's y range is the width's times
// yres / (xres pixel_aspect_ratio), so [-1, 1] at 1 (0.75 / 2 of the rows covered), [-0.5, 0.5] at 2
// (0.25 / 1) and [-2, 2] at 0.5 (1.75 / 4), each over the 50 columns of x >= 0.
TEST_F(Render, ThePixelAspectRatioScalesTheHeightShown)
{
    struct Case
    {
        float pixelAspect;
        double pixels;
    };
    const Case cases[] = {{1.0f, 50.0 * 37.5}, {2.0f, 50.0 * 25.0}, {0.5f, 50.0 * 43.75}};
    orthoCamera(1.0f);
    quad(0.0f, 0.25f, 10.0f, 10.0f);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pixelAspect);
        AiNodeSetFlt(options, AtString("pixel_aspect_ratio"), c.pixelAspect);
        EXPECT_NEAR(render().sum(3), c.pixels, 0.002 * c.pixels);
    }
}

// Depth takes the sample nearest the pixel's centre: at a silhouette it is the depth of one side, never a
// blend. A shape nearer than the near clip is not seen. The front quad, at distance 10, covers x >= 0.01,
// half of pixel 50; the back one, at distance 15, everything.
TEST_F(Render, DepthIsOneSampleAndTheNearClipHidesWhatIsNearer)
{
    AtNode *camera = orthoCamera(1.0f);
    quad(0.01f, -1.0f, 1.0f, 1.0f, "front");
    AtNode *back = quad(-2.0f, -2.0f, 2.0f, 2.0f, "back");
    setMatrix(back, translation(0, 0, -5));
    AiNodeSetInt(options, AtString("AA_samples"), 4);
    Picture depth = render("Z", "FLOAT");
    for (int y = 0; y < depth.height; y += 7)
    {
        const float z = depth.at(50, y);
        EXPECT_TRUE(std::abs(z - 10.0f) < 1e-4f || std::abs(z - 15.0f) < 1e-4f) << "row " << y << ": " << z;
    }
    EXPECT_FLOAT_EQ(depth.at(75, 50), 10.0f);

    AiNodeSetFlt(camera, AtString("near_clip"), 12.0f);
    depth = render("Z", "FLOAT");
    EXPECT_FLOAT_EQ(depth.at(75, 50), 15.0f);
    EXPECT_FLOAT_EQ(depth.at(25, 50), 15.0f);
}

// Off the optical axis depth is the distance along the ray, not the depth of the plane: a perspective
// camera of 90 degrees at z = 5 sees the quad at z = 0 through pixel (99, 50), whose centre looks along
// (0.99, -0.01, -1), at 5 sqrt(1 + 0.99² + 0.01²) = 7.0358.
TEST_F(Render, PerspectiveDepthIsTheDistanceFromTheCamera)
{
    perspCamera(90.0f, 5.0f);
    quad(-10.0f, -10.0f, 10.0f, 10.0f);
    const Picture depth = render("Z", "FLOAT");
    EXPECT_NEAR(depth.at(99, 50), 7.0358f, 0.03f);
    EXPECT_NEAR(depth.at(50, 50), 5.0f, 1e-3f);
}

// An edge on the boundary between two tiles (x = 16 of 32 pixels, tiles 16 wide) spread by each filter.
// Each pixel's samples are spread over the filter's square of side w around its centre and weighed by the
// filter's value at their offsets. A box averages them evenly: the columns hold the covered share of the
// w pixels around. The gaussian weighs an offset x along each axis by g(x) = exp(-2 x² / h²) - exp(-2),
// h = w / 2; the axes' factors cancel across the edge, leaving the share of the integral of g over
// [-2, 2] that lies beyond 0.5 and beyond 1.5: 0.2773 and 0.0231 (integrated numerically). The columns
// either side of the boundary agree with these whichever tile draws them. The 16 by 16 strata leave one
// column of 16 strata across the edge, each jittered over it: within 0.02 of the share.
TEST_F(Render, FiltersSpreadAnEdgeOverTheirWidthAcrossTileBoundaries)
{
    struct Case
    {
        const char *type;
        float width;
        float columns[6]; // 13 to 18
    };
    const Case cases[] = {
        {"box_filter", 1.0f, {0, 0, 0, 1, 1, 1}},
        {"box_filter", 3.0f, {0, 0, 1 / 3.0f, 2 / 3.0f, 1, 1}},
        {"box_filter", 5.0f, {0, 0.2f, 0.4f, 0.6f, 0.8f, 1}},
        {"gaussian_filter", 4.0f, {0, 0.0231f, 0.2773f, 0.7227f, 0.9769f, 1}},
    };
    setResolution(32, 16);
    orthoCamera(16.0f, 0.0f, 0.0f);
    quad(0.0f, -20.0f, 20.0f, 20.0f);
    AiNodeSetInt(options, AtString("AA_samples"), 16);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width));
        const std::string name = "spread" + std::to_string(&c - cases);
        AtNode *filter = AiNode(nullptr, AtString(c.type), AtString(name.c_str()));
        AiNodeSetFlt(filter, AtString("width"), c.width);
        const std::string entry = "A FLOAT " + name + " exr";
        setOutputs({entry.c_str()});
        ASSERT_EQ(AiRender(), AI_SUCCESS);
        const Picture alpha = readPicture(path("out.exr"));
        for (int x = 13; x <= 18; ++x)
        {
            EXPECT_NEAR(alpha.at(x, 8), c.columns[x - 13], 0.02f) << "column " << x;
        }
    }
}

TEST_F(Render, EachDriverWritesAFileOfTheRightSizeAndChannels)
{
    struct Case
    {
        const char *type, *file;
        int channels;
    };
    // JPEG has no alpha channel, so the same RGBA output gives three channels there.
    const Case cases[] = {{"driver_png", "a.png", 4},
                          {"driver_exr", "a.exr", 4},
                          {"driver_tiff", "a.tif", 4},
                          {"driver_jpeg", "a.jpg", 3}};
    orthoCamera(1.0f);
    quad(-0.5f, -0.5f, 0.5f, 0.5f);
    // Unequal sides let the size checks notice a swapped width and height.
    setResolution(40, 30);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.type);
        // The type serves as the node's name too, because the last field of an output entry looks
        // a driver up by its name.
        AtNode *node = AiNode(nullptr, AtString(c.type), AtString(c.type));
        AiNodeSetStr(node, AtString("filename"), AtString(path(c.file).c_str()));
        const std::string entry = std::string("RGBA RGBA box ") + c.type;
        // This replaces the whole list, so each render writes through one driver. The fixture's
        // own "exr" driver is never used, which is why the folder ends with 4 files and no
        // out.exr.
        setOutputs({entry.c_str()});
        ASSERT_EQ(AiRender(), AI_SUCCESS);
        const Picture picture = readPicture(path(c.file));
        EXPECT_EQ(picture.width, 40);
        EXPECT_EQ(picture.height, 30);
        EXPECT_EQ(picture.channels, c.channels);
    }
    // Only the final files: the temporary ones were renamed.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 4);
}

TEST_F(Render, OutputsOfOneDriverShareItsFile)
{
    orthoCamera(1.0f);
    AtNode *square = quad(-0.5f, -0.5f, 0.5f, 0.5f);
    AiNodeSetUInt(square, AtString("id"), 7);
    // The channels add up as 4 + 1 + 3 + 3 + 1 = 12.
    setOutputs(
        {"RGBA RGBA box exr", "Z FLOAT box exr", "N VECTOR box exr", "P VECTOR box exr", "ID UINT box exr"});
    ASSERT_EQ(AiRender(), AI_SUCCESS);
    const Picture picture = readPicture(path("out.exr"));
    ASSERT_EQ(picture.channels, 12);
    // Pixel (60, 30) sees the square at (0.21, 0.39) across its whole area. OpenEXR keeps the channels in
    // an order of its own.
    const std::map<std::string, float> expected = {
        {"R", 0.5f},   {"G", 0.5f},   {"B", 0.5f},    {"A", 1.0f},    {"Z", 10.0f},  {"N.x", 0.0f},
        {"N.y", 0.0f}, {"N.z", 1.0f}, {"P.x", 0.21f}, {"P.y", 0.39f}, {"P.z", 0.0f}, {"ID", 7.0f}};
    // Channels are matched by name, not by position. The tolerance leaves room for P, which varies
    // by 0.01 either side of the pixel's centre.
    for (int c = 0; c < picture.channels; ++c)
    {
        const auto found = expected.find(picture.channelNames[c]);
        ASSERT_NE(found, expected.end()) << picture.channelNames[c];
        EXPECT_NEAR(picture.at(60, 30, c), found->second, 0.011f) << found->first;
    }
    // Outside: nothing covered, the background's depth.
    EXPECT_EQ(picture.at(5, 5, 3), 0.0f);
    // Index 4 is depth only because of the order in the file, which the name check below confirms.
    EXPECT_EQ(picture.at(5, 5, 4), 1e30f);
    EXPECT_EQ(picture.channelNames[4], "Z");
}

TEST_F(Render, UnusableOutputsAreSkippedWithAnErrorNamingThem)
{
    orthoCamera(1.0f);
    quad(-0.5f, -0.5f, 0.5f, 0.5f);
    setOutputs({"RGBA RGBA box exr", "RGBA BYTES box exr", "RGBA RGBA nofilter exr", "RGBA RGBA box nodriver",
                "RGBA"});
    EXPECT_EQ(AiRender(), AI_SUCCESS);
    const std::vector<std::string> expected = {
        "[render] output \"RGBA BYTES box exr\" is skipped: no output type \"BYTES\"",
        "[render] output \"RGBA RGBA nofilter exr\" is skipped: no filter \"nofilter\"",
        "[render] output \"RGBA RGBA box nodriver\" is skipped: no driver \"nodriver\"",
        "[render] output \"RGBA\" is skipped: it is not \"[CAMERA] AOV TYPE FILTER DRIVER\""};
    EXPECT_EQ(log.errors(), expected);
    EXPECT_EQ(readPicture(path("out.exr")).channels, 4);
}

// The forms the renderer writes: a camera first and a layer name last; an AOV, or a filter type, that this
// preview does not have is written empty, or drawn as the nearest filter it has, with a warning naming
// it; outputs described by render_output nodes that a driver lists. The quad covers a quarter of the
// picture, (0, 0) to (1, 1): at pixel (75, 25) every filter sees it whole.
TEST_F(Render, OutputsInTheRenderersFormsAreWritten)
{
    orthoCamera(1.0f);
    AiNode(nullptr, AtString("ortho_camera"), AtString("side"));
    quad(0.0f, 0.0f, 1.0f, 1.0f);
    AtNode *blackman = AiNode(nullptr, AtString("blackman_harris_filter"), AtString("bh"));
    AiNodeSetFlt(blackman, AtString("width"), 3.0f);
    AtNode *nodes = AiNode(nullptr, AtString("driver_exr"), AtString("nodes"));
    AiNodeSetStr(nodes, AtString("filename"), AtString(path("nodes.exr").c_str()));
    AtNode *alpha = AiNode(nullptr, AtString("render_output"), AtString("alpha"));
    AiNodeSetStr(alpha, AtString("aov_name"), AtString("A"));
    AiNodeSetStr(alpha, AtString("type"), AtString("float"));
    AiNodeSetPtr(alpha, AtString("filter"), AiNodeLookUpByName(nullptr, AtString("box")));
    AiNodeSetArray(nodes, AtString("render_outputs"), AiArrayConvert(1, 1, AI_TYPE_NODE, &alpha));
    setOutputs({"camera RGBA RGBA box exr beauty", "side Z FLOAT box exr", "diffuse RGB box exr",
                "N VECTOR bh exr HALF"});
    ASSERT_EQ(AiRender(), AI_SUCCESS);
    EXPECT_TRUE(log.errors().empty());
    const std::vector<std::string> warnings = {
        "[render] output \"side Z FLOAT box exr\" is seen through camera \"side\"; this preview renders "
        "every "
        "output through camera \"camera\"",
        "[render] output \"diffuse RGB box exr\": this preview has no AOV \"diffuse\"; it is written empty",
        "[render] filter \"bh\" is a blackman_harris_filter, which this preview does not have; it is drawn "
        "as a "
        "gaussian_filter of width 3"};
    EXPECT_EQ(log.warnings(), warnings);

    const Picture picture = readPicture(path("out.exr"));
    std::map<std::string, float> values;
    for (int c = 0; c < picture.channels; ++c)
    {
        values[picture.channelNames[c]] = picture.at(75, 25, c);
    }
    const std::map<std::string, float> expected = {
        {"R", 0.5f},      {"G", 0.5f},      {"B", 0.5f},   {"A", 1.0f},   {"Z", 10.0f}, {"diffuse.0", 0},
        {"diffuse.1", 0}, {"diffuse.2", 0}, {"N.x", 0.0f}, {"N.y", 0.0f}, {"N.z", 1.0f}};
    ASSERT_EQ(values.size(), expected.size());
    for (const auto &[name, value] : expected)
    {
        EXPECT_NEAR(values[name], value, 1e-3f) << name;
    }
    const Picture fromNode = readPicture(path("nodes.exr"));
    ASSERT_EQ(fromNode.channels, 1);
    EXPECT_EQ(fromNode.at(75, 25), 1.0f);
    EXPECT_EQ(fromNode.at(25, 75), 0.0f);
}

// Embree takes rays whose origins and directions are finite and within about 1.8e18: a camera whose
// values, finite as they are, would make other rays is refused with the value at fault.
TEST_F(Render, CamerasThatCannotMakeRaysEmbreeTakesAreBadCameras)
{
    setResolution(4, 4);
    setOutputs({"RGBA RGBA box exr"});
    quad(-1.0f, -1.0f, 1.0f, 1.0f);
    const char *origins = "its position or lens puts the rays' origins beyond 1e18";
    const char *directions =
        "its screen window, fov or focus distance makes the rays' directions longer than 1e18";
    struct Case
    {
        const char *label;
        std::function<void(AtNode *)> set;
        const char *reason;
    };
    const Case cases[] = {
        {"a lens of radius 1e20",
         [](AtNode *camera)
         {
             AiNodeSetFlt(camera, AtString("aperture_size"), 1e20f);
             AiNodeSetFlt(camera, AtString("focus_distance"), 5.0f);
         },
         origins},
        {"a screen window to 1e20",
         [](AtNode *camera) { AiNodeSetVec2(camera, AtString("screen_window_max"), 1e20f, 1e20f); },
         directions},
        {"a lens focused at 1e-38",
         [](AtNode *camera)
         {
             AiNodeSetFlt(camera, AtString("aperture_size"), 0.1f);
             AiNodeSetFlt(camera, AtString("focus_distance"), 1e-38f);
         },
         directions},
        {"a camera at z = 1e20", [](AtNode *camera) { setMatrix(camera, translation(0, 0, 1e20f)); },
         origins},
        {"a matrix that would divide by w = 0",
         [](AtNode *camera)
         {
             AtMatrix m = translation(0, 0, 5);
             m[3][3] = 0.0f;
             setMatrix(camera, m);
         },
         "its matrix is not affine (its last column is not 0 0 0 1)"},
        {"a near clip at 1e19", [](AtNode *camera) { AiNodeSetFlt(camera, AtString("near_clip"), 1e19f); },
         "its near clip is beyond 1e18"},
    };
    AtNode *camera = perspCamera(60.0f, 5.0f);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        c.set(camera);
        EXPECT_EQ(AiRender(), AI_ERROR_BAD_CAMERA);
        EXPECT_TRUE(oneErrorContaining(log, std::string("camera \"camera\": ") + c.reason));
        AiNodeSetFlt(camera, AtString("aperture_size"), 0.0f);
        AiNodeSetVec2(camera, AtString("screen_window_max"), 1.0f, 1.0f);
        AiNodeSetFlt(camera, AtString("near_clip"), 0.0f);
        setMatrix(camera, translation(0, 0, 5));
        EXPECT_EQ(AiRender(), AI_SUCCESS);
    }
}

TEST_F(Render, AnOrthographicWindowBeyondTheRangeIsABadCamera)
{
    setResolution(4, 4);
    setOutputs({"RGBA RGBA box exr"});
    quad(-1.0f, -1.0f, 1.0f, 1.0f);
    // A window 1e20 wide puts the rays' origins there.
    AtNode *ortho = orthoCamera(1e20f);
    EXPECT_EQ(AiRender(), AI_ERROR_BAD_CAMERA);
    EXPECT_TRUE(oneErrorContaining(log, "its position or lens puts the rays' origins beyond 1e18"));
    // At 1e6 the camera is still usable.
    AiNodeSetVec2(ortho, AtString("screen_window_min"), -1.0f, -1.0f);
    AiNodeSetVec2(ortho, AtString("screen_window_max"), 1.0f, 1.0f);
    setMatrix(ortho, translation(0, 0, 1e6f));
    EXPECT_EQ(AiRender(), AI_SUCCESS);
}

TEST_F(Render, ResultCodesTellWhatIsMissing)
{
    setOutputs({"RGBA RGBA box exr"});
    EXPECT_EQ(AiRender(), AI_ERROR_NO_CAMERA);
    EXPECT_TRUE(oneErrorContaining(log, "there is no camera to render from"));

    log.clear();
    AtNode *camera = perspCamera(0.0f, 5.0f);
    EXPECT_EQ(AiRender(), AI_ERROR_BAD_CAMERA);
    EXPECT_TRUE(oneErrorContaining(log, "camera \"camera\": its fov is not between 0 and 180 degrees"));

    log.clear();
    AiNodeSetFlt(camera, AtString("fov"), 50.0f);
    AiNodeSetVec2(camera, AtString("screen_window_max"), -1.0f, 1.0f);
    EXPECT_EQ(AiRender(), AI_ERROR_BAD_CAMERA);
    EXPECT_TRUE(oneErrorContaining(log, "its screen window is empty"));

    log.clear();
    AiNodeSetVec2(camera, AtString("screen_window_max"), 1.0f, 1.0f);
    setOutputs({});
    EXPECT_EQ(AiRender(), AI_ERROR_NO_OUTPUTS);
    EXPECT_TRUE(oneErrorContaining(log, "there are no outputs to render"));

    log.clear();
    setOutputs({"RGBA RGBA box exr"});
    setResolution(0, 10);
    EXPECT_EQ(AiRender(), AI_ERROR);
    EXPECT_TRUE(oneErrorContaining(log, "the resolution 0 by 10 is not within 1 to 16384"));

    log.clear();
    setResolution(10, 10);
    AiNodeSetStr(driver, AtString("filename"), AtString(path("missing/folder/out.exr").c_str()));
    EXPECT_EQ(AiRender(), AI_ERROR);
    // The system's reason, and the file the picture goes to, never the temporary one.
    EXPECT_TRUE(
        oneErrorContaining(log, "driver \"exr\" cannot write \"" + path("missing/folder/out.exr") +
                                    "\": the temporary file cannot be made: " + std::strerror(ENOENT)));

    AiEnd();
    EXPECT_EQ(AiRender(), AI_ERROR);
}

// Occlusion rays, a wide filter, motion blur and depth of field make every pixel depend on its seeds;
// tiles run in any order.
TEST_F(Render, ThePictureIsTheSameForEveryThreadCount)
{
    setResolution(96, 64);
    AtNode *camera = perspCamera(40.0f, 6.0f);
    AiNodeSetFlt(camera, AtString("aperture_size"), 0.2f);
    AiNodeSetFlt(camera, AtString("focus_distance"), 4.0f);
    AiNodeSetFlt(camera, AtString("shutter_end"), 1.0f);
    AtNode *ao = AiNode(nullptr, AtString("utility"), AtString("ao"));
    AiNodeSetStr(ao, AtString("shade_mode"), AtString("ambocc"));
    AiNodeSetFlt(ao, AtString("ao_distance"), 2.0f);
    setShader(quad(-3.0f, -3.0f, 3.0f, 3.0f), ao);
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("sphere"));
    // One element with two motion keys: the centre moves 0.3 in x while the shutter is open.
    const AtVector centres[] = {{0.3f, 0.2f, 0.9f}, {0.6f, 0.2f, 0.9f}};
    AiNodeSetArray(sphere, AtString("center"), AiArrayConvert(1, 2, AI_TYPE_VECTOR, centres));
    setShader(sphere, ao);
    AtNode *gaussian = AiNode(nullptr, AtString("gaussian_filter"), AtString("gaussian"));
    // A filter 3 pixels wide takes in samples of neighbouring pixels, so results must also agree
    // across tile borders.
    AiNodeSetFlt(gaussian, AtString("width"), 3.0f);
    setOutputs({"RGBA RGBA gaussian exr"});

    AiNodeSetInt(options, AtString("threads"), 1);
    ASSERT_EQ(AiRender(), AI_SUCCESS);
    // Both renders write the same file, so each picture is read before the next one replaces it.
    const Picture one = readPicture(path("out.exr"));
    AiNodeSetInt(options, AtString("threads"), 0);
    ASSERT_EQ(AiRender(), AI_SUCCESS);
    const Picture all = readPicture(path("out.exr"));
    // Equality is exact, with no tolerance: samples added up in another order could already change
    // the last bits.
    EXPECT_TRUE(one.pixels == all.pixels);

    // The counter-check: another seed must change the picture, or the equality above would hold
    // for a scene without any sampling noise.
    AiNodeSetInt(options, AtString("AA_seed"), 7);
    ASSERT_EQ(AiRender(), AI_SUCCESS);
    EXPECT_FALSE(readPicture(path("out.exr")).pixels == all.pixels);
}

// A negative count of threads leaves that many cores free, and at least one thread runs.
TEST_F(Render, NegativeThreadsLeaveCoresFree)
{
    orthoCamera(1.0f);
    setResolution(8, 8);
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    for (const int threads : {-1, -100000})
    {
        SCOPED_TRACE(threads);
        log.clear();
        AiNodeSetInt(options, AtString("threads"), threads);
        render();
        const std::string expected = " " + std::to_string(std::max(1, cores + threads)) + " threads;";
        const std::vector<std::string> infos = log.texts(AI_LOG_INFO);
        EXPECT_EQ(std::count_if(infos.begin(), infos.end(),
                                [&](const std::string &text)
                                { return text.find(expected) != std::string::npos; }),
                  1);
    }
}

TEST_F(Render, ProgressIsReportedInStepsOfFivePercent)
{
    orthoCamera(1.0f);
    render();
    std::vector<std::string> progress;
    for (const std::string &text : log.texts(AI_LOG_INFO))
    {
        if (text.find("% done") != std::string::npos)
        {
            progress.push_back(text);
        }
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "100% done");
    // Steps of 5 up to 100 make at most 20 messages.
    EXPECT_LE(progress.size(), 20u);
}

void interruptOnProgress(int, int, const char *text, AtParamValueMap *, void *)
{
    // The text must match exactly. If the progress wording changed, nothing would interrupt the
    // render and the test using this callback would fail.
    if (std::string(text) == "5% done")
    {
        AiRenderInterrupt();
    }
}

TEST_F(Render, AnInterruptedRenderStopsAndWritesNothing)
{
    // 160000 pixels with 4 by 4 samples each leave plenty of work to stop after the first 5
    // percent.
    setResolution(400, 400);
    AiNodeSetInt(options, AtString("AA_samples"), 4);
    orthoCamera(1.0f);
    quad(-0.5f, -0.5f, 0.5f, 0.5f);
    // The render() helper is no use here, since it expects success and reads the file back.
    setOutputs({"RGBA RGBA box exr"});
    const unsigned id = AiMsgRegisterCallback(interruptOnProgress, AI_LOG_INFO, nullptr);
    EXPECT_EQ(AiRender(), AI_INTERRUPT);
    // Without this the callback would stay registered and could interrupt a later render.
    AiMsgDeregisterCallback(id);
    // The folder was emptied during set-up, so a file found here could only come from this render.
    EXPECT_FALSE(std::filesystem::exists(path("out.exr")));
    EXPECT_FALSE(AiRendering());
    AiRenderInterrupt(AI_BLOCKING); // no render: returns at once
}

} // namespace
