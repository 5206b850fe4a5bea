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
#include <sstream>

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

/// A key of a keyframer track: its frame, spline flags (each of the five lowest adds a float, here 0) and
/// value.
std::string trackKey(uint32_t frame, uint16_t flags, const std::vector<float> &value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &frame, 4);
    bytes += shorts({flags});
    for (int bit = 0; bit < 5; ++bit)
    {
        bytes += flags & (1 << bit) ? floats({0}) : "";
    }
    return bytes + floats(value);
}

/// A position track of `count` keys (its header's count) made of `keys`.
std::string positionTrack(uint32_t count, const std::string &keys)
{
    std::string counted(4, '\0');
    std::memcpy(counted.data(), &count, 4);
    return chunk(0xb020, shorts({0, 0, 0, 0, 0}) + counted + keys);
}

/// A keyframer node of the name `name` (of the parent `parent`, 0xffff for none) and of the chunks `chunks`.
std::string keyframerNode(uint16_t id, const std::string &name, const std::string &chunks,
                          uint16_t parent = 0xffff)
{
    return chunk(id, chunk(0xb010, name + '\0' + shorts({0, 0, parent})) + chunks);
}

TEST(DiscreetCameraTest, TheFileGivesEachCamerasDirectionAndItsKeyframerNode)
{
    std::string overrun = eye;
    overrun[6 + 4 + 2] = char(0x7f); // the camera chunk's length now runs past its object's end
    const std::string keyframerEye = keyframerNode(0xb003, "eye", "");
    // Keys out of order, one with a tension and a bias (flags 1 and 4: two floats before its value).
    const std::string targetKeys =
        trackKey(10, 0, {5, 0, 0}) + trackKey(0, 5, {-5, 0, 0}) + trackKey(20, 0, {5, 5, 0});
    const std::vector<PositionKey> targetTrack{
        {0, Imath::V3f(-5, 0, 0)}, {10, Imath::V3f(5, 0, 0)}, {20, Imath::V3f(5, 5, 0)}};
    const struct
    {
        const char *label;
        std::string bytes;
        std::map<std::string, Imath::V3f> directions;
        std::set<std::string> keyframed;
        std::map<std::string, std::vector<PositionKey>> targetTracks;
    } cases[] = {
        {"editor data only", file(box() + eye), {{"eye", Imath::V3f(0, 5, 0)}}, {}, {}},
        {"a keyframer node of the camera",
         file(box() + eye, keyframerEye),
         {{"eye", Imath::V3f(0, 5, 0)}},
         {"eye"},
         {}},
        {"a target moved by keys",
         file(box() + eye, keyframerEye + keyframerNode(0xb004, "eye", positionTrack(3, targetKeys))),
         {{"eye", Imath::V3f(0, 5, 0)}},
         {"eye"},
         {{"eye", targetTrack}}},
        {"a target track that promises more keys than it holds",
         file(box() + eye, keyframerNode(0xb004, "eye", positionTrack(7, targetKeys + trackKey(30, 0, {1})))),
         {{"eye", Imath::V3f(0, 5, 0)}},
         {},
         {{"eye", targetTrack}}},
        {"a target of a parent node",
         file(box() + eye, keyframerNode(0xb004, "eye", positionTrack(3, targetKeys), 0)),
         {{"eye", Imath::V3f(0, 5, 0)}},
         {},
         {}},
        {"a camera chunk past its object's end", file(box() + overrun), {}, {}, {}},
        {"not a 3DS file", "solid box\nendsolid box\n", {}, {}, {}},
    };
    const ScratchDirectory directory("discreet-camera");
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const DiscreetCameras cameras = discreetCameras(directory.write("scene.3ds", c.bytes).string());
        EXPECT_EQ(cameras.directions, c.directions);
        EXPECT_EQ(cameras.keyframed, c.keyframed);
        EXPECT_EQ(cameras.targetTracks.size(), c.targetTracks.size());
        for (const auto &[camera, keys] : c.targetTracks)
        {
            EXPECT_EQ(cameras.targetTracks.count(camera) ? cameras.targetTracks.at(camera)
                                                         : std::vector<PositionKey>(),
                      keys)
                << camera;
        }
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

/// The direction a camera object's transform of sample `sample` looks in: its -z axis.
Imath::V3f viewDirection(const SceneObject &camera, size_t sample)
{
    const Imath::M44f &m = camera.transforms.at(sample);
    return -Imath::V3f(m[2][0], m[2][1], m[2][2]).normalized();
}

const SceneObject *objectNamed(const HostScene &scene, const std::string &leaf)
{
    for (const SceneObject &object : scene.objects)
    {
        if (object.name.size() >= leaf.size() &&
            object.name.compare(object.name.size() - leaf.size(), leaf.size(), leaf) == 0)
        {
            return &object;
        }
    }
    return nullptr;
}

// The camera "eye" aims at its target as the target moves along x from (-5, 0, 0) at frame 0 to (5, 0, 0) at
// frame 10, in the file's z-up axes, which the importer turns into (x, z, -y). Standing still at
// (0, -10, 0), it looks along (-5, 10, 0) / sqrt(125) at frame 0, along +y at frame 5: (-0.447, 0, -0.894)
// and (0, 0, -1). Rising along z to (0, -10, 10) at frame 10, it looks along (0, 10, -5) / sqrt(125) at
// frame 5 and along (5, 10, -10) / 15 at frame 10: (0, -0.447, -0.894) and (1/3, -2/3, -2/3). A shutter of
// 10 frames about frame 5 takes motion samples at frames 0 and 10. TargetCameraAnim's camera stands at
// (-65.868, 16.121, 0) at frame 0 and rises to z 85.418 at frame 30; its target is at (14.429, 28.216, 0)
// up to frame 30 and at (100.410, 28.216, 0) from frame 60: at frame 0 it looks along (80.297, 0, -12.095)
// / 81.203, at frame 60 along (166.278, -85.418, -12.095) / 187.324.
/// A box and the camera "eye" at (0, -10, 0) whose target moves from (-5, 0, 0) at frame 0 to (5, 0, 0) at
/// frame 10; the camera stands still, or rises to (0, -10, 10) at frame 10.
std::string movingTargetScene(bool rising)
{
    const std::string target = keyframerNode(
        0xb004, "eye", positionTrack(2, trackKey(0, 0, {-5, 0, 0}) + trackKey(10, 0, {5, 0, 0})));
    const std::string eyeKeys =
        rising ? positionTrack(2, trackKey(0, 0, {0, -10, 0}) + trackKey(10, 0, {0, -10, 10}))
               : positionTrack(1, trackKey(0, 0, {0, -10, 0}));
    const std::string camera = object("eye", chunk(0x4700, floats({0, -10, 0, 0, 0, 0, 0, 45})));
    return file(box() + camera,
                keyframerNode(0xb002, "box", "") + keyframerNode(0xb003, "eye", eyeKeys) + target);
}

const Imath::V3f g_atStart(-0.4472136f, 0, -0.8944272f);
const Imath::V3f g_risenAtEnd(1.0f / 3, -2.0f / 3, -2.0f / 3);

TEST_F(DiscreetCameraImportTest, ACameraAimsAtItsMovingTargetAtEverySample)
{
    const ScratchDirectory directory("discreet-target");
    const std::string still = directory.write("still.3ds", movingTargetScene(false)).string();
    const std::string rising = directory.write("rising.3ds", movingTargetScene(true)).string();
    const Imath::V3f &atStart = g_atStart, &third = g_risenAtEnd;
    const struct
    {
        const char *label;
        std::string path, camera;
        double frame, shutter;
        std::vector<Imath::V3f> directions;
    } cases[] = {
        {"standing still, frame 0", still, "eye", 0, 0, {atStart}},
        {"standing still, frame 5", still, "eye", 5, 0, {Imath::V3f(0, 0, -1)}},
        {"standing still, frame 10", still, "eye", 10, 0, {Imath::V3f(-atStart.x, 0, atStart.z)}},
        {"rising, frame 5", rising, "eye", 5, 0, {Imath::V3f(0, atStart.x, atStart.z)}},
        {"rising, frame 10", rising, "eye", 10, 0, {third}},
        {"rising, motion samples at frames 0 and 10", rising, "eye", 5, 5, {atStart, third}},
        {"TargetCameraAnim, frame 0",
         haveModels() ? modelPath("3DS/TargetCameraAnim.3ds") : "",
         "Camera01",
         0,
         0,
         {Imath::V3f(80.297f, 0, -12.095f) / 81.203f}},
        {"TargetCameraAnim, frame 60",
         haveModels() ? modelPath("3DS/TargetCameraAnim.3ds") : "",
         "Camera01",
         60,
         0,
         {Imath::V3f(166.278f, -85.418f, -12.095f) / 187.324f}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        if (c.path.empty())
        {
            continue;
        }
        AnimationRequest request;
        request.frame = c.frame;
        request.shutterOpen = -c.shutter;
        request.shutterClose = c.shutter;
        request.motionSamples = int(c.directions.size());
        const HostScene scene = importFile(c.path, request);
        const SceneObject *eyeObject = objectNamed(scene, "/" + c.camera);
        ASSERT_TRUE(eyeObject);
        ASSERT_EQ(eyeObject->transforms.size(), c.directions.size());
        for (size_t i = 0; i < c.directions.size(); ++i)
        {
            expectNear(viewDirection(*eyeObject, i), c.directions[i], 1e-4f);
        }
    }
}

/// The first key of the camera's "matrix" in the scene text `text`: its -z axis.
Imath::V3f writtenViewDirection(const std::string &text)
{
    const size_t camera = text.find("persp_camera");
    const size_t matrix = camera == std::string::npos ? camera : text.find("MATRIX", camera);
    std::istringstream numbers(matrix == std::string::npos ? "" : text.substr(matrix + 6));
    float m[16] = {};
    for (float &value : m)
    {
        numbers >> value;
    }
    return -Imath::V3f(m[8], m[9], m[10]).normalized();
}

// Each frame of --frames imports the file again at that frame: the rising camera of the scene above looks
// along (-0.447, 0, -0.894) at frame 0 and along (1/3, -2/3, -2/3) at frame 10.
TEST(DiscreetCameraFramesTest, EachFrameAimsAtTheTargetOfThatFrame)
{
    const ScratchDirectory directory("discreet-target-frames");
    const std::filesystem::path model = directory.write("rising.3ds", movingTargetScene(true));
    const std::filesystem::path scenes = directory.path() / "scene.##.ass";
    const CommandRun run =
        runCommand(quoted(model) + " --frames 0-10x10 --motion-samples 1 -o " + quoted(scenes));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectNear(writtenViewDirection(readFile(directory.path() / "scene.00.ass")), g_atStart, 1e-4f);
    expectNear(writtenViewDirection(readFile(directory.path() / "scene.10.ass")), g_risenAtEnd, 1e-4f);
}

} // namespace
