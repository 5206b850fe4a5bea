// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The cameras of 3DS files: their directions and keyframer nodes read from the file, and the frames that the
// import gives them from these.

#include "CommandRun.h"
#include "ToolFixtures.h"

#include "Convert.h"
#include "DiscreetCamera.h"

#include <cstdint>
#include <cstring>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

/// A chunk of a 3DS file: its id, its length with the 6 bytes of this header, and `body`.
std::string chunk(uint16_t id, const std::string &body)
{
    const uint32_t length = uint32_t(body.size() + 6);
    return std::string{char(id & 0xff),           char(id >> 8),
                       char(length & 0xff),       char(length >> 8 & 0xff),
                       char(length >> 16 & 0xff), char(length >> 24)} +
           body;
}

std::string floats(const std::vector<float> &values)
{
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::string shorts(const std::vector<uint16_t> &values)
{
    std::string bytes(values.size() * 2, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/// A named object of the editor data: the name ended by a zero byte, then the object's chunks.
std::string object(const std::string &name, const std::string &chunks)
{
    return chunk(0x4000, name + '\0' + chunks);
}

/// A unit box centred at (3, 0, 0) as a mesh of twelve triangles.
std::string box()
{
    std::vector<float> corners;
    for (int corner = 0; corner < 8; ++corner)
    {
        corners.insert(corners.end(),
                       {corner & 1 ? 3.5f : 2.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f});
    }
    std::vector<uint16_t> faces{12};
    for (const std::vector<uint16_t> &triangle : {std::vector<uint16_t>{0, 2, 3},
                                                  {0, 3, 1},
                                                  {4, 5, 7},
                                                  {4, 7, 6},
                                                  {0, 1, 5},
                                                  {0, 5, 4},
                                                  {2, 6, 7},
                                                  {2, 7, 3},
                                                  {0, 4, 6},
                                                  {0, 6, 2},
                                                  {1, 3, 7},
                                                  {1, 7, 5}})
    {
        faces.insert(faces.end(), triangle.begin(), triangle.end());
        faces.push_back(0);
    }
    return object("box",
                  chunk(0x4100, chunk(0x4110, shorts({8}) + floats(corners)) + chunk(0x4120, shorts(faces))));
}

/// The camera "eye" at (3, -5, 0) aiming at (3, 0, 0), of roll 0 and a 45 mm lens.
const std::string eye = object("eye", chunk(0x4700, floats({3, -5, 0, 3, 0, 0, 0, 45})));

std::string file(const std::string &editorChunks, const std::string &keyframerChunks = "")
{
    return chunk(0x4d4d, chunk(0x3d3d, editorChunks) +
                             (keyframerChunks.empty() ? "" : chunk(0xb000, keyframerChunks)));
}

TEST(DiscreetCameraTest, TheFileGivesEachCamerasDirectionAndItsKeyframerNode)
{
    std::string overrun = eye;
    overrun[6 + 4 + 2] = char(0x7f); // the camera chunk's length now runs past its object's end
    const std::string keyframerEye =
        chunk(0xb003, chunk(0xb010, std::string("eye") + '\0' + shorts({0, 0, 0xffff})));
    const struct
    {
        const char *label;
        std::string bytes;
        std::map<std::string, Imath::V3f> directions;
        std::set<std::string> keyframed;
    } cases[] = {
        {"editor data only", file(box() + eye), {{"eye", Imath::V3f(0, 5, 0)}}, {}},
        {"a keyframer node of the camera",
         file(box() + eye, keyframerEye),
         {{"eye", Imath::V3f(0, 5, 0)}},
         {"eye"}},
        {"a camera chunk past its object's end", file(box() + overrun), {}, {}},
        {"not a 3DS file", "solid box\nendsolid box\n", {}, {}},
    };
    const ScratchDirectory directory("discreet-camera");
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const DiscreetCameras cameras = discreetCameras(directory.write("scene.3ds", c.bytes).string());
        EXPECT_EQ(cameras.directions, c.directions);
        EXPECT_EQ(cameras.keyframed, c.keyframed);
    }
}

/// The axis of the node's first "matrix" key: 0 for x, 1 for y, 2 for z.
Imath::V3f axis(const AtNode *node, int which)
{
    const AtMatrix matrix = AiArrayGetMtx(AiNodeGetArray(node, AtString("matrix")), 0);
    return Imath::V3f(matrix[which][0], matrix[which][1], matrix[which][2]);
}

void expectNear(const Imath::V3f &actual, const Imath::V3f &expected, float tolerance)
{
    EXPECT_TRUE(actual.equalWithAbsError(expected, tolerance)) << actual << " is not " << expected;
}

class DiscreetCameraImportTest : public HostTest
{
};

// The importer turns the file's z-up axes (x, y, z) into (x, z, -y). The written camera, without keyframer
// data, stands at (3, -5, 0) and looks along +y with z up: (3, 0, 5), down -z with y up. CameraRollAnim's
// camera stands at (-153.077, 3.272, 22.778) and aims at (-37.228, -0.220, 22.778), its roll about 0 at
// frame 0: it stands at (-153.077, 22.778, -3.272) and looks along (115.849, 0, 3.492), once.
TEST_F(DiscreetCameraImportTest, ACameraStandsAtItsPositionAndLooksAtItsTarget)
{
    const ScratchDirectory directory("discreet-camera-import");
    const Imath::V3f rollAnimDirection = Imath::V3f(115.849f, 0, 3.492f).normalized();
    const struct
    {
        const char *label;
        std::string path, camera;
        Imath::V3f position, direction, up;
        float tolerance;
    } cases[] = {
        {"a camera of editor data only", directory.write("eye.3ds", file(box() + eye)).string(),
         "/<3DSDummyRoot>/eye", Imath::V3f(3, 0, 5), Imath::V3f(0, 0, -1), Imath::V3f(0, 1, 0), 1e-5f},
        {"a camera of keyframer data", haveModels() ? modelPath("3DS/CameraRollAnim.3ds") : "",
         "/<3DSRoot>/Camera01", Imath::V3f(-153.077f, 22.778f, -3.272f), rollAnimDirection,
         Imath::V3f(0, 1, 0), 2e-3f},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        if (c.path.empty())
        {
            continue;
        }
        convertScene(importFile(c.path));
        const AtNode *camera = node(c.camera);
        ASSERT_TRUE(camera);
        expectNear(translation(camera), c.position, 1e-3f * c.position.length());
        expectNear(-axis(camera, 2), c.direction, c.tolerance);
        expectNear(axis(camera, 1), c.up, c.tolerance);
    }
}

} // namespace
