// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Helpers of the render tests: a universe with an orthographic or perspective camera looking down -z, one
// output to a float EXR file in a folder of the test's own, and the picture read back with OpenImageIO.

#include "../AiTestSupport.h"

#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>

/// A picture read back from a file.
struct Picture
{
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels;
    std::vector<std::string> channelNames;

    float at(int x, int y, int c = 0) const { return pixels[(size_t(y) * width + x) * channels + c]; }
    /// The sum of channel `c` over the picture.
    double sum(int c) const
    {
        double total = 0;
        for (size_t i = c; i < pixels.size(); i += channels)
        {
            total += pixels[i];
        }
        return total;
    }
};

inline Picture readPicture(const std::string &path)
{
    Picture picture;
    auto in = OIIO::ImageInput::open(path);
    if (!in)
    {
        ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
        return picture;
    }
    const OIIO::ImageSpec &header = in->spec();
    picture.width = header.width;
    picture.height = header.height;
    picture.channels = header.nchannels;
    picture.channelNames = header.channelnames;
    picture.pixels.resize(size_t(header.width) * header.height * header.nchannels);
    in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, picture.pixels.data());
    return picture;
}

inline AtArray *uintArray(std::initializer_list<unsigned> values)
{
    const std::vector<unsigned> v(values);
    return AiArrayConvert(uint32_t(v.size()), 1, AI_TYPE_UINT, v.data());
}

inline AtArray *floatArray(std::initializer_list<float> values)
{
    const std::vector<float> v(values);
    return AiArrayConvert(uint32_t(v.size()), 1, AI_TYPE_FLOAT, v.data());
}

inline AtArray *vectorArray(const std::vector<AtVector> &values)
{
    return AiArrayConvert(uint32_t(values.size()), 1, AI_TYPE_VECTOR, values.data());
}

inline AtMatrix translation(float x, float y, float z)
{
    AtMatrix m = AiM4Identity();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

inline void setMatrix(AtNode *node, const AtMatrix &matrix)
{
    AiNodeSetArray(node, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &matrix));
}

/// A square in the z = 0 plane from (x0, y0) to (x1, y1), facing +z, with uvs (0, 0) to (1, 1).
inline AtNode *quad(float x0, float y0, float x1, float y1, const char *name = "quad")
{
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString(name));
    AiNodeSetArray(mesh, AtString("nsides"), uintArray({4}));
    AiNodeSetArray(mesh, AtString("vidxs"), uintArray({0, 1, 2, 3}));
    AiNodeSetArray(mesh, AtString("vlist"),
                   vectorArray({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}));
    return mesh;
}

class RenderTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        UniverseTest::SetUp();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder =
            std::filesystem::temp_directory_path() / ("ai-render-" + std::string(info->test_suite_name()) +
                                                      "-" + info->name() + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        options = AiNodeLookUpByName(nullptr, AtString("options"));
        setResolution(100, 100);
        AiNodeSetInt(options, AtString("AA_samples"), 2);
        AiNode(nullptr, AtString("box_filter"), AtString("box"));
        driver = AiNode(nullptr, AtString("driver_exr"), AtString("exr"));
        AiNodeSetStr(driver, AtString("filename"), AtString(path("out.exr").c_str()));
    }

    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        UniverseTest::TearDown();
    }

    std::string path(const std::string &name) const { return (folder / name).string(); }

    void setResolution(int x, int y)
    {
        AiNodeSetInt(options, AtString("xres"), x);
        AiNodeSetInt(options, AtString("yres"), y);
    }

    /// An orthographic camera at z = 10 seeing [-half, half] across (and up, in a square picture).
    AtNode *orthoCamera(float half, float x = 0.0f, float y = 0.0f)
    {
        AtNode *camera = AiNode(nullptr, AtString("ortho_camera"), AtString("camera"));
        setMatrix(camera, translation(x, y, 10.0f));
        AiNodeSetVec2(camera, AtString("screen_window_min"), -half, -half);
        AiNodeSetVec2(camera, AtString("screen_window_max"), half, half);
        return camera;
    }

    AtNode *perspCamera(float fov, float z)
    {
        AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("camera"));
        setMatrix(camera, translation(0.0f, 0.0f, z));
        AiNodeSetFlt(camera, AtString("fov"), fov);
        return camera;
    }

    void setOutputs(std::initializer_list<const char *> entries)
    {
        const std::vector<AtString> strings(entries.begin(), entries.end());
        AiNodeSetArray(options, AtString("outputs"),
                       AiArrayConvert(uint32_t(strings.size()), 1, AI_TYPE_STRING, strings.data()));
    }

    /// Renders one output "AOV TYPE box exr" and reads it back.
    Picture render(const std::string &aov = "RGBA", const std::string &type = "RGBA")
    {
        const std::string entry = aov + " " + type + " box exr";
        setOutputs({entry.c_str()});
        EXPECT_EQ(AiRender(), AI_SUCCESS);
        return readPicture(path("out.exr"));
    }

    /// A flat shader of one colour.
    AtNode *flat(float r, float g, float b, const char *name = nullptr)
    {
        AtNode *shader = AiNode(nullptr, AtString("utility"), AtString(name));
        AiNodeSetStr(shader, AtString("shade_mode"), AtString("flat"));
        AiNodeSetRGB(shader, AtString("color"), r, g, b);
        return shader;
    }

    static void setShader(AtNode *shape, AtNode *shader)
    {
        AiNodeSetArray(shape, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
    }

    /// The covered area in world units of a picture of an orthographic view `2 half` across.
    static double coveredArea(const Picture &picture, float half, int alphaChannel = 3)
    {
        const double pixel = 2.0 * half / picture.width;
        return picture.sum(alphaChannel) * pixel * pixel;
    }

    std::filesystem::path folder;
    AtNode *options = nullptr;
    AtNode *driver = nullptr;
};
