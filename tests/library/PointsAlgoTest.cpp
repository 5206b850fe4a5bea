// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Fixtures.h"

#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/PointsAlgo.h"

#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/PointsPrimitive.h"

#include <string>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinScene;
using namespace TovlinArnoldTest;

namespace
{

// `count` points along x from `offset`, with per-point widths of 2 and a per-point "mass".
PointsPrimitivePtr makePoints(size_t count, float offset = 0.0f)
{
    // The offset moves the x positions and is also the value of "mass", so samples made with
    // different offsets can be told apart in both: makePoints(3, 1) gives x of 1, 2, 3 and a mass
    // of 1, 1, 1.
    std::vector<Imath::V3f> p;
    for (size_t i = 0; i < count; ++i)
    {
        p.emplace_back(static_cast<float>(i) + offset, 0.0f, 0.0f);
    }
    PointsPrimitivePtr points =
        new PointsPrimitive(new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
    points->variables["width"] = PrimitiveVariable(
        PrimitiveVariable::Vertex, new Tovlin::FloatVectorData(std::vector<float>(count, 2.0f)));
    points->variables["mass"] = PrimitiveVariable(
        PrimitiveVariable::Vertex, new Tovlin::FloatVectorData(std::vector<float>(count, offset)));
    return points;
}

// Replaces any "type" already set. The data is a single string without indices; Constant is the
// default because only a Constant "type" selects a mode.
void setType(Primitive &points, const std::string &type,
             PrimitiveVariable::Interpolation interpolation = PrimitiveVariable::Constant)
{
    points.variables["type"] = PrimitiveVariable(interpolation, new Tovlin::StringData(type));
}

using PointsAlgoTest = UniverseTest;

// A radius is half the width, so the widths of 2 give 1, 1, 1. "constantwidth" is set to 8 next to
// the per-point widths to show that the latter win: had it been used, each radius would be 4.
TEST_F(PointsAlgoTest, ConvertsOneSample)
{
    const PointsPrimitivePtr points = makePoints(3, 1);
    points->variables["constantwidth"] =
        PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::FloatData(8));
    AtNode *node = NodeAlgo::convert(points.get(), "cloud", nullptr);

    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "points");
    EXPECT_STREQ(AiNodeGetName(node), "cloud");
    const AtArray *positions = AiNodeGetArray(node, AtString("points"));
    EXPECT_EQ(AiArrayGetNumKeys(positions), 1);
    EXPECT_EQ(arrayXs(positions), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(arrayFloats(AiNodeGetArray(node, AtString("radius"))), (std::vector<float>{1, 1, 1}));

    // "P" and "width" are written as built-in parameters only; "constantwidth" is carried over too.
    EXPECT_EQ(userParameterNames(node), (std::vector<std::string>{"constantwidth", "mass"}));
    const AtUserParamEntry *mass = AiNodeLookUpUserParameter(node, AtString("mass"));
    // Vertex interpolation on points becomes the uniform category, which holds one value per
    // point.
    EXPECT_EQ(AiUserParamGetCategory(mass), AI_USERDEF_UNIFORM);
    EXPECT_EQ(arrayFloats(AiNodeGetArray(node, AtString("mass"))), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(AiNodeGetFlt(node, AtString("constantwidth")), 8.0f);
    EXPECT_EQ(AiNodeGetArray(node, AtString("motion_start")), nullptr);
    expectMessages({});
}

// A "radius" variable takes precedence over "width", which makePoints also sets, and is written as
// it is without halving: 0.25 and 0.75 arrive unchanged, where the widths would have given 1 and
// 1.
TEST_F(PointsAlgoTest, RadiusVariableIsNotAUserParameter)
{
    const PointsPrimitivePtr points = makePoints(2);
    points->variables["radius"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, new Tovlin::FloatVectorData({0.25f, 0.75f}));
    AtNode *node = NodeAlgo::convert(points.get(), "cloud", nullptr);

    EXPECT_EQ(arrayFloats(AiNodeGetArray(node, AtString("radius"))), (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(userParameterNames(node), std::vector<std::string>{"mass"});
    expectMessages({});
}

// An unknown "type" and an absent one both end in disk mode, so the mode alone cannot tell a
// recognised name from the fallback. Each case therefore also lists the messages it must produce,
// and an empty list means the conversion has to be silent.
TEST_F(PointsAlgoTest, TypeChoosesTheMode)
{
    const char *const context = "ToArnoldPointsConverter::doConversion";
    struct Case
    {
        const char *label;
        std::string type;
        PrimitiveVariable::Interpolation interpolation;
        const char *mode;
        std::vector<ExpectedMessage> messages;
    };
    const std::vector<Case> cases = {
        {"particle", "particle", PrimitiveVariable::Constant, "disk", {}},
        {"disk", "disk", PrimitiveVariable::Constant, "disk", {}},
        {"sphere", "sphere", PrimitiveVariable::Constant, "sphere", {}},
        {"patch", "patch", PrimitiveVariable::Constant, "quad", {}},
        {"unknown",
         "blob",
         PrimitiveVariable::Constant,
         "disk",
         {{Tovlin::Msg::Warning, context, "Unknown type \"blob\" - reverting to disk mode."}}},
        {"case-sensitive",
         "Sphere",
         PrimitiveVariable::Constant,
         "disk",
         {{Tovlin::Msg::Warning, context, "Unknown type \"Sphere\" - reverting to disk mode."}}},
        // Not a Constant "type": no mode, and the variable is converted like any other.
        {"vertex interpolation",
         "sphere",
         PrimitiveVariable::Vertex,
         "disk",
         {{Tovlin::Msg::Warning, "ShapeAlgo::convertPrimitiveVariable",
           "Unable to create user parameter \"type\" for primitive variable of type \"StringData\""}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Messages pile up over the whole loop, so the count taken before each conversion marks
        // where this case's own messages begin.
        const size_t firstMessage = messages().size();
        const PointsPrimitivePtr points = makePoints(2);
        setType(*points, c.type, c.interpolation);
        // The label doubles as the node name, which keeps the nodes of the different cases apart
        // in the one universe.
        AtNode *node = NodeAlgo::convert(points.get(), c.label, nullptr);

        EXPECT_STREQ(AiNodeGetStr(node, AtString("mode")).c_str(), c.mode);
        // A Constant "type" is also written as a user parameter with its text unchanged, even when
        // it names no known mode. In the Vertex case the string cannot become a user parameter, so
        // there is nothing to read back.
        if (c.interpolation == PrimitiveVariable::Constant)
        {
            EXPECT_STREQ(AiNodeGetStr(node, AtString("type")).c_str(), c.type.c_str());
        }
        expectMessagesSince(firstMessage, c.messages);
    }
}

// Data that is not a string selects no mode and, unlike an unknown string, gives no warning. It is
// still carried over as an ordinary user parameter, here the integer 1.
TEST_F(PointsAlgoTest, TypeOfAnotherDataTypeIsIgnored)
{
    const PointsPrimitivePtr points = makePoints(2);
    points->variables["type"] = PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::IntData(1));
    AtNode *node = NodeAlgo::convert(points.get(), "cloud", nullptr);

    EXPECT_STREQ(AiNodeGetStr(node, AtString("mode")).c_str(), "disk");
    EXPECT_EQ(AiNodeGetInt(node, AtString("type")), 1);
    expectMessages({});
}

// An indexed "type" is refused even though its one index, 0, is valid for its one value.
TEST_F(PointsAlgoTest, IndexedTypeThrowsAndLeavesTheNode)
{
    const PointsPrimitivePtr points = makePoints(2);
    points->variables["type"] = PrimitiveVariable(
        PrimitiveVariable::Constant, new Tovlin::StringData("sphere"), new Tovlin::IntVectorData({0}));
    EXPECT_EQ(thrownMessage([&] { NodeAlgo::convert(points.get(), "cloud", nullptr); }),
              indexedVariableError("type"));
    // The exception leaves the caller without a pointer, so the node has to be found by name. It
    // was created before the variables were read, and its empty "points" array shows that "type"
    // is examined before any positions are written.
    AtNode *node = AiNodeLookUpByName(nullptr, AtString("cloud"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, AtString("points"))), 0u);
}

TEST_F(PointsAlgoTest, MissingPositionsThrowAndLeaveTheNode)
{
    const PointsPrimitivePtr points = makePoints(2);
    points->variables.erase("P");
    EXPECT_EQ(thrownMessage([&] { NodeAlgo::convert(points.get(), "cloud", nullptr); }),
              "Primitive does not have \"P\" primitive variable of interpolation type Vertex.");
    AtNode *node = AiNodeLookUpByName(nullptr, AtString("cloud"));
    ASSERT_NE(node, nullptr);
    // "mass" is present although the conversion failed, because user parameters are written before
    // the positions are looked up. A change to that order would show here.
    EXPECT_EQ(userParameterNames(node), std::vector<std::string>{"mass"});
}

TEST_F(PointsAlgoTest, ConvertsMotionSamples)
{
    const std::vector<PointsPrimitivePtr> samples = {makePoints(2, 0), makePoints(2, 10), makePoints(2, 20)};
    // The first two samples disagree on the type, and the second also has a variable of its own,
    // so taking either from any sample but the first would change the mode or the parameter names
    // checked below.
    setType(*samples[0], "patch");
    setType(*samples[1], "sphere");
    samples[1]->variables["second"] =
        PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::FloatData(1));
    // Only the last sample differs in width, so its key alone must hold other radii: 4 and 6
    // become 2 and 3.
    samples[2]->variables["width"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, new Tovlin::FloatVectorData({4.0f, 6.0f}));
    AtNode *node = NodeAlgo::convert(objectsOf(samples), 0.0f, 0.5f, "cloud", nullptr);

    ASSERT_NE(node, nullptr);
    const AtArray *positions = AiNodeGetArray(node, AtString("points"));
    EXPECT_EQ(AiArrayGetNumElements(positions), 2u);
    EXPECT_EQ(AiArrayGetNumKeys(positions), 3);
    // Keys are stored one after another, each with all its points: 0, 1 for the first sample, then
    // 10, 11, then 20, 21.
    EXPECT_EQ(arrayXs(positions), (std::vector<float>{0, 1, 10, 11, 20, 21}));
    const AtArray *radius = AiNodeGetArray(node, AtString("radius"));
    EXPECT_EQ(AiArrayGetNumKeys(radius), 3);
    EXPECT_EQ(arrayFloats(radius), (std::vector<float>{1, 1, 1, 1, 2, 3}));
    // The two times passed to the converter are written as the ends of the motion range for the
    // whole set of samples.
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.0f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.5f);

    // Mode and user parameters come from the first sample alone.
    EXPECT_STREQ(AiNodeGetStr(node, AtString("mode")).c_str(), "quad");
    EXPECT_EQ(userParameterNames(node), (std::vector<std::string>{"mass", "type"}));
    // The first sample was made with offset 0, so its mass is 0; values of 10 or 20 would have
    // come from a later sample.
    EXPECT_EQ(arrayFloats(AiNodeGetArray(node, AtString("mass"))), (std::vector<float>{0, 0}));
    expectMessages({});
}

// The positions of every sample and the user variables are handed over, the radii computed from the widths;
// all keep their values whether the host destroys its points or changes their data through writable().
TEST_F(PointsAlgoTest, HandedOverArraysKeepTheirValuesWhateverTheHostDoes)
{
    const ArraySharingScope sharing(true);
    // One sample goes through the single-object overload and three through the motion overload, so
    // both are held to the same rule.
    for (const size_t sampleCount : {1, 3})
    {
        for (const HostAction action : {HostAction::Destroy, HostAction::Change})
        {
            SCOPED_TRACE(std::to_string(sampleCount) + " samples, action " + std::to_string(int(action)));
            std::vector<PointsPrimitivePtr> samples;
            for (size_t sample = 0; sample < sampleCount; ++sample)
            {
                // Offsets of 0, 10 and 20 give each sample its own positions, so a key that read
                // another sample's data would not go unnoticed.
                samples.push_back(makePoints(3, 10.0f * float(sample)));
            }
            const AtNode *node = sampleCount == 1
                                     ? NodeAlgo::convert(samples.front().get(), "cloud", nullptr)
                                     : NodeAlgo::convert(objectsOf(samples), 0, 1, "cloud", nullptr);
            for (size_t key = 0; key < sampleCount; ++key)
            {
                const auto k = static_cast<uint8_t>(key);
                // Each position key reads the storage of its own sample, while the radii cannot,
                // since halving the widths needs new values.
                EXPECT_TRUE(
                    readsStorageOf(array(node, "points"), samples[key]->variables["P"].data.get(), k));
                EXPECT_FALSE(
                    readsStorageOf(array(node, "radius"), samples[key]->variables["width"].data.get(), k));
            }
            // User variables come from the first sample alone, so there is one array to check
            // however many samples were converted.
            EXPECT_TRUE(readsStorageOf(array(node, "mass"), samples.front()->variables["mass"].data.get()));
            // This has to come last: the checks above read the samples' variables, which the
            // action destroys or changes.
            expectArraysOutlive(action, node, samples, variableData);
        }
    }
    expectMessages({});
}

TEST_F(PointsAlgoTest, MotionSamplesOfDifferentLengthsThrow)
{
    struct Case
    {
        const char *label;
        PointsPrimitivePtr second;
    };
    // Both samples have 3 points, so the positions agree and the mismatch must come from the
    // radii: three in the first sample, against the single one that a constant width gives.
    PointsPrimitivePtr constantWidth = makePoints(3);
    constantWidth->variables.erase("width");
    constantWidth->variables["constantwidth"] =
        PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::FloatData(1));
    const std::vector<Case> cases = {
        {"fewer points", makePoints(2)},
        {"constant width after per-point widths", constantWidth},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::vector<PointsPrimitivePtr> samples = {makePoints(3), c.second};
        EXPECT_EQ(thrownMessage([&] { NodeAlgo::convert(objectsOf(samples), 0, 1, c.label, nullptr); }),
                  "ParameterAlgo::dataToArray() : Mismatched sample lengths.");
        // The node exists before the sample lengths are compared, so it remains in the universe
        // after the throw.
        EXPECT_NE(AiNodeLookUpByName(nullptr, AtString(c.label)), nullptr);
    }
}

TEST_F(PointsAlgoTest, ArraysTheRendererCannotAllocateThrow)
{
    if (!g_memoryLimitsWork)
    {
        GTEST_SKIP() << "a sanitizer's allocator does not report failed allocations to the caller";
    }
    // With sharing on, the positions would be handed over and no large array requested; copying
    // forces the allocation that has to fail.
    const ArraySharingScope copying(false);
    // 2 << 20 is 2,097,152 points, which at 12 bytes each come to 24 MiB for every motion key. The
    // primitive has no widths or other variables, so the positions are its only large data.
    constexpr size_t big = 2 << 20;
    const PointsPrimitivePtr points =
        new PointsPrimitive(new Tovlin::V3fVectorData(std::vector<Imath::V3f>(big)));
    checkAllocationCases({
        {"positions", [&] { PointsAlgo::convert(points.get(), "points", nullptr); },
         allocationError("points", big)},
        {"positions of motion samples",
         [&] {
             // The same primitive serves as both samples, which doubles the array to two keys
             // without a second large source.
             PointsAlgo::convert({points.get(), points.get()}, 0, 1, "points", nullptr);
         },
         allocationError("points", big, 2)},
    });
}

TEST_F(PointsAlgoTest, NoNodeForAnEmptyMotionSetOrOutsideAUniverse)
{
    const PointsPrimitivePtr points = makePoints(2);
    EXPECT_EQ(PointsAlgo::convert(std::vector<const PointsPrimitive *>(), 0, 1, "none", nullptr), nullptr);

    // Ends the renderer session so that both overloads run without a universe; each must return
    // null and log nothing.
    AiEnd();
    EXPECT_EQ(PointsAlgo::convert(points.get(), "single", nullptr), nullptr);
    EXPECT_EQ(PointsAlgo::convert({points.get(), points.get()}, 0, 1, "motion", nullptr), nullptr);
    // Starts the session again, so that the test leaves the renderer running as it found it.
    AiBegin();
    expectMessages({});
}

} // namespace
