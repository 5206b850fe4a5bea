// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/CurvesPrimitive.h"

#include "Builders.h"

#include <gtest/gtest.h>

using namespace Tovlin;
using namespace TovlinScene;
using namespace TovlinTest;

// Checks how curves are built from vertex counts, a basis and a periodic flag: the number of
// segments, the inputs that the constructor refuses, the range of the curve index, and copying
// with equality. The constructor accepts only counts that divide into whole segments, so
// numSegments can work from the count, the basis step and the number of coefficients alone. Two
// tables run through the valid and the refused combinations, and the refused ones are compared by
// their full message.
TEST(CurvesPrimitiveTest, NumSegments)
{
    const CubicBasisf linearStep2(CubicBasisf::linear().matrix, 2);
    // An open curve of n vertices has (n - coefficients) / step + 1 segments: 10 Bezier vertices
    // give (10 - 4) / 3 + 1 = 3. A periodic curve has n / step, so 9 give 3. The last row has 2
    // coefficients but step 2, giving (6 - 2) / 2 + 1 = 3, which shows that the step counts as
    // well as the matrix.
    const struct
    {
        const char *label;
        CubicBasisf basis;
        bool periodic;
        int numVertices;
        unsigned segments;
    } table[] = {
        {"linear", CubicBasisf::linear(), false, 5, 4},
        {"periodic linear", CubicBasisf::linear(), true, 5, 5},
        {"bezier", CubicBasisf::bezier(), false, 10, 3},
        {"periodic bezier", CubicBasisf::bezier(), true, 9, 3},
        {"b-spline", CubicBasisf::bSpline(), false, 4, 1},
        {"periodic b-spline", CubicBasisf::bSpline(), true, 4, 4},
        {"catmull-rom", CubicBasisf::catmullRom(), false, 6, 3},
        {"linear matrix, step 2", linearStep2, false, 6, 3},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        const CurvesPrimitivePtr curves = make<CurvesPrimitive>(ints({r.numVertices}), r.basis, r.periodic);
        EXPECT_EQ(curves->numSegments(0), r.segments);
        EXPECT_EQ(curves->numCurves(), 1u);
        EXPECT_EQ(curves->basis(), r.basis);
        EXPECT_EQ(curves->periodic(), r.periodic);
    }
}

TEST(CurvesPrimitiveTest, InvalidVertexCountsThrow)
{
    // An open curve needs at least as many vertices as coefficients, and the rest must be a
    // multiple of the step: 5 Bezier vertices leave 5 - 4 = 1, which 3 doesn't divide. A periodic
    // curve needs a positive multiple of the step, so 4 fails with step 3, and 0 fails even with
    // step 1. A step of 0 and a matrix without coefficients have messages of their own, as no
    // segment could be formed from them.
    const struct
    {
        const char *label;
        IntVectorDataPtr verticesPerCurve;
        CubicBasisf basis;
        bool periodic;
        std::string expected;
    } table[] = {
        {"null counts", nullptr, CubicBasisf::linear(), false, "CurvesPrimitive: verticesPerCurve is null."},
        {"linear curve of one vertex", ints({2, 1}), CubicBasisf::linear(), false,
         "CurvesPrimitive: curve 1 has 1 vertices, which a non-periodic curve of a basis of 2 coefficients "
         "and step 1 "
         "cannot form into whole segments."},
        {"bezier with a partial segment", ints({5}), CubicBasisf::bezier(), false,
         "CurvesPrimitive: curve 0 has 5 vertices, which a non-periodic curve of a basis of 4 coefficients "
         "and step 3 "
         "cannot form into whole segments."},
        {"periodic bezier with a partial segment", ints({4}), CubicBasisf::bezier(), true,
         "CurvesPrimitive: curve 0 has 4 vertices, which a periodic curve of a basis of 4 coefficients and "
         "step 3 "
         "cannot form into whole segments."},
        {"periodic curve without vertices", ints({0}), CubicBasisf::bSpline(), true,
         "CurvesPrimitive: curve 0 has 0 vertices, which a periodic curve of a basis of 4 coefficients and "
         "step 1 "
         "cannot form into whole segments."},
        {"negative count", ints({-3}), CubicBasisf::linear(), false,
         "CurvesPrimitive: curve 0 has -3 vertices, which a non-periodic curve of a basis of 2 coefficients "
         "and step "
         "1 cannot form into whole segments."},
        {"step 0", ints({4}), CubicBasisf(CubicBasisf::bezier().matrix, 0), false,
         "CurvesPrimitive: the basis has a step of 0."},
        {"all-zero basis", ints({4}), CubicBasisf(Imath::M44f(0.0f), 1), false,
         "CurvesPrimitive: the basis has no non-zero coefficient."},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        // The object is a temporary that exists only to run the constructor, which should throw
        // before it is complete.
        EXPECT_EQ(exceptionText([&] { CurvesPrimitive(r.verticesPerCurve, r.basis, r.periodic); }),
                  r.expected);
    }
}

TEST(CurvesPrimitiveTest, CurveIndexOutOfRangeThrows)
{
    // With the default basis and periodic flag each curve of two vertices is valid; the valid
    // indices are 0 and 1, so 2 is the first one outside.
    const CurvesPrimitivePtr curves = make<CurvesPrimitive>(ints({2, 2}));
    EXPECT_EQ(exceptionText([&] { curves->numSegments(2); }),
              "CurvesPrimitive::numSegments: curve index 2 is out of range (2 curves).");
}

TEST(CurvesPrimitiveTest, CopyAndEquality)
{
    const CurvesPrimitivePtr curves =
        make<CurvesPrimitive>(ints({4}), CubicBasisf::bezier(), false, points(4));
    const CurvesPrimitivePtr copy = curves->copy();
    EXPECT_TRUE(copy->isEqualTo(curves.get()));
    EXPECT_EQ(copy->variables.at("P").interpolation, PrimitiveVariable::Vertex);
    // Four vertices suit both open bases, so only the basis differs here.
    EXPECT_FALSE(
        make<CurvesPrimitive>(ints({4}), CubicBasisf::bSpline(), false, points(4))->isEqualTo(curves.get()));
    // A periodic Bezier curve can't have 4 vertices, since 4 is not a multiple of 3, so the count
    // changes to 3 along with the flag.
    EXPECT_FALSE(
        make<CurvesPrimitive>(ints({3}), CubicBasisf::bezier(), true, points(4))->isEqualTo(curves.get()));
}
