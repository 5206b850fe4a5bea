// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/CurvesAlgo.h"
#include "TovlinArnold/NodeAlgo.h"

#include "Fixtures.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/CurvesAlgo.h"
#include "TovlinScene/CurvesPrimitive.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace TovlinArnoldTest;
using Tovlin::CubicBasisf;
using TovlinScene::CurvesPrimitive;
using TovlinScene::CurvesPrimitivePtr;
using TovlinScene::PrimitiveVariable;

namespace
{

const Tovlin::MessageHandler::Level g_warning = Tovlin::Msg::Warning;

// Curves of the given vertex counts whose points lie along x, `offset` apart in z.
CurvesPrimitivePtr makeCurves(const std::vector<int> &verticesPerCurve, const CubicBasisf &basis,
                              float offset = 0.0f)
{
    // The position data must hold one point per vertex of all the curves together: counts of 4 and
    // 7 need 11 points.
    int numVertices = 0;
    for (int count : verticesPerCurve)
    {
        numVertices += count;
    }
    std::vector<Imath::V3f> p;
    for (int i = 0; i < numVertices; ++i)
    {
        // x runs on from one curve to the next, so no two points of a sample coincide and a
        // misplaced point shows. The offset in z tells one motion sample from another.
        p.emplace_back(float(i), 0.0f, offset);
    }
    return new CurvesPrimitive(new Tovlin::IntVectorData(verticesPerCurve), basis, false,
                               new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
}

// Two linear curves: five vertices.
CurvesPrimitivePtr makeLinearCurves()
{
    return makeCurves({3, 2}, CubicBasisf::linear());
}

// Two bezier curves of one and two segments: eleven vertices, five segment ends.
CurvesPrimitivePtr makeBezierCurves(float offset = 0.0f)
{
    return makeCurves({4, 7}, CubicBasisf::bezier(), offset);
}

// Bezier curves pass through the ends of their segments: these are the bezier widths at the five segment
// ends.
const std::vector<float> g_bezierWidths = {1, 2, 3, 4, 10, 20, 30, 40, 50, 60, 70};
// A bezier segment starts every three vertices. The first curve has its ends at indices 0 and 3
// (1, 4), the second at 4, 7 and 10 (10, 40, 70).
const std::vector<float> g_bezierSegmentEndWidths = {1, 4, 10, 40, 70};

// All normals of one call are equal. Passing a different z for each motion sample is what lets a
// test tell their keys apart.
Tovlin::V3fVectorDataPtr normalValues(size_t count, float z = 1.0f)
{
    return new Tovlin::V3fVectorData(std::vector<Imath::V3f>(count, Imath::V3f(0, 1, z)),
                                     Tovlin::GeometricData::Normal);
}

// The fixed node name lets a test find the node with AiNodeLookUpByName() when the conversion
// throws and returns no pointer.
AtNode *convert(const CurvesPrimitive *curves)
{
    return TovlinArnold::NodeAlgo::convert(curves, "curves", nullptr);
}

// The shutter runs from 0.25 to 0.75 because a node whose motion times were never written reads 0
// and 1, so the tests can tell whether the converter got as far as setting them.
AtNode *convert(const std::vector<CurvesPrimitivePtr> &samples)
{
    return TovlinArnold::NodeAlgo::convert(objectsOf(samples), 0.25f, 0.75f, "curves", nullptr);
}

// Checks the mode and the array together, because the converter writes them in separate steps and
// one can be set without the other.
void expectNoOrientations(const AtNode *node)
{
    EXPECT_EQ(stringParameter(node, "mode"), "ribbon");
    EXPECT_EQ(AiArrayGetNumElements(array(node, "orientations")), 0u);
}

// Every test also checks that the renderer reported no error: nothing the converter set was refused.
std::string unresampledWarning(const std::string &name)
{
    return "Variable \"" + name +
           "\" cannot be resampled (its data does not fit its Vertex interpolation) - "
           "ignoring it.";
}

// The name is both the key the variable is stored under and the name quoted in the expected
// warning.
struct UnresampledCase
{
    const char *label;
    std::string name;
    PrimitiveVariable variable;
};

using CurvesAlgoTest = NoRendererErrorTest;

// With a linear basis, Vertex data already has one value per vertex that the renderer varies along
// the curve, so "Cs" keeps its five values and becomes a varying user parameter.
TEST_F(CurvesAlgoTest, LinearCurvesKeepTheirVertexVariables)
{
    const CurvesPrimitivePtr curves = makeLinearCurves();
    curves->variables["Cs"] = variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5}));
    const AtNode *node = convert(curves.get());

    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "curves");
    EXPECT_STREQ(AiNodeGetName(node), "curves");
    EXPECT_EQ(AiArrayGetType(array(node, "num_points")), AI_TYPE_INT);
    EXPECT_EQ(keyValues<int>(node, "num_points"), std::vector<int>({3, 2}));
    EXPECT_EQ(stringParameter(node, "basis"), "linear");
    EXPECT_EQ(keyValues<Imath::V3f>(node, "points"), dataValues<Imath::V3f>(curves->variables["P"].data));
    // Curves with neither "width" nor "radius" get a single radius of 0.5 for all their vertices.
    EXPECT_EQ(keyValues<float>(node, "radius"), std::vector<float>({0.5f}));
    EXPECT_EQ(AiUserParamGetCategory(AiNodeLookUpUserParameter(node, AtString("Cs"))), AI_USERDEF_VARYING);
    EXPECT_EQ(keyValues<float>(node, "Cs"), std::vector<float>({1, 2, 3, 4, 5}));
    EXPECT_EQ(userParameterNames(node), std::vector<std::string>({"Cs"}));
    expectNoOrientations(node);
    expectMessages({});
}

// Each interpolation takes its own route here: Vertex floats shrink from eleven values to one per
// segment end, Uniform values stay one per curve, and "N" keeps one value per control point.
TEST_F(CurvesAlgoTest, CubicCurvesResampleVertexVariablesToVarying)
{
    const CurvesPrimitivePtr curves = makeBezierCurves();
    curves->variables["width"] = variable(PrimitiveVariable::Vertex, floats(g_bezierWidths));
    curves->variables["Cs"] = variable(PrimitiveVariable::Vertex, floats(g_bezierWidths));
    curves->variables["stripe"] = variable(PrimitiveVariable::Uniform, floats({7, 8}));
    curves->variables["N"] = variable(PrimitiveVariable::Vertex, normalValues(11));
    const AtNode *node = convert(curves.get());

    EXPECT_EQ(stringParameter(node, "basis"), "bezier");
    // Widths are diameters, so the resampled 1, 4, 10, 40, 70 are halved on their way to the
    // radii.
    EXPECT_EQ(keyValues<float>(node, "radius"), std::vector<float>({0.5f, 2, 5, 20, 35}));
    EXPECT_EQ(keyValues<float>(node, "Cs"), g_bezierSegmentEndWidths);
    EXPECT_EQ(keyValues<float>(node, "stripe"), std::vector<float>({7, 8}));
    // "width" and "N" feed the node's own parameters and must not appear a second time as user
    // parameters.
    EXPECT_EQ(userParameterNames(node), std::vector<std::string>({"Cs", "stripe"}));
    // "N" is never resampled.
    EXPECT_EQ(stringParameter(node, "mode"), "oriented");
    EXPECT_EQ(keyValues<Imath::V3f>(node, "orientations"), normalValues(11)->readable());
    // The caller's curves are left as they were.
    EXPECT_EQ(curves->variables["width"].interpolation, PrimitiveVariable::Vertex);
    EXPECT_EQ(dataValues<float>(curves->variables["width"].data), g_bezierWidths);
    expectMessages({});
}

// A Vertex variable of non-linear curves that the resampler cannot take is left out with a warning and the
// rest converts (it once made the whole conversion throw).
TEST_F(CurvesAlgoTest, CurvesVertexVariableThatCannotBeResampledIsLeftOut)
{
    // Every case is set on one curve of four vertices. In the index case the number of indices is
    // right, but index 2 lies outside the two values, so a check of the count alone would not
    // catch it.
    const std::vector<UnresampledCase> cases = {
        {"too few values", "bad", variable(PrimitiveVariable::Vertex, floats({1, 2, 3}))},
        {"a single value", "bad", variable(PrimitiveVariable::Vertex, new Tovlin::FloatData(1))},
        {"data the resampler does not take", "bad",
         variable(PrimitiveVariable::Vertex, new Tovlin::CompoundData)},
        {"an index outside its values", "bad",
         variable(PrimitiveVariable::Vertex, floats({1, 2}), {{0, 1, 2, 1}})},
        {"widths of the wrong count", "width", variable(PrimitiveVariable::Vertex, floats({2, 4}))},
    };
    for (const UnresampledCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Messages pile up over the whole test, so each case remembers where its own begin.
        const size_t first = messages().size();
        const CurvesPrimitivePtr curves = makeCurves({4}, CubicBasisf::bezier());
        // A sound variable next to the refused one shows that the others still convert: 1, 2, 3, 4
        // becomes 1, 4 at the ends of the single segment.
        curves->variables["Cs"] = variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4}));
        curves->variables[c.name] = c.variable;

        const AtNode *node = convert(curves.get());

        ASSERT_NE(node, nullptr);
        EXPECT_EQ(keyValues<float>(node, "Cs"), std::vector<float>({1, 4}));
        EXPECT_EQ(userParameterNames(node), std::vector<std::string>({"Cs"}));
        // Widths that are refused leave the same 0.5 as curves without widths, so the last case
        // expects the same radius as the others.
        EXPECT_EQ(keyValues<float>(node, "radius"), std::vector<float>({0.5f}));
        EXPECT_EQ(AiArrayGetNumElements(array(node, "points")), 4u);
        expectMessagesSince(first, {{g_warning, "CurvesAlgo", unresampledWarning(c.name)}});
    }
}

TEST_F(CurvesAlgoTest, ArraysTheRendererCannotAllocateThrow)
{
    // The test depends on a memory limit making the renderer's allocation fail and on that failure
    // being reported back to the converter.
    if (!g_memoryLimitsWork)
    {
        GTEST_SKIP() << "a sanitizer's allocator does not report failed allocations to the caller";
    }
    // Shared arrays would read the host's storage and need no large allocation of their own, so
    // sharing is off to force the copies that are to fail.
    const ArraySharingScope copying(false);
    // 2 << 20 is 2097152 elements. At 12 bytes for each position, one key of the long curve needs
    // about 25 MB.
    constexpr size_t big = 2 << 20;
    const CurvesPrimitivePtr longCurve = new CurvesPrimitive(ints({int(big)}), CubicBasisf::linear(), false,
                                                             zeros<Tovlin::V3fVectorData>(big));
    const CurvesPrimitivePtr uvs = makeLinearCurves();
    // One uv value with 4194304 zero indices: the host's value data stays tiny, while the array to
    // be allocated has one element per index, about 33 MB at 8 bytes each.
    uvs->variables["uv"] =
        PrimitiveVariable(PrimitiveVariable::Uniform, uvValues(1), zeros<Tovlin::IntVectorData>(2 * big));
    checkAllocationCases({
        {"positions", [&] { convert(longCurve.get()); }, allocationError("points", big)},
        {"uvs", [&] { convert(uvs.get()); }, allocationError("uvs", 2 * big)},
        {"positions of motion samples",
         [&] {
             // The same curve given twice makes two keys of the same length, which the expected
             // error reports as its last number.
             convert({longCurve, longCurve});
         },
         allocationError("points", big, 2)},
    });
}

// The expected number of radii shows which resampling took place: one per vertex for the linear
// basis, otherwise one more than the number of segments.
struct BasisCase
{
    const char *label;
    CubicBasisf basis;
    std::vector<int> verticesPerCurve;
    const char *expectedBasis;
    size_t expectedRadii;
};

TEST_F(CurvesAlgoTest, BasisIsNamedOnlyWhenItEqualsAStandardOne)
{
    // These two pair a standard matrix with a foreign step, to show that both must match before a
    // basis counts as that standard one. With step 1, five vertices give the bezier matrix two
    // segments, from vertices 0 to 3 and 1 to 4, hence three radii.
    const CubicBasisf linearStepThree(CubicBasisf::linear().matrix, 3);
    const CubicBasisf bezierStepOne(CubicBasisf::bezier().matrix, 1);
    // The renderer's default, "bezier", stays when the basis is none of the four.
    const std::vector<BasisCase> cases = {
        {"bezier", CubicBasisf::bezier(), {4}, "bezier", 2},
        {"b-spline", CubicBasisf::bSpline(), {4}, "b-spline", 2},
        {"catmull-rom", CubicBasisf::catmullRom(), {4}, "catmull-rom", 2},
        {"linear", CubicBasisf::linear(), {4}, "linear", 4},
        {"the bezier matrix with step 1", bezierStepOne, {5}, "bezier", 3},
        {"the linear matrix with step 3", linearStepThree, {5}, "bezier", 3},
    };
    for (const BasisCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const CurvesPrimitivePtr curves = makeCurves(c.verticesPerCurve, c.basis);
        // The width count is taken from the first curve alone, so a case may hold only one curve.
        curves->variables["width"] =
            variable(PrimitiveVariable::Vertex, floats(std::vector<float>(c.verticesPerCurve[0], 2.0f)));
        const AtNode *node = convert(curves.get());

        EXPECT_EQ(stringParameter(node, "basis"), c.expectedBasis);
        EXPECT_EQ(AiArrayGetNumElements(array(node, "radius")), c.expectedRadii);
    }
    expectMessages({});
}

// An empty expectedUVs stands for uvs that were refused, in which case messages holds the warning
// that explains why.
struct UVCase
{
    const char *label;
    PrimitiveVariable uv;
    std::vector<Imath::V2f> expectedUVs;
    std::vector<ExpectedMessage> messages;
};

TEST_F(CurvesAlgoTest, UVsAreLookedUpThroughTheirIndices)
{
    const std::vector<Imath::V2f> values = uvValues(3)->readable();
    // The uvs are Uniform, one for each of the two curves. Indices {2, 0} must give the third
    // value and then the first. With three values the valid indices are 0 to 2, so 3 tests the
    // upper bound just past the end and -1 the lower one.
    const std::vector<UVCase> cases = {
        {"Uniform without indices",
         variable(PrimitiveVariable::Uniform, uvValues(2)),
         uvValues(2)->readable(),
         {}},
        {"indexed",
         variable(PrimitiveVariable::Uniform, uvValues(3), std::vector<int>{2, 0}),
         {values[2], values[0]},
         {}},
        {"an index outside the values",
         variable(PrimitiveVariable::Uniform, uvValues(3), std::vector<int>{3, 0}),
         {},
         {{g_warning, "CurvesAlgo", "Variable \"uv\" has indices outside its values - not generating uvs."}}},
        {"a negative index",
         variable(PrimitiveVariable::Uniform, uvValues(3), std::vector<int>{0, -1}),
         {},
         {{g_warning, "CurvesAlgo", "Variable \"uv\" has indices outside its values - not generating uvs."}}},
        {"FloatVectorData",
         variable(PrimitiveVariable::Uniform, floats({1, 2})),
         {},
         {{g_warning, "CurvesAlgo",
           "Variable \"uv\" has unsupported type \"FloatVectorData\" (expected V2fVectorData)."}}},
        {"no data",
         PrimitiveVariable(PrimitiveVariable::Uniform, nullptr),
         {},
         {{g_warning, "CurvesAlgo", "Variable \"uv\" has no data - not generating uvs."}}},
    };
    for (const UVCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const size_t first = messages().size();
        const CurvesPrimitivePtr curves = makeLinearCurves();
        curves->variables["uv"] = c.uv;
        const AtNode *node = convert(curves.get());

        EXPECT_EQ(keyValues<Imath::V2f>(node, "uvs"), c.expectedUVs);
        // "uv" must not turn up as a user parameter, not even when it could not be used for the
        // uvs.
        EXPECT_TRUE(userParameterNames(node).empty());
        // Refused uvs cost the node nothing else: all five points are still written.
        EXPECT_EQ(AiArrayGetNumElements(array(node, "points")), 5u);
        expectMessagesSince(first, c.messages);
    }
}

// The variable and whether it should orient the curves. When it should not, the node must stay an
// unoriented ribbon, with or without a warning.
struct OrientationCase
{
    const char *label;
    PrimitiveVariable n;
    bool oriented;
    std::vector<ExpectedMessage> messages;
};

TEST_F(CurvesAlgoTest, OrientationsComeFromAVertexN)
{
    // Linear curves have as many Varying values as Vertex ones, five here, so the interpolation
    // alone decides the second case. A wrong interpolation or type is passed over silently, and
    // only a variable without data warns.
    const std::vector<OrientationCase> cases = {
        {"Vertex", variable(PrimitiveVariable::Vertex, normalValues(5)), true, {}},
        {"Varying", variable(PrimitiveVariable::Varying, normalValues(5)), false, {}},
        {"Vertex FloatVectorData", variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5})), false, {}},
        {"no data",
         PrimitiveVariable(PrimitiveVariable::Vertex, nullptr),
         false,
         {{g_warning, "CurvesAlgo", "Variable \"N\" has no data - not setting orientations."}}},
    };
    for (const OrientationCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const size_t first = messages().size();
        const CurvesPrimitivePtr curves = makeLinearCurves();
        curves->variables["N"] = c.n;
        const AtNode *node = convert(curves.get());

        if (c.oriented)
        {
            EXPECT_EQ(stringParameter(node, "mode"), "oriented");
            EXPECT_EQ(keyValues<Imath::V3f>(node, "orientations"), dataValues<Imath::V3f>(c.n.data));
        }
        else
        {
            expectNoOrientations(node);
        }
        // An "N" that sets no orientations is dropped and does not fall back to being a user
        // parameter.
        EXPECT_TRUE(userParameterNames(node).empty());
        expectMessagesSince(first, c.messages);
    }
}

// For still curves "N" is dealt with last, so an exception over its indices leaves a node behind
// with everything else already on it.
TEST_F(CurvesAlgoTest, IndexedNThrowsAfterEverythingElseIsWritten)
{
    const CurvesPrimitivePtr curves = makeBezierCurves();
    curves->variables["width"] = variable(PrimitiveVariable::Vertex, floats(g_bezierWidths));
    curves->variables["uv"] = variable(PrimitiveVariable::Uniform, uvValues(2));
    curves->variables["Cs"] = variable(PrimitiveVariable::Uniform, floats({1, 2}));
    // Eleven zeros into a single normal are valid indices with the right count, so it is the
    // presence of indices that throws, not their values.
    curves->variables["N"] = variable(PrimitiveVariable::Vertex, normalValues(1), std::vector<int>(11, 0));

    EXPECT_EQ(thrownMessage([&] { convert(curves.get()); }), indexedVariableError("N"));
    // convert() threw and returned nothing, so the node is looked up by its name in the default
    // universe.
    const AtNode *node = AiNodeLookUpByName(nullptr, AtString("curves"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(keyValues<int>(node, "num_points"), std::vector<int>({4, 7}));
    EXPECT_EQ(AiArrayGetNumElements(array(node, "uvs")), 2u);
    EXPECT_EQ(userParameterNames(node), std::vector<std::string>({"Cs"}));
    EXPECT_EQ(AiArrayGetNumElements(array(node, "points")), 11u);
    EXPECT_EQ(AiArrayGetNumElements(array(node, "radius")), 5u);
    // The mode is still "ribbon", which shows that the indices are checked before the mode is set.
    expectNoOrientations(node);
}

// Bezier samples moving along z, each with a Vertex width and, where `withNormals` says so, a Vertex "N".
std::vector<CurvesPrimitivePtr> makeMotionSamples(const std::vector<bool> &withNormals)
{
    // Sample i has its points and its normals at z = i, so each key can be traced to its sample.
    // The widths are the same in all samples.
    std::vector<CurvesPrimitivePtr> samples;
    for (size_t i = 0; i < withNormals.size(); ++i)
    {
        CurvesPrimitivePtr sample = makeBezierCurves(float(i));
        sample->variables["width"] = variable(PrimitiveVariable::Vertex, floats(g_bezierWidths));
        if (withNormals[i])
        {
            sample->variables["N"] = variable(PrimitiveVariable::Vertex, normalValues(11, float(i)));
        }
        samples.push_back(sample);
    }
    return samples;
}

TEST_F(CurvesAlgoTest, MotionSamplesKeyPointsRadiiAndOrientations)
{
    // One sample passed as a vector still goes through the motion overload and must give
    // single-key arrays and motion times, just as three samples give three keys.
    for (size_t numSamples : {1, 3})
    {
        SCOPED_TRACE(numSamples);
        const std::vector<CurvesPrimitivePtr> samples =
            makeMotionSamples(std::vector<bool>(numSamples, true));
        const AtNode *node = convert(samples);

        EXPECT_EQ(AiArrayGetNumKeys(array(node, "points")), numSamples);
        EXPECT_EQ(AiArrayGetNumKeys(array(node, "radius")), numSamples);
        EXPECT_EQ(AiArrayGetNumKeys(array(node, "orientations")), numSamples);
        EXPECT_EQ(stringParameter(node, "mode"), "oriented");
        for (uint8_t key = 0; key < numSamples; ++key)
        {
            SCOPED_TRACE(int(key));
            EXPECT_EQ(keyValues<Imath::V3f>(node, "points", key),
                      dataValues<Imath::V3f>(samples[key]->variables["P"].data));
            // The widths do not change between samples, so every key holds the same resampled and
            // halved radii.
            EXPECT_EQ(keyValues<float>(node, "radius", key), std::vector<float>({0.5f, 2, 5, 20, 35}));
            EXPECT_EQ(keyValues<Imath::V3f>(node, "orientations", key),
                      dataValues<Imath::V3f>(samples[key]->variables["N"].data));
        }
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.25f);
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.75f);
    }
    expectMessages({});
}

// The gap is in the middle sample, so looking at the first or the last alone would not find it.
// One sample without "N" drops the orientations of all of them, while points and motion times are
// written as usual.
TEST_F(CurvesAlgoTest, MotionOrientationsNeedNInEverySample)
{
    const AtNode *node = convert(makeMotionSamples({true, false, true}));

    expectNoOrientations(node);
    EXPECT_EQ(AiArrayGetNumKeys(array(node, "points")), 3u);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.25f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.75f);
    expectMessages({{g_warning, "CurvesAlgo::convert",
                     "Missing sample for primitive variable \"N\" - not setting orientations."}});
}

// Unlike the conversion of a single primitive, the motion one checks "N" before it makes the node,
// so the exception leaves nothing behind to look up.
TEST_F(CurvesAlgoTest, MotionIndexedNThrowsBeforeTheNodeIsMade)
{
    const std::vector<CurvesPrimitivePtr> samples = makeMotionSamples({true, true});
    // Only the second sample is indexed, which shows that the check goes beyond the first.
    samples[1]->variables["N"].indices = ints(std::vector<int>(11, 0));

    EXPECT_EQ(thrownMessage([&] { convert(samples); }), indexedVariableError("N"));
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("curves")), nullptr);
}

// Eleven normals against ten cannot share one keyed array. The state left on the node shows the
// order of the steps: the mode is set first, then the orientations are built, and the motion times
// come last.
TEST_F(CurvesAlgoTest, MotionNormalsOfDifferentCountsThrowAfterTheMode)
{
    const std::vector<CurvesPrimitivePtr> samples = makeMotionSamples({true, true});
    samples[1]->variables["N"] = variable(PrimitiveVariable::Vertex, normalValues(10));

    EXPECT_EQ(thrownMessage([&] { convert(samples); }),
              "ParameterAlgo::dataToArray() : Mismatched sample lengths.");
    const AtNode *node = AiNodeLookUpByName(nullptr, AtString("curves"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(stringParameter(node, "mode"), "oriented");
    EXPECT_EQ(AiArrayGetNumElements(array(node, "orientations")), 0u);
    // 0 and 1 are not the 0.25 and 0.75 passed in, so the exception came before the motion times
    // were written.
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.0f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 1.0f);
}

} // namespace

// Radii resampled as they are written
// ===================================

namespace
{

// The curves come without widths or radii; the test adds those to copies of them.
struct ResampledRadiusCase
{
    const char *label;
    CurvesPrimitivePtr curves;
};

// A quadratic bezier basis: three coefficients, step 2.
CubicBasisf quadraticBasis()
{
    // The rows weigh the cubic, square, linear and constant terms. The first row is zero, so there
    // is no cubic term, and the last column is zero, so a fourth point would have no weight. At t
    // = 0 the weights are (1, 0, 0, 0) and at t = 1 (0, 0, 1, 0), so a segment runs from its first
    // point to its third.
    return CubicBasisf(Imath::M44f(0, 0, 0, 0, 1, -2, 1, 0, -2, 2, 0, 0, 1, 0, 0, 0), 2);
}

// Values with rounding in every weighted sum.
Tovlin::FloatVectorDataPtr unevenValues(size_t count, size_t seed)
{
    std::vector<float> values;
    for (size_t i = 0; i < count; ++i)
    {
        // The remainder applies to the whole square, so the factor runs through 0, 1, 4, 2, 2, 4,
        // 1 for seed 0, giving 0.37, 0.483, 0.822 and so on. Seed 3 starts at 9 % 7 = 2, which is
        // 0.596.
        values.push_back(0.37f + 0.113f * float((i + seed) * (i + seed) % 7));
    }
    return floats(values);
}

// Vertex widths and radii of curves of a basis other than linear are resampled to Varying as the radii are
// written: the values are those of the object model's own resampling, bit for bit (halved for widths), for
// every standard basis, a basis of three coefficients, periodic curves, and each motion sample.
TEST_F(CurvesAlgoTest, ResampledRadiiAreThoseOfTheObjectModelsResampling)
{
    // Several curves of different lengths in each case make an error in the offset from one curve
    // to the next show up. The periodic case borrows its points from open curves because
    // makeCurves() builds no periodic ones.
    const std::vector<ResampledRadiusCase> cases = {
        {"bezier", makeCurves({4, 7, 10}, CubicBasisf::bezier())},
        {"b-spline", makeCurves({4, 6}, CubicBasisf::bSpline())},
        {"catmull-rom", makeCurves({5, 4}, CubicBasisf::catmullRom())},
        {"three coefficients", makeCurves({3, 5}, quadraticBasis())},
        {"periodic b-spline",
         new CurvesPrimitive(
             ints({6, 4}), CubicBasisf::bSpline(), true,
             makeCurves({6, 4}, CubicBasisf::bSpline())->variableData<Tovlin::V3fVectorData>("P")->copy())},
    };
    for (const ResampledRadiusCase &c : cases)
    {
        for (const char *name : {"width", "radius"})
        {
            SCOPED_TRACE(std::string(c.label) + ", " + name);
            const size_t numVertices = c.curves->interpolationSize(PrimitiveVariable::Vertex);
            // Fresh copies for each name keep the "width" of the first pass from still being there
            // when "radius" is tested.
            const CurvesPrimitivePtr first = c.curves->copy();
            const CurvesPrimitivePtr second = c.curves->copy();
            first->variables[name] = variable(PrimitiveVariable::Vertex, unevenValues(numVertices, 0));
            // Different seeds give the two samples different values, so swapped or repeated keys
            // would be noticed.
            second->variables[name] = variable(PrimitiveVariable::Vertex, unevenValues(numVertices, 3));

            std::vector<float> expected;
            for (const CurvesPrimitivePtr &sample : {first, second})
            {
                // The resampling changes the variable it is given, so it works on a copy and the
                // sample goes to the converter with its Vertex interpolation intact.
                PrimitiveVariable resampled = sample->variables[name];
                TovlinScene::CurvesAlgo::resamplePrimitiveVariable(sample.get(), resampled,
                                                                   PrimitiveVariable::Varying, nullptr);
                for (float value : dataValues<float>(resampled.data))
                {
                    expected.push_back(std::string(name) == "width" ? value * 0.5f : value);
                }
            }
            // Both samples have the same topology and so yield equally many values: the first half
            // belongs to the first sample, and the whole is both keys in order.
            const size_t half = expected.size() / 2;

            const std::string nodeName = std::string(c.label) + "/" + name;
            // Whole vectors are compared with exact equality, not within a tolerance, so a
            // different order of additions in the weighted sums could already fail here.
            EXPECT_EQ(
                keyValues<float>(TovlinArnold::NodeAlgo::convert(first.get(), nodeName, nullptr), "radius"),
                std::vector<float>(expected.begin(), expected.begin() + half));
            const AtNode *moving = TovlinArnold::NodeAlgo::convert({first.get(), second.get()}, 0, 1,
                                                                   nodeName + "/moving", nullptr);
            EXPECT_EQ(arrayFloats(array(moving, "radius")), expected);
        }
    }
    expectMessages({});
}

// Positions, vertex counts, uvs and orientations are handed over and keep their values whether the host
// destroys its curves or changes their data through writable().
TEST_F(CurvesAlgoTest, HandedOverArraysKeepTheirValuesWhateverTheHostDoes)
{
    const ArraySharingScope sharing(true);
    // The vertex counts are not a primitive variable, so they are added to the list by hand. The
    // const_cast is there because the accessor returns const data while the list holds mutable
    // pointers.
    const auto dataOf = [](const CurvesPrimitive *curves)
    {
        std::vector<Tovlin::Data *> data = variableData(curves);
        data.push_back(const_cast<Tovlin::IntVectorData *>(curves->verticesPerCurve()));
        return data;
    };
    // One sample goes through the conversion of a single primitive and two through the motion one,
    // so both have to hand over their arrays.
    for (const size_t sampleCount : {1, 2})
    {
        for (const HostAction action : {HostAction::Destroy, HostAction::Change})
        {
            SCOPED_TRACE(std::to_string(sampleCount) + " samples, action " + std::to_string(int(action)));
            std::vector<CurvesPrimitivePtr> samples;
            for (size_t sample = 0; sample < sampleCount; ++sample)
            {
                samples.push_back(makeBezierCurves(float(sample)));
                // The widths make the node carry radii as well, but those are resampled and halved
                // into values of their own, so no shared storage is expected for them.
                samples.back()->variables["width"] =
                    variable(PrimitiveVariable::Vertex, floats(g_bezierWidths));
                samples.back()->variables["uv"] = variable(PrimitiveVariable::Uniform, uvValues(2));
                samples.back()->variables["N"] = variable(PrimitiveVariable::Vertex, normalValues(11));
            }
            const AtNode *node = sampleCount == 1 ? convert(samples.front().get()) : convert(samples);
            const TovlinScene::PrimitiveVariableMap &variables = samples.front()->variables;
            // The vertex counts and uvs have no motion keys and are taken from the first sample
            // alone.
            EXPECT_TRUE(readsStorageOf(array(node, "num_points"), samples.front()->verticesPerCurve()));
            EXPECT_TRUE(readsStorageOf(array(node, "uvs"), variables.at("uv").data.get()));
            for (size_t key = 0; key < sampleCount; ++key)
            {
                const auto k = static_cast<uint8_t>(key);
                // Each key must read the storage of its own sample, not a joint copy of all the
                // samples.
                EXPECT_TRUE(
                    readsStorageOf(array(node, "points"), samples[key]->variables["P"].data.get(), k));
                EXPECT_TRUE(
                    readsStorageOf(array(node, "orientations"), samples[key]->variables["N"].data.get(), k));
            }
            // This has to come last: it carries out the host's action on the samples, and the
            // checks above still need their data as it was converted.
            expectArraysOutlive(action, node, samples, dataOf);
        }
    }
    expectMessages({});
}

} // namespace
