// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include "Builders.h"

#include <gtest/gtest.h>

using namespace Tovlin;
using namespace TovlinScene;
using namespace TovlinTest;

namespace
{

/// A quad and a triangle sharing an edge: 5 vertices, 7 face-corners.
MeshPrimitivePtr makeQuadAndTriangle()
{
    // The first four ids make the quad 0-1-2-3 and the last three the triangle 1-4-2, so vertices
    // 1 and 2 are used twice and 7 corners need only 5 points. The tests below build on these
    // totals: uniform arrays hold 2 values and face-varying index lists hold 7, so a change of
    // shape must be carried through to them.
    return make<MeshPrimitive>(ints({4, 3}), ints({0, 1, 2, 3, 1, 4, 2}), "linear", points(5));
}

/// Counts per interpolation: Constant, Uniform, Vertex, Varying, FaceVarying.
struct SizeRow
{
    const char *label;
    PrimitivePtr primitive;
    // Read by position in step with the interpolations array of the test, without a bounds check,
    // so a row must have five entries.
    std::vector<size_t> sizes;
};

// Compared as a whole with the exception text, variable name included, so the indexed variable in
// the test has to be called "uv".
const std::string g_indexedMessage = "Primitive::variableData() can only be used for non-indexed variables. "
                                     "Use Primitive::expandedVariableData() or "
                                     "access Primitive::variables directly. Primitive variable name: 'uv'";

} // namespace

TEST(PrimitiveTest, InterpolationSizes)
{
    // Curve rows follow from the segments of each curve. Bezier curves advance 3 vertices per
    // segment, so {4, 7} has 1 and 2 segments; an open curve has one varying value more than
    // segments, giving 2 + 3 = 5. Closing the curves drops that extra value: {3, 6} again has 1
    // and 2 segments, but 3 varying values. A b-spline advances by 1, so {4, 6} has 1 and 3
    // segments and 2 + 4 = 6 values.
    const SizeRow table[] = {
        {"mesh", makeQuadAndTriangle(), {1, 2, 5, 5, 7}},
        {"empty mesh", make<MeshPrimitive>(), {1, 0, 0, 0, 0}},
        {"linear curves", make<CurvesPrimitive>(ints({2, 3})), {1, 2, 5, 5, 5}},
        {"periodic linear curves",
         make<CurvesPrimitive>(ints({2, 3}), CubicBasisf::linear(), true),
         {1, 2, 5, 5, 5}},
        {"bezier curves", make<CurvesPrimitive>(ints({4, 7}), CubicBasisf::bezier()), {1, 2, 11, 5, 5}},
        {"periodic bezier curves",
         make<CurvesPrimitive>(ints({3, 6}), CubicBasisf::bezier(), true),
         {1, 2, 9, 3, 3}},
        {"b-spline curves", make<CurvesPrimitive>(ints({4, 6}), CubicBasisf::bSpline()), {1, 2, 10, 6, 6}},
        {"periodic catmull-rom curve",
         make<CurvesPrimitive>(ints({5}), CubicBasisf::catmullRom(), true),
         {1, 1, 5, 5, 5}},
        {"points", make<PointsPrimitive>(points(6)), {1, 1, 6, 6, 6}},
        {"counted points", make<PointsPrimitive>(size_t(3)), {1, 1, 3, 3, 3}},
        {"sphere", make<SpherePrimitive>(), {1, 1, 4, 4, 4}},
    };
    // Must keep the column order of SizeRow::sizes, since both are indexed with the same i.
    const PrimitiveVariable::Interpolation interpolations[] = {
        PrimitiveVariable::Constant, PrimitiveVariable::Uniform, PrimitiveVariable::Vertex,
        PrimitiveVariable::Varying, PrimitiveVariable::FaceVarying};
    for (const SizeRow &r : table)
    {
        SCOPED_TRACE(r.label);
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(r.primitive->interpolationSize(interpolations[i]), r.sizes[i])
                << "interpolation " << i + 1;
        }
        // Invalid has no column in the table because its size is 0 whatever the primitive, even
        // where Constant still gives 1, as for the empty mesh.
        EXPECT_EQ(r.primitive->interpolationSize(PrimitiveVariable::Invalid), 0u);
    }
}

TEST(PrimitiveTest, VariableData)
{
    const MeshPrimitivePtr mesh = makeQuadAndTriangle();
    // Two values serve seven corners through the indices, which makes this the variable that
    // variableData() has to refuse.
    mesh->variables["uv"] =
        PrimitiveVariable(PrimitiveVariable::FaceVarying, make<V2fVectorData>(std::vector<Imath::V2f>(2)),
                          ints({0, 1, 1, 0, 0, 1, 1}));
    mesh->variables["empty"] = PrimitiveVariable(PrimitiveVariable::Constant, nullptr);
    // Access through this pointer is const and goes through the base class; the write near the end
    // goes through mesh instead.
    const Primitive *primitive = mesh.get();

    // Comparing pointers shows that the stored object itself is handed out, not a copy. With no
    // interpolation given, any is accepted.
    EXPECT_EQ(primitive->variableData<V3fVectorData>("P"), mesh->variables["P"].data.get());
    EXPECT_EQ(primitive->variableData<V3fVectorData>("P", PrimitiveVariable::Vertex),
              mesh->variables["P"].data.get());
    // Asking for a base class of the stored type is enough for a match.
    EXPECT_EQ(primitive->variableData<V3fVectorDataBase>("P"), mesh->variables["P"].data.get());
    // Vertex and Varying both have 5 values on this mesh, yet the request fails: the interpolation
    // itself has to match, not just the size.
    EXPECT_EQ(primitive->variableData<V3fVectorData>("P", PrimitiveVariable::Varying), nullptr);
    EXPECT_EQ(primitive->variableData<FloatVectorData>("P"), nullptr);
    EXPECT_EQ(primitive->variableData<V3fVectorData>("missing"), nullptr);
    // The variable exists and Data is the most general type to ask for, so the null here comes
    // from the missing data alone.
    EXPECT_EQ(primitive->variableData<Data>("empty"), nullptr);

    // The interpolation test comes before the index test, and the index test before the type test.
    EXPECT_EQ(primitive->variableData<V2fVectorData>("uv", PrimitiveVariable::Vertex), nullptr);
    EXPECT_EQ(exceptionText([&] { primitive->variableData<V2fVectorData>("uv"); }), g_indexedMessage);
    // A wrong type alone gives null, as with "P" above. Here the type is wrong as well, but the
    // indices are noticed first and the call throws.
    EXPECT_EQ(
        exceptionText([&] { primitive->variableData<FloatData>("uv", PrimitiveVariable::FaceVarying); }),
        g_indexedMessage);

    // The non-const access gives the object held by the mesh, so a write through it shows up in
    // later const reads.
    mesh->variableData<V3fVectorData>("P")->writable()[0] = Imath::V3f(9);
    EXPECT_EQ(primitive->variableData<V3fVectorData>("P")->readable()[0], Imath::V3f(9));
}

TEST(PrimitiveTest, ExpandedVariableData)
{
    const MeshPrimitivePtr mesh = makeQuadAndTriangle();
    // Value i of the result is data[indices[i]]: indices {1, 0} over {1, 2} give {2, 1}.
    mesh->variables["s"] = PrimitiveVariable(PrimitiveVariable::Uniform, floats({1, 2}), ints({1, 0}));
    const ConstFloatVectorDataPtr expanded = mesh->expandedVariableData<FloatVectorData>("s");
    // Stops the test here on null, because the next line dereferences the result.
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->readable(), std::vector<float>({2, 1}));
    // Without indices there is nothing to expand, and the stored object is returned as it is.
    EXPECT_EQ(mesh->expandedVariableData<V3fVectorData>("P").get(), mesh->variables["P"].data.get());
    // Unlike variableData(), a mismatch on an indexed variable gives null here instead of an
    // exception, for the type as for the interpolation below.
    EXPECT_EQ(mesh->expandedVariableData<IntVectorData>("s"), nullptr);
    EXPECT_EQ(mesh->expandedVariableData<FloatVectorData>("s", PrimitiveVariable::Vertex), nullptr);
}

TEST(PrimitiveTest, IsPrimitiveVariableValid)
{
    const MeshPrimitivePtr mesh = makeQuadAndTriangle();
    // Sizes are judged against the mesh above: 2 for Uniform, 7 for FaceVarying. Constant data may
    // be a single value or an array of another length than 1, while Uniform needs an array of
    // exactly 2. For indexed data it is the index count that must be 7, and the indices must lie
    // within the values: with 2 values, index 2 is already out of range.
    const struct
    {
        const char *label;
        PrimitiveVariable variable;
        bool valid;
    } table[] = {
        {"vertex positions", mesh->variables["P"], true},
        {"constant single value", PrimitiveVariable(PrimitiveVariable::Constant, make<FloatData>(1.0f)),
         true},
        {"constant array", PrimitiveVariable(PrimitiveVariable::Constant, floats({1, 2, 3})), true},
        {"uniform", PrimitiveVariable(PrimitiveVariable::Uniform, floats({1, 2})), true},
        {"uniform of wrong size", PrimitiveVariable(PrimitiveVariable::Uniform, floats({1, 2, 3})), false},
        {"uniform single value", PrimitiveVariable(PrimitiveVariable::Uniform, make<FloatData>(1.0f)), false},
        {"indexed face-varying",
         PrimitiveVariable(PrimitiveVariable::FaceVarying, floats({1, 2}), ints({0, 1, 1, 0, 0, 1, 1})),
         true},
        {"index out of range",
         PrimitiveVariable(PrimitiveVariable::FaceVarying, floats({1, 2}), ints({0, 1, 2, 0, 0, 1, 1})),
         false},
        {"no data", PrimitiveVariable(PrimitiveVariable::Constant, nullptr), false},
        {"invalid interpolation", PrimitiveVariable(PrimitiveVariable::Invalid, floats({1})), false},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(mesh->isPrimitiveVariableValid(r.variable), r.valid);
    }
}

TEST(PrimitiveTest, CopySharesStorageButNotObjects)
{
    const MeshPrimitivePtr mesh = makeQuadAndTriangle();
    mesh->variables["s"] = PrimitiveVariable(PrimitiveVariable::Uniform, floats({1, 2}), ints({1, 0}));
    // The indexed variable is added before copying so that the copy has both data and indices to
    // duplicate.
    const MeshPrimitivePtr copy = mesh->copy();
    EXPECT_TRUE(copy->isEqualTo(mesh.get()));

    const V3fVectorData *originalP = mesh->variableData<V3fVectorData>("P");
    V3fVectorData *copiedP = copy->variableData<V3fVectorData>("P");
    EXPECT_NE(copiedP, originalP);
    // Different objects, same address of the values: the copy is cheap until one side is written.
    // This has to be checked before the write below, which separates the two.
    EXPECT_EQ(&copiedP->readable(), &originalP->readable());
    EXPECT_NE(copy->variables["s"].indices, mesh->variables["s"].indices);

    // Asking for write access gives the copy its own storage first, so the original keeps its zero
    // at position 0 and the two meshes stop being equal.
    copiedP->writable()[0] = Imath::V3f(5);
    EXPECT_EQ(originalP->readable()[0], Imath::V3f(0));
    EXPECT_FALSE(copy->isEqualTo(mesh.get()));
}
