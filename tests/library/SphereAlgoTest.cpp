// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Fixtures.h"

#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/SphereAlgo.h"

#include "Tovlin/SimpleTypedData.h"
#include "TovlinScene/SpherePrimitive.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinScene;
using namespace TovlinArnoldTest;

namespace
{

// Converts sphere primitives to renderer nodes and reads the results back through the renderer's
// own API. The tests build their input with makeSphere or the SpherePrimitive constructor, convert
// it as one sphere or as a list of motion samples, then compare node parameters and the messages
// captured on the way. One sphere gives a plain float radius, while a sample list gives an array
// with one key per sample plus the motion times. The expected warnings are shared constants, and
// their order in a list matches the order in which the conversion reports them.
const char *const g_context = "TovlinArnold::SphereAlgo::convert";

const ExpectedMessage g_zMinWarning{Tovlin::Msg::Warning, g_context, "zMin not supported"};
const ExpectedMessage g_zMaxWarning{Tovlin::Msg::Warning, g_context, "zMax not supported"};
const ExpectedMessage g_thetaMaxWarning{Tovlin::Msg::Warning, g_context, "thetaMax not supported"};

// A named variable holds ten times the radius, so its value tells which sphere a converted
// parameter came from: radius 2.5 gives 25.
SpherePrimitivePtr makeSphere(float radius, const char *variable = nullptr)
{
    SpherePrimitivePtr sphere = new SpherePrimitive(radius);
    if (variable)
    {
        sphere->variables[variable] =
            PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::FloatData(radius * 10));
    }
    return sphere;
}

using SphereAlgoTest = UniverseTest;

TEST_F(SphereAlgoTest, ConvertsOneSample)
{
    const SpherePrimitivePtr sphere = makeSphere(2.5f, "density");
    AtNode *node = NodeAlgo::convert(sphere.get(), "ball", nullptr);

    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "sphere");
    EXPECT_STREQ(AiNodeGetName(node), "ball");
    EXPECT_EQ(AiNodeGetFlt(node, AtString("radius")), 2.5f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("density")), 25.0f);
    // The single-sphere conversion stores the radius as a float, so asking for an array gives
    // null. Code that reads the parameter has to know which conversion made the node.
    EXPECT_EQ(AiNodeGetArray(node, AtString("radius")), nullptr);
    expectMessages({});
}

TEST_F(SphereAlgoTest, ParentIsPassedThrough)
{
    AtNode *parent = AiNode(nullptr, AtString("sphere"), AtString("parent"));
    // The temporary sphere lives until the end of this full expression, so the raw pointer stays
    // valid for the whole conversion.
    AtNode *node = NodeAlgo::convert(makeSphere(1).get(), "child", parent);
    EXPECT_EQ(AiNodeGetParent(node), parent);
}

TEST_F(SphereAlgoTest, PartialSpheresWarnAndConvertWhole)
{
    // NaN compares unequal to every number, including the whole-sphere values -1, 1 and 360, so
    // the last case expects all three warnings.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char *label;
        float zMin, zMax, thetaMax;
        std::vector<ExpectedMessage> messages;
    };
    const std::vector<Case> cases = {
        {"whole", -1, 1, 360, {}},
        {"zMin and thetaMax", -0.5f, 1, 180, {g_zMinWarning, g_thetaMaxWarning}},
        {"zMax", -1, 0.5f, 360, {g_zMaxWarning}},
        {"all three", 0, 0, 90, {g_zMinWarning, g_zMaxWarning, g_thetaMaxWarning}},
        {"NaN counts as different", nan, nan, nan, {g_zMinWarning, g_zMaxWarning, g_thetaMaxWarning}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Messages pile up over the loop. Taking the count before the conversion limits the
        // comparison below to this case's own warnings.
        const size_t firstMessage = messages().size();
        const SpherePrimitivePtr sphere = new SpherePrimitive(3, c.zMin, c.zMax, c.thetaMax);
        AtNode *node = NodeAlgo::convert(sphere.get(), c.label, nullptr);

        EXPECT_EQ(AiNodeGetFlt(node, AtString("radius")), 3.0f);
        expectMessagesSince(firstMessage, c.messages);
    }
}

// The variable holds 20 and the sphere's radius is 2, so reading 2 back shows that the built-in
// parameter was not overwritten.
TEST_F(SphereAlgoTest, RadiusVariableClashesWithTheBuiltInParameter)
{
    const SpherePrimitivePtr sphere = makeSphere(2, "radius");
    AtNode *node = NodeAlgo::convert(sphere.get(), "ball", nullptr);

    EXPECT_EQ(AiNodeGetFlt(node, AtString("radius")), 2.0f);
    expectMessages(
        {{Tovlin::Msg::Warning, "ShapeAlgo::convertPrimitiveVariable",
          "Primitive variable \"radius\" will be ignored because it clashes with Arnold's built-in "
          "parameters"}});
}

TEST_F(SphereAlgoTest, ConvertsMotionSamples)
{
    const std::vector<SpherePrimitivePtr> samples = {makeSphere(1, "first"), makeSphere(2, "second"),
                                                     makeSphere(3)};
    // Two limits on each of three samples give six warnings, grouped by sample rather than by
    // limit.
    for (const SpherePrimitivePtr &sample : samples)
    {
        sample->setZMin(-0.5f);
        sample->setThetaMax(180);
    }
    AtNode *node = NodeAlgo::convert(objectsOf(samples), 0.25f, 0.75f, "ball", nullptr);

    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "sphere");
    const AtArray *radius = AiNodeGetArray(node, AtString("radius"));
    ASSERT_NE(radius, nullptr);
    EXPECT_EQ(AiArrayGetType(radius), AI_TYPE_FLOAT);
    // Motion samples become keys of a single element, not further elements: 1 element with 3 keys
    // holds the radii 1, 2 and 3.
    EXPECT_EQ(AiArrayGetNumElements(radius), 1u);
    EXPECT_EQ(arrayFloats(radius), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.25f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.75f);
    // User parameters come from the first sample alone.
    EXPECT_EQ(AiNodeGetFlt(node, AtString("first")), 10.0f);
    EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("second")), nullptr);
    expectMessages({g_zMinWarning, g_thetaMaxWarning, g_zMinWarning, g_thetaMaxWarning, g_zMinWarning,
                    g_thetaMaxWarning});
}

// A list of one still takes the motion path: the radius is an array with one key, and both times
// are written, unlike the conversion of a lone sphere.
TEST_F(SphereAlgoTest, OneMotionSampleStillWritesKeysAndTimes)
{
    const std::vector<SpherePrimitivePtr> samples = {makeSphere(4)};
    AtNode *node = NodeAlgo::convert(objectsOf(samples), -1.0f, 1.0f, "ball", nullptr);

    const AtArray *radius = AiNodeGetArray(node, AtString("radius"));
    ASSERT_NE(radius, nullptr);
    EXPECT_EQ(AiArrayGetNumKeys(radius), 1);
    EXPECT_EQ(arrayFloats(radius), std::vector<float>{4});
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), -1.0f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 1.0f);
}

TEST_F(SphereAlgoTest, NoNodeOutsideAUniverse)
{
    const SpherePrimitivePtr sphere = makeSphere(1, "density");
    AiEnd();
    EXPECT_EQ(SphereAlgo::convert(sphere.get(), "single", nullptr), nullptr);
    EXPECT_EQ(SphereAlgo::convert({sphere.get(), sphere.get()}, 0, 1, "motion", nullptr), nullptr);
    // Puts back the active universe that AiEnd took away, so the test leaves the state it started
    // from.
    AiBegin();
    expectMessages({});
}

// Covers both ends of the range: 0 samples give null, 255 are accepted and 256 throw.
TEST_F(SphereAlgoTest, MotionSampleCountsOutsideTheRenderersRange)
{
    EXPECT_EQ(SphereAlgo::convert(std::vector<const SpherePrimitive *>(), 0, 1, "none", nullptr), nullptr);

    const SpherePrimitivePtr sphere = makeSphere(1);
    // The list repeats one borrowed pointer, and the smart pointer above keeps the sphere alive
    // for all the calls.
    const std::vector<const SpherePrimitive *> tooMany(256, sphere.get());
    EXPECT_EQ(thrownMessage([&] { SphereAlgo::convert(tooMany, 0, 1, "tooMany", nullptr); }),
              "Too many motion samples (256): the renderer takes at most 255 motion keys.");
    // The exception must not leave a half-made node behind under the requested name.
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("tooMany")), nullptr);

    const std::vector<const SpherePrimitive *> most(255, sphere.get());
    AtNode *node = SphereAlgo::convert(most, 0, 1, "most", nullptr);
    EXPECT_EQ(AiArrayGetNumKeys(AiNodeGetArray(node, AtString("radius"))), 255);
}

} // namespace
