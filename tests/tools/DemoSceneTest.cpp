// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ToolFixtures.h"

#include "Convert.h"
#include "DemoScene.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/VectorTypedData.h"

#include <cmath>
#include <set>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

// Converts the demo scene before each test and then inspects the resulting nodes under their
// "/demo/" names. SetUp does the conversion and keeps its result, so the test bodies only read.
// The helpers fetch array values and user parameters, and the tests compare these, along with
// element and key counts, with numbers that follow from the demo scene. A change to that scene
// therefore needs matching changes here.
class DemoSceneTest : public HostTest
{
protected:
    // gtest makes a new fixture for each test and calls this before the body, so the nodes exist
    // by the first lookup.
    void SetUp() override { result = convertScene(demoScene()); }

    // Only the test of node types and counts reads this; the others look at the nodes themselves.
    ConversionResult result;
};

// T has to be the exact element type of the array, such as unsigned for indices. Another type
// makes the cast give null and the result empty, so the caller's comparison fails instead of a
// null pointer being read.
template<typename T>
std::vector<T> arrayValues(AtNode *node, const char *parameter)
{
    const Tovlin::DataPtr data = TovlinArnold::ParameterAlgo::getParameter(node, parameter);
    const auto *values = Tovlin::runTimeCast<const Tovlin::TypedData<std::vector<T>>>(data.get());
    // The values are copied out, as `data` releases its hold on them when the function returns.
    return values ? values->readable() : std::vector<T>();
}

// Gives null when the node has no user parameter of this name, so callers assert on it before
// asking for its category or type.
const AtUserParamEntry *userParameter(const AtNode *node, const char *name)
{
    return AiNodeLookUpUserParameter(node, AtString(name));
}

// Works in double and narrows only at the end, to compare with Arnold's float values.
float degrees(double radians)
{
    return static_cast<float>(radians * 180 / M_PI);
}

} // namespace

TEST_F(DemoSceneTest, MakesOneNodeOfTheRightTypePerObjectWithoutMessages)
{
    const std::set<std::pair<std::string, std::string>> expected{{"/demo/subdivisionCube", "polymesh"},
                                                                 {"/demo/deformingPlane", "polymesh"},
                                                                 {"/demo/hair", "curves"},
                                                                 {"/demo/particles", "points"},
                                                                 {"/demo/sphere", "sphere"},
                                                                 {"/demo/camera", "persp_camera"},
                                                                 {"/demo/animatedCamera", "persp_camera"}};
    using Nodes = std::set<std::pair<std::string, std::string>>;
    const std::vector<std::pair<std::string, std::string>> nodes = universeNodes();
    // Comparing as sets ignores the order in which the universe lists its nodes.
    EXPECT_EQ(Nodes(nodes.begin(), nodes.end()), expected);
    // A set drops duplicates, so the size of the list is what reveals a node made twice.
    EXPECT_EQ(nodes.size(), expected.size());
    EXPECT_EQ(result.nodes, expected.size());
    EXPECT_TRUE(result.messages.empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(DemoSceneTest, WritesEachTransformAsTheNodeMatrix)
{
    // "/demo/animatedCamera" is left out because its matrix has three keys; the test of motion
    // objects checks it.
    const struct
    {
        const char *node;
        Imath::V3f translation;
    } cases[] = {
        {"/demo/subdivisionCube", {-3.2f, 0, 3}},
        {"/demo/deformingPlane", {-1.5f, 0, 0}},
        {"/demo/hair", {1, 0, 0}},
        {"/demo/particles", {3, 0, 0}},
        {"/demo/sphere", {6, 0, -4}},
        {"/demo/camera", {0, 1, 14}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(keyCount(node(c.node), "matrix"), 1u);
        EXPECT_EQ(translation(node(c.node)), c.translation);
    }
}

TEST_F(DemoSceneTest, SubdivisionMeshHasCreasesCornersUvSetsNormalsAndColour)
{
    AtNode *mesh = node("/demo/subdivisionCube");
    EXPECT_STREQ(AiNodeGetStr(mesh, AtString("subdiv_type")).c_str(), "catclark");
    // Indices go in pairs, one pair per sharpness. The first four pairs are the edges 4-5, 5-7,
    // 7-6 and 6-4, of sharpness 3; the last, 0-0, names one vertex twice and so is a corner, of
    // sharpness 10.
    EXPECT_EQ(arrayValues<unsigned>(mesh, "crease_idxs"),
              (std::vector<unsigned>{4, 5, 5, 7, 7, 6, 6, 4, 0, 0}));
    EXPECT_EQ(arrayValues<float>(mesh, "crease_sharpness"), (std::vector<float>{3, 3, 3, 3, 10}));
    EXPECT_EQ(elementCount(mesh, "nsides"), 6u);
    EXPECT_EQ(elementCount(mesh, "vlist"), 8u);
    EXPECT_EQ(elementCount(mesh, "nlist"), 8u);
    EXPECT_EQ(elementCount(mesh, "uvlist"), 4u);
    // Six faces of four vertices give 24 indices, which share the four values of "uvlist".
    EXPECT_EQ(elementCount(mesh, "uvidxs"), 24u);

    // The second UV set is a user parameter, with its indices in a parameter of the same name plus
    // "idxs".
    const AtUserParamEntry *uv1 = userParameter(mesh, "uv1");
    ASSERT_TRUE(uv1);
    EXPECT_EQ(AiUserParamGetCategory(uv1), AI_USERDEF_INDEXED);
    EXPECT_EQ(AiUserParamGetArrayType(uv1), AI_TYPE_VECTOR2);
    EXPECT_EQ(elementCount(mesh, "uv1"), 8u);
    EXPECT_EQ(elementCount(mesh, "uv1idxs"), 24u);

    const AtUserParamEntry *colour = userParameter(mesh, "Cs");
    ASSERT_TRUE(colour);
    // Varying means a value per vertex, hence as many colours as "vlist" has points.
    EXPECT_EQ(AiUserParamGetCategory(colour), AI_USERDEF_VARYING);
    EXPECT_EQ(AiUserParamGetArrayType(colour), AI_TYPE_RGB);
    EXPECT_EQ(elementCount(mesh, "Cs"), 8u);
}

TEST_F(DemoSceneTest, CurvesAreOrientedBezierStrandsWithRadiiAndAUvPerCurve)
{
    AtNode *curves = node("/demo/hair");
    EXPECT_STREQ(AiNodeGetStr(curves, AtString("basis")).c_str(), "bezier");
    EXPECT_STREQ(AiNodeGetStr(curves, AtString("mode")).c_str(), "oriented");
    EXPECT_EQ(elementCount(curves, "num_points"), 4u);
    // 28 points over 4 curves are 7 for each, which is 3 * 2 + 1: two cubic Bezier segments that
    // share the point where they meet.
    EXPECT_EQ(elementCount(curves, "points"), 28u);
    EXPECT_EQ(elementCount(curves, "orientations"), 28u);
    EXPECT_EQ(elementCount(curves, "uvs"), 4u);
    // The widths are resampled to the three ends of each curve's two segments, and halved.
    const std::vector<float> radii = arrayValues<float>(curves, "radius");
    // Four curves of three radii each. Elements 0 and 2 are the two ends of the first curve, whose
    // widths are 0.06 and 0.01.
    ASSERT_EQ(radii.size(), 12u);
    EXPECT_FLOAT_EQ(radii[0], 0.03f);
    EXPECT_FLOAT_EQ(radii[2], 0.005f);
}

TEST_F(DemoSceneTest, PointsAreSpheresWithRadii)
{
    AtNode *points = node("/demo/particles");
    EXPECT_STREQ(AiNodeGetStr(points, AtString("mode")).c_str(), "sphere");
    // The count is per key: "points" has three motion keys but still counts 40.
    EXPECT_EQ(elementCount(points, "points"), 40u);
    EXPECT_EQ(elementCount(points, "radius"), 40u);
    EXPECT_FLOAT_EQ(AiArrayGetFlt(AiNodeGetArray(points, AtString("radius")), 0), 0.025f);
}

TEST_F(DemoSceneTest, SphereHasItsRadiusAndAConstantColour)
{
    AtNode *sphere = node("/demo/sphere");
    EXPECT_FLOAT_EQ(AiNodeGetFlt(sphere, AtString("radius")), 0.75f);
    const AtUserParamEntry *colour = userParameter(sphere, "Cs");
    ASSERT_TRUE(colour);
    EXPECT_EQ(AiUserParamGetCategory(colour), AI_USERDEF_CONSTANT);
    // A constant user parameter holds a single value, so it is read straight from the node and not
    // from an array.
    EXPECT_EQ(AiNodeGetRGB(sphere, AtString("Cs")), AtRGB(0.8f, 0.2f, 0.1f));
}

TEST_F(DemoSceneTest, CameraHasDepthOfFieldAnOffCentreScreenWindowAZoomAndAShutterCurve)
{
    AtNode *camera = node("/demo/camera");
    // The focal length goes from 39.75 to 40.25 over the three samples.
    const AtArray *fov = AiNodeGetArray(camera, AtString("fov"));
    const AtArray *aperture = AiNodeGetArray(camera, AtString("aperture_size"));
    ASSERT_TRUE(fov && aperture);
    // Each array has one element per key, so the key also serves as the flat index.
    for (int key = 0; key < 3; ++key)
    {
        SCOPED_TRACE(key);
        const float focalLength = 39.75f + 0.25f * float(key);
        // At key 1 the focal length is 40, so the field of view is 2 * atan(18 / 40), about 48.46
        // degrees, and the aperture size is 40 * 0.5 * 0.1 / 32 = 0.0625.
        EXPECT_FLOAT_EQ(AiArrayGetFlt(fov, key), degrees(2 * std::atan(18.0 / focalLength)));
        EXPECT_FLOAT_EQ(AiArrayGetFlt(aperture, key), focalLength * 0.5f * 0.1f / 32.0f);
    }
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("focus_distance")), 14);
    EXPECT_EQ(AiNodeGetStr(camera, AtString("shutter_type")), AtString("curve"));
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("near_clip")), 0.1f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("far_clip")), 1000);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("shutter_start")), -0.25f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("shutter_end")), 0.25f);

    const AtVector2 windowMin = AiNodeGetVec2(camera, AtString("screen_window_min"));
    const AtVector2 windowMax = AiNodeGetVec2(camera, AtString("screen_window_max"));
    // The window is still 2 wide but moved by 0.1 in x, from -1..1 to -0.9..1.1; y stays centred.
    EXPECT_FLOAT_EQ(windowMin.x, -0.9f);
    EXPECT_FLOAT_EQ(windowMin.y, -1);
    EXPECT_FLOAT_EQ(windowMax.x, 1.1f);
    EXPECT_FLOAT_EQ(windowMax.y, 1);

    const AtArray *shutter = AiNodeGetArray(camera, AtString("shutter_curve"));
    // Asserted first because index 24 is read below. With 25 points, x is index / 24, so index 12
    // falls at 0.5.
    ASSERT_EQ(AiArrayGetNumElements(shutter), 25u);
    // The curve rises from 0 at the opening to its peak of 0.75 half way, and falls back to 0 at the close.
    const std::pair<int, AtVector2> samples[] = {{0, {0, 0}}, {12, {0.5f, 0.75f}}, {24, {1, 0}}};
    for (const auto &[index, expected] : samples)
    {
        SCOPED_TRACE(index);
        EXPECT_FLOAT_EQ(AiArrayGetVec2(shutter, index).x, expected.x);
        // An absolute tolerance is used because EXPECT_FLOAT_EQ allows next to no rounding error
        // around an expected 0.
        EXPECT_NEAR(AiArrayGetVec2(shutter, index).y, expected.y, 1e-6);
    }
}

TEST_F(DemoSceneTest, MotionObjectsTakeOneKeyPerSample)
{
    // The plane moves by deformation, so its points and normals have three keys while its matrix
    // has one.
    const struct
    {
        const char *node;
        const char *parameter;
        unsigned keys;
    } cases[] = {
        {"/demo/deformingPlane", "vlist", 3},  {"/demo/deformingPlane", "nlist", 3},
        {"/demo/deformingPlane", "matrix", 1}, {"/demo/particles", "points", 3},
        {"/demo/particles", "radius", 3},      {"/demo/camera", "fov", 3},
        {"/demo/animatedCamera", "fov", 3},    {"/demo/animatedCamera", "focus_distance", 3},
        {"/demo/animatedCamera", "matrix", 3},
    };
    for (const auto &c : cases)
    {
        // Several rows share a node, so the trace names the parameter as well.
        SCOPED_TRACE(std::string(c.node) + " " + c.parameter);
        EXPECT_EQ(keyCount(node(c.node), c.parameter), c.keys);
        // Arnold spreads keys evenly from motion_start to motion_end, which puts three keys at
        // -0.25, 0 and 0.25.
        EXPECT_FLOAT_EQ(AiNodeGetFlt(node(c.node), AtString("motion_start")), -0.25f);
        EXPECT_FLOAT_EQ(AiNodeGetFlt(node(c.node), AtString("motion_end")), 0.25f);
    }
    // Keys 0 and 2 are the first and last of three: the camera travels from x -1 to x 1.
    EXPECT_EQ(translation(node("/demo/animatedCamera"), 0), Imath::V3f(-1, 2, 14));
    EXPECT_EQ(translation(node("/demo/animatedCamera"), 2), Imath::V3f(1, 2, 14));
}
