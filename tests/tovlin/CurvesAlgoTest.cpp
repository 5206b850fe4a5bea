// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/CurvesAlgo.h"

#include "Tovlin/CompoundData.h"

#include "Builders.h"

#include <gtest/gtest.h>

using namespace Tovlin;
using namespace TovlinScene;
using namespace TovlinTest;

namespace
{

// Checks the resampling of primitive variables on curves from one interpolation to another. Most
// tests build curves and a variable, pass both to resamplePrimitiveVariable, which changes the
// variable in place, and then read the values back through an IndexedView. An open curve has one
// Varying value per segment plus one for its end, while a periodic curve has just one per segment
// because its end is its start. The remaining tests cover conversions that keep the data object,
// requests that throw, and cancellation, where the variable must stay as it was.
CurvesPrimitivePtr makeCurves(std::vector<int> vertexCounts, const CubicBasisf &basis, bool periodic = false)
{
    return make<CurvesPrimitive>(ints(std::move(vertexCounts)), basis, periodic);
}

/// `variable` resampled to Varying on `curves`.
PrimitiveVariable toVarying(const CurvesPrimitive *curves, PrimitiveVariable variable)
{
    // The variable is taken by value, so the resampling changes this local copy and the caller's
    // own variable keeps its interpolation and data pointer.
    CurvesAlgo::resamplePrimitiveVariable(curves, variable, PrimitiveVariable::Varying);
    return variable;
}

std::vector<float> floatValues(const PrimitiveVariable &variable)
{
    return PrimitiveVariable::IndexedView<float>::data(variable);
}

} // namespace

TEST(CurvesAlgoTest, VertexToVaryingFloats)
{
    // Varying values follow curve by curve. The open Bezier curves of 4 and 7 vertices have 1 and
    // 2 segments, so they give 2 + 3 = 5 values. The periodic one of 6 vertices has 6 / 3 = 2
    // segments and gives 2. In the last periodic B-spline segment the vertices wrap round: (v3 + 4
    // v0 + v1) / 6 = (12 + 0 + 6) / 6 = 3. With the linear matrix and step 2 the segments start at
    // vertices 0, 2 and 4, and the curve ends at 5.
    const struct
    {
        const char *label;
        CurvesPrimitivePtr curves;
        std::vector<float> vertexValues;
        std::vector<float> varyingValues;
    } table[] = {
        // Bezier segments start and end on their control points: vertices 0, 3, 6 of each curve.
        {"bezier, two curves",
         makeCurves({4, 7}, CubicBasisf::bezier()),
         {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16},
         {0, 3, 10, 13, 16}},
        {"periodic bezier", makeCurves({6}, CubicBasisf::bezier(), true), {0, 1, 2, 3, 4, 5}, {0, 3}},
        // B-spline: (v0 + 4 v1 + v2) / 6 at a segment's start, (v1 + 4 v2 + v3) / 6 at its end.
        {"b-spline", makeCurves({5}, CubicBasisf::bSpline()), {0, 6, 0, 6, 12}, {4, 2, 6}},
        {"periodic b-spline", makeCurves({4}, CubicBasisf::bSpline(), true), {0, 6, 0, 12}, {4, 3, 8, 3}},
        // Catmull-Rom passes through the inner points.
        {"catmull-rom", makeCurves({5}, CubicBasisf::catmullRom()), {9, 1, 2, 3, 9}, {1, 2, 3}},
        {"linear matrix, step 2",
         makeCurves({6}, CubicBasisf(CubicBasisf::linear().matrix, 2)),
         {0, 1, 2, 3, 4, 5},
         {0, 2, 4, 5}},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        const PrimitiveVariable resampled =
            toVarying(r.curves.get(), PrimitiveVariable(PrimitiveVariable::Vertex, floats(r.vertexValues)));
        EXPECT_EQ(resampled.interpolation, PrimitiveVariable::Varying);
        const std::vector<float> values = floatValues(resampled);
        // The sizes must match before the loop, which indexes both vectors by the size of the
        // first.
        ASSERT_EQ(values.size(), r.varyingValues.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            EXPECT_NEAR(values[i], r.varyingValues[i], 1e-5f) << "value " << i;
        }
    }
}

TEST(CurvesAlgoTest, VertexToVaryingKeepsClassAndInterpretation)
{
    const CurvesPrimitivePtr curves = makeCurves({4}, CubicBasisf::bSpline());
    // The interpretation is set to Normal so that the test can see whether it survives in the new
    // data object.
    const V3fVectorDataPtr normals = make<V3fVectorData>(
        std::vector<Imath::V3f>{{0, 0, 0}, {6, 0, 0}, {0, 6, 0}, {0, 0, 6}}, GeometricData::Normal);
    const PrimitiveVariable resampled =
        toVarying(curves.get(), PrimitiveVariable(PrimitiveVariable::Vertex, normals));
    const V3fVectorData *data = runTimeCast<V3fVectorData>(resampled.data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getInterpretation(), GeometricData::Normal);
    ASSERT_EQ(data->readable().size(), 2u);
    // One segment gives two values. Its start is (v0 + 4 v1 + v2) / 6, which is (24, 6, 0) / 6 =
    // (4, 1, 0), and its end is (v1 + 4 v2 + v3) / 6, which is (6, 24, 6) / 6 = (1, 4, 1).
    EXPECT_TRUE(data->readable()[0].equalWithAbsError(Imath::V3f(4, 1, 0), 1e-5f));
    EXPECT_TRUE(data->readable()[1].equalWithAbsError(Imath::V3f(1, 4, 1), 1e-5f));
    EXPECT_EQ(normals->readable()[1], Imath::V3f(6, 0, 0)) << "the original data is untouched";
}

TEST(CurvesAlgoTest, DiscreteValuesTakeTheNearestVertex)
{
    // Five vertices make two B-spline segments and so three Varying values. Ints, strings and
    // bools are not blended: each value is taken whole from the vertex with the largest weight,
    // which is vertex 1, 2 and 3 in turn. Blending the ids would give the same 2, 3, 4 here, so
    // the strings and flags are the cases that tell the two apart.
    const CurvesPrimitivePtr curves = makeCurves({5}, CubicBasisf::bSpline());
    const PrimitiveVariable ids =
        toVarying(curves.get(), PrimitiveVariable(PrimitiveVariable::Vertex, ints({1, 2, 3, 4, 5})));
    EXPECT_EQ(PrimitiveVariable::IndexedView<int>::data(ids), std::vector<int>({2, 3, 4}));

    const StringVectorDataPtr names =
        make<StringVectorData>(std::vector<std::string>{"a", "b", "c", "d", "e"});
    const PrimitiveVariable resampledNames =
        toVarying(curves.get(), PrimitiveVariable(PrimitiveVariable::Vertex, names));
    EXPECT_EQ(PrimitiveVariable::IndexedView<std::string>::data(resampledNames),
              std::vector<std::string>({"b", "c", "d"}));

    const PrimitiveVariable flags =
        toVarying(curves.get(), PrimitiveVariable(PrimitiveVariable::Vertex,
                                                  make<BoolVectorData>(std::vector<bool>{0, 0, 1, 1, 0})));
    // The bools are read straight from the data object, since std::vector<bool> packs its elements
    // and has no ordinary bool references.
    EXPECT_EQ(runTimeCast<BoolVectorData>(flags.data)->readable(), std::vector<bool>({0, 1, 1}));
}

TEST(CurvesAlgoTest, RepetitionAndRelabelling)
{
    // The two curves have 4 + 7 = 11 vertices, 1 + 2 segments and 2 + 3 Varying values; the counts
    // expected below come from these.
    const CurvesPrimitivePtr curves = makeCurves({4, 7}, CubicBasisf::bezier());

    PrimitiveVariable constant(PrimitiveVariable::Constant, make<FloatData>(2.0f));
    CurvesAlgo::resamplePrimitiveVariable(curves.get(), constant, PrimitiveVariable::Vertex);
    EXPECT_EQ(constant.interpolation, PrimitiveVariable::Vertex);
    // The single constant is repeated once per vertex, over both curves.
    EXPECT_EQ(floatValues(constant), std::vector<float>(11, 2.0f));

    PrimitiveVariable uniform(PrimitiveVariable::Uniform, floats({1, 2}));
    CurvesAlgo::resamplePrimitiveVariable(curves.get(), uniform, PrimitiveVariable::Varying);
    // Each curve's uniform value is repeated for its own Varying values: twice for the first curve
    // and three times for the second.
    EXPECT_EQ(floatValues(uniform), std::vector<float>({1, 1, 2, 2, 2}));

    // The source is a single V3f, yet the result is read as an array with one element for each of
    // the two curves.
    PrimitiveVariable constantColour(PrimitiveVariable::Constant, make<V3fData>(Imath::V3f(1, 2, 3)));
    CurvesAlgo::resamplePrimitiveVariable(curves.get(), constantColour, PrimitiveVariable::Uniform);
    EXPECT_EQ(PrimitiveVariable::IndexedView<Imath::V3f>::data(constantColour),
              std::vector<Imath::V3f>(2, Imath::V3f(1, 2, 3)));

    // Varying and FaceVarying hold the same values on curves.
    PrimitiveVariable varying(PrimitiveVariable::Varying, floats({1, 2, 3, 4, 5}));
    // Holding a second reference keeps the first object alive, so a new one could not appear at
    // the same address and pass the pointer comparison below.
    const DataPtr data = varying.data;
    CurvesAlgo::resamplePrimitiveVariable(curves.get(), varying, PrimitiveVariable::FaceVarying);
    EXPECT_EQ(varying.interpolation, PrimitiveVariable::FaceVarying);
    EXPECT_EQ(varying.data, data);
}

TEST(CurvesAlgoTest, LinearCurvesAndSameInterpolationKeepTheirData)
{
    // Open linear curves with step 1 have as many Varying values as vertices: 3 vertices make 2
    // segments and 2 + 1 = 3 values. Each value falls on a vertex, so changing the interpolation
    // label is enough.
    const CurvesPrimitivePtr linear = makeCurves({3}, CubicBasisf::linear());
    PrimitiveVariable vertex(PrimitiveVariable::Vertex, floats({1, 2, 3}));
    const DataPtr data = vertex.data;
    CurvesAlgo::resamplePrimitiveVariable(linear.get(), vertex, PrimitiveVariable::Varying);
    EXPECT_EQ(vertex.interpolation, PrimitiveVariable::Varying);
    EXPECT_EQ(vertex.data, data);

    // The same interpolation leaves even an indexed variable as it is.
    const CurvesPrimitivePtr bezier = makeCurves({4}, CubicBasisf::bezier());
    PrimitiveVariable indexed(PrimitiveVariable::Vertex, floats({1, 2}), ints({0, 1, 1, 0}));
    // Copying the variable keeps pointers to the same data and indices, so the checks below can
    // tell whether either was replaced.
    const PrimitiveVariable before = indexed;
    CurvesAlgo::resamplePrimitiveVariable(bezier.get(), indexed, PrimitiveVariable::Vertex);
    EXPECT_EQ(indexed.data, before.data);
    EXPECT_EQ(indexed.indices, before.indices);
}

TEST(CurvesAlgoTest, IndexedVariablesAreExpandedFirst)
{
    const CurvesPrimitivePtr curves = makeCurves({4}, CubicBasisf::bezier());
    // The indices {1, 0, 0, 0} expand {5, 7} to the vertex values 7, 5, 5, 5. The one Bezier
    // segment then keeps its first and last, 7 and 5. The result is plain data, so the old indices
    // must go: they number vertices, not Varying values.
    const PrimitiveVariable resampled = toVarying(
        curves.get(), PrimitiveVariable(PrimitiveVariable::Vertex, floats({5, 7}), ints({1, 0, 0, 0})));
    EXPECT_EQ(resampled.indices, nullptr);
    EXPECT_EQ(floatValues(resampled), std::vector<float>({7, 5}));
}

TEST(CurvesAlgoTest, UnsupportedRequestsThrowAndLeaveTheVariable)
{
    const CurvesPrimitivePtr curves = makeCurves({4}, CubicBasisf::bezier());
    // One open Bezier curve of 4 vertices needs 4 Vertex values, or 1 Constant value. The rows
    // also fix the order of the checks: empty compound data fails on its count of 0, while
    // compound data with one entry passes the count and fails on its type. For an indexed variable
    // the number of indices is what counts, so four indices into one value get as far as the range
    // check on index 1.
    const struct
    {
        const char *label;
        PrimitiveVariable variable;
        PrimitiveVariable::Interpolation interpolation;
        std::string expected;
    } table[] = {
        {"varying to vertex", PrimitiveVariable(PrimitiveVariable::Varying, floats({1, 2})),
         PrimitiveVariable::Vertex,
         "CurvesAlgo::resamplePrimitiveVariable: cannot resample from Varying to Vertex interpolation."},
        {"vertex to uniform", PrimitiveVariable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4})),
         PrimitiveVariable::Uniform,
         "CurvesAlgo::resamplePrimitiveVariable: cannot resample from Vertex to Uniform interpolation."},
        {"compound data", PrimitiveVariable(PrimitiveVariable::Constant, make<CompoundData>()),
         PrimitiveVariable::Vertex,
         "CurvesAlgo::resamplePrimitiveVariable: the Constant variable holds 0 values, but the curves need "
         "1."},
        {"compound data of one entry",
         PrimitiveVariable(PrimitiveVariable::Constant,
                           make<CompoundData>(CompoundDataMap{{"a", make<FloatData>(1.0f)}})),
         PrimitiveVariable::Vertex,
         "CurvesAlgo::resamplePrimitiveVariable: cannot resample data of type \"CompoundData\"."},
        {"single value per vertex", PrimitiveVariable(PrimitiveVariable::Vertex, make<FloatData>(1.0f)),
         PrimitiveVariable::Varying,
         "CurvesAlgo::resamplePrimitiveVariable: the Vertex variable holds 1 values, but the curves need 4."},
        {"too few vertex values", PrimitiveVariable(PrimitiveVariable::Vertex, floats({1, 2, 3})),
         PrimitiveVariable::Varying,
         "CurvesAlgo::resamplePrimitiveVariable: the Vertex variable holds 3 values, but the curves need 4."},
        {"index outside the data",
         PrimitiveVariable(PrimitiveVariable::Vertex, floats({1}), ints({0, 0, 0, 1})),
         PrimitiveVariable::Varying,
         "PrimitiveVariable : index 1 at position 3 is outside the 1 values of the data."},
        {"no data", PrimitiveVariable(PrimitiveVariable::Vertex, nullptr), PrimitiveVariable::Varying,
         "CurvesAlgo::resamplePrimitiveVariable: the variable has no data."},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        // Each row works on a copy, so the table entry stays as the reference for the checks after
        // the throw.
        PrimitiveVariable variable = r.variable;
        EXPECT_EQ(exceptionText(
                      [&]
                      { CurvesAlgo::resamplePrimitiveVariable(curves.get(), variable, r.interpolation); }),
                  r.expected);
        EXPECT_EQ(variable, r.variable);
        // Equal contents are not enough: the variable must still point to the very same data
        // object, which also covers the row whose data is null.
        EXPECT_EQ(variable.data, r.variable.data);
    }
}

TEST(CurvesAlgoTest, CancellationStopsResampling)
{
    const CurvesPrimitivePtr curves = makeCurves({4}, CubicBasisf::bezier());
    PrimitiveVariable variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4}));
    Canceller canceller;
    // The canceller is set before the call, so the outcome doesn't depend on timing.
    canceller.cancel();
    EXPECT_THROW(
        CurvesAlgo::resamplePrimitiveVariable(curves.get(), variable, PrimitiveVariable::Varying, &canceller),
        Cancelled);
    // The interpolation must change only when the work is complete; otherwise a cancelled call
    // would leave Vertex data labelled as Varying.
    EXPECT_EQ(variable.interpolation, PrimitiveVariable::Vertex);
}
