// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The drivers' files: the values each format holds, and the temporary file a picture is written into
// before it takes the place of its target.

#include "RenderTestSupport.h"

#include <fstream>
#include <iterator>
#include <set>

namespace
{

using RenderDriver = RenderTest;

std::set<std::string> filesIn(const std::filesystem::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string contentsOf(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture is a flat colour of linear (0.5, 0.2, 0.002), covering every pixel. Integer files hold it
// encoded for display, 1.055 c^(1/2.4) - 0.055 above 0.0031308 and 12.92 c below: 0.735357, 0.484529 and
// 0.02584, rounded to the nearest level; alpha is 1, the top level. Read back as floats, a level is its
// value over the top level.
TEST_F(RenderDriver, EachFormatHoldsTheColourAtItsNearestLevel)
{
    struct Case
    {
        const char *label, *type, *file, *format;
        float red, green, blue, tolerance;
    };
    const Case cases[] = {
        {"png", "driver_png", "a.png", "int8", 188 / 255.0f, 124 / 255.0f, 7 / 255.0f, 1e-6f},
        {"png int16", "driver_png", "b.png", "int16", 48192 / 65535.0f, 31754 / 65535.0f, 1693 / 65535.0f,
         1e-6f},
        {"tiff", "driver_tiff", "c.tif", "int8", 188 / 255.0f, 124 / 255.0f, 7 / 255.0f, 1e-6f},
        {"tiff int16", "driver_tiff", "d.tif", "int16", 48192 / 65535.0f, 31754 / 65535.0f, 1693 / 65535.0f,
         1e-6f},
        // A level of 32 bits is finer than a float read back can tell.
        {"tiff int32", "driver_tiff", "e.tif", "int32", 0.735357f, 0.484529f, 0.02584f, 1e-5f},
        {"tiff float, linear", "driver_tiff", "f.tif", "float", 0.5f, 0.2f, 0.002f, 0.0f},
        {"exr, linear", "driver_exr", "g.exr", "", 0.5f, 0.2f, 0.002f, 0.0f},
        // JPEG is lossy, yet keeps a flat colour within a level or two.
        {"jpeg", "driver_jpeg", "h.jpg", "", 188 / 255.0f, 124 / 255.0f, 7 / 255.0f, 2.5f / 255.0f},
    };
    orthoCamera(1.0f);
    setShader(quad(-2.0f, -2.0f, 2.0f, 2.0f), flat(0.5f, 0.2f, 0.002f));
    setResolution(8, 6);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        AtNode *node = AiNode(nullptr, AtString(c.type), AtString(c.file));
        AiNodeSetStr(node, AtString("filename"), AtString(path(c.file).c_str()));
        if (*c.format)
        {
            AiNodeSetStr(node, AtString("format"), AtString(c.format));
        }
        const std::string entry = std::string("RGBA RGBA box ") + c.file;
        setOutputs({entry.c_str()});
        ASSERT_EQ(AiRender(), AI_SUCCESS);
        const Picture picture = readPicture(path(c.file));
        ASSERT_EQ(picture.width, 8);
        EXPECT_NEAR(picture.at(3, 2, 0), c.red, c.tolerance);
        EXPECT_NEAR(picture.at(3, 2, 1), c.green, c.tolerance);
        EXPECT_NEAR(picture.at(3, 2, 2), c.blue, c.tolerance);
        if (picture.channels == 4)
        {
            EXPECT_EQ(picture.at(3, 2, 3), 1.0f);
        }
    }
}

// Alpha is coverage, kept linear in every format: a pixel half covered (pixel 4 of 8 across [-1, 1] spans
// [0, 0.25], the quad begins at 0.125, and 2 of its 2 by 2 samples fall on it) holds 0.5, level 128 of
// 255 in 8 bits, where encoding it as a colour would give 188.
TEST_F(RenderDriver, AHalfCoveredPixelKeepsItsAlphaLinearIn8Bits)
{
    orthoCamera(1.0f);
    setShader(quad(0.125f, -2.0f, 2.0f, 2.0f), flat(1, 1, 1));
    setResolution(8, 6);
    AtNode *png = AiNode(nullptr, AtString("driver_png"), AtString("png"));
    AiNodeSetStr(png, AtString("filename"), AtString(path("a.png").c_str()));
    setOutputs({"RGBA RGBA box png"});
    ASSERT_EQ(AiRender(), AI_SUCCESS);
    const Picture picture = readPicture(path("a.png"));
    ASSERT_EQ(picture.channels, 4);
    EXPECT_NEAR(picture.at(4, 3, 3), 128 / 255.0f, 0.6f / 255.0f);
    EXPECT_EQ(picture.at(5, 3, 3), 1.0f);
    EXPECT_EQ(picture.at(3, 3, 3), 0.0f);
}

// A picture once took a temporary name made of its own and the process id, and followed a link found there.
TEST_F(RenderDriver, ALinkAtTheTemporaryNameOfOldIsNotFollowed)
{
    const std::filesystem::path victim = folder / "victim";
    std::ofstream(victim) << "kept";
    const std::string oldName = ".out.exr." + std::to_string(getpid()) + ".tmp";
    std::filesystem::create_symlink(victim, folder / oldName);
    orthoCamera(1.0f);
    quad(-0.5f, -0.5f, 0.5f, 0.5f);
    render();
    EXPECT_EQ(contentsOf(victim), "kept");
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"out.exr", "victim", oldName}));
}

TEST_F(RenderDriver, APictureThatCannotTakeItsPlaceLeavesNoTemporaryFile)
{
    std::filesystem::create_directory(folder / "out.exr");
    std::filesystem::create_directory(folder / "out.exr" / "inside");
    orthoCamera(1.0f);
    quad(-0.5f, -0.5f, 0.5f, 0.5f);
    setOutputs({"RGBA RGBA box exr"});
    EXPECT_EQ(AiRender(), AI_ERROR);
    EXPECT_TRUE(oneErrorContaining(log, "driver \"exr\" cannot write \"" + path("out.exr") +
                                            "\": the temporary file cannot be renamed"));
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"out.exr"}));
}

} // namespace
