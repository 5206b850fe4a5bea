// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/CubicBasis.h"

#include <gtest/gtest.h>

#include <cmath>

using Tovlin::CubicBasisf;

namespace
{

// Checks cubic bases: their matrices, the number of control points they use, exact equality, and
// the weights and points they evaluate to. A table of rows holds the expected form of each
// standard basis, and the later tests build small matrices by hand to reach the edge cases. In a
// matrix, row i belongs to the power 3 - i of t and column j to control point j, so the linear
// rows {-1, 1} and {1, 0} give the weights 1 - t and t.
struct BasisRow
{
    const char *label;
    const CubicBasisf &basis;
    unsigned step;
    float rows[4][4];
    unsigned numCoefficients;
};

} // namespace

TEST(CubicBasisTest, StandardBases)
{
    const BasisRow table[] = {
        {"linear", CubicBasisf::linear(), 1, {{0, 0, 0, 0}, {0, 0, 0, 0}, {-1, 1, 0, 0}, {1, 0, 0, 0}}, 2},
        {"bezier", CubicBasisf::bezier(), 3, {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}, 4},
        {"bSpline",
         CubicBasisf::bSpline(),
         1,
         {{-1.f / 6, 1.f / 2, -1.f / 2, 1.f / 6},
          {1.f / 2, -1, 1.f / 2, 0},
          {-1.f / 2, 0, 1.f / 2, 0},
          {1.f / 6, 2.f / 3, 1.f / 6, 0}},
         4},
        {"catmullRom",
         CubicBasisf::catmullRom(),
         1,
         {{-1.f / 2, 3.f / 2, -3.f / 2, 1.f / 2},
          {1, -5.f / 2, 2, -1.f / 2},
          {-1.f / 2, 0, 1.f / 2, 0},
          {0, 1, 0, 0}},
         4},
    };
    for (const BasisRow &r : table)
    {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(r.basis.step, r.step);
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                // Exact comparison works because the expected fractions are written as float
                // expressions; a basis whose entries are rounded differently would fail here.
                EXPECT_EQ(r.basis.matrix[i][j], r.rows[i][j]) << i << ", " << j;
            }
        }
        EXPECT_EQ(r.basis.numCoefficients(), r.numCoefficients);
        // The weights of every standard basis add up to one along the segment.
        for (float t : {0.0f, 0.25f, 1.0f})
        {
            float c[4];
            r.basis.coefficients(t, c);
            EXPECT_NEAR(c[0] + c[1] + c[2] + c[3], 1.0f, 1e-6f) << "t = " << t;
        }
    }
    // The addresses are compared: repeated calls must return one shared object, which also lets
    // the table above hold references.
    EXPECT_EQ(&CubicBasisf::bezier(), &CubicBasisf::bezier());
}

TEST(CubicBasisTest, NumCoefficients)
{
    const float nan = std::nanf("");
    // The count is the position of the last column with a non-zero entry, not the number of such
    // columns: the single 5 in the third column gives 3 although the two columns before it are
    // zero. NaN counts as non-zero, so it gives 4 in the last column.
    const struct
    {
        const char *label;
        Imath::M44f matrix;
        unsigned expected;
    } table[] = {
        {"all zero", Imath::M44f(0.0f), 0},
        {"first column only", Imath::M44f(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1},
        {"third column in row 3", Imath::M44f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0), 3},
        {"NaN in the last column", Imath::M44f(0, 0, 0, nan, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 4},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(CubicBasisf(r.matrix, 1).numCoefficients(), r.expected);
    }
}

TEST(CubicBasisTest, Equality)
{
    const CubicBasisf &linear = CubicBasisf::linear();
    EXPECT_EQ(CubicBasisf(linear.matrix, 1), linear);
    EXPECT_NE(CubicBasisf(linear.matrix, 2), linear);
    Imath::M44f changed = linear.matrix;
    // Equality has no tolerance, so even a change of 1e-7 in an entry that was 0 must be seen.
    changed[3][3] = 1e-7f;
    EXPECT_NE(CubicBasisf(changed, 1), linear);
    Imath::M44f withNan = linear.matrix;
    withNan[0][0] = std::nanf("");
    // NaN never equals itself, so two bases built from the same matrix are unequal once it holds
    // one.
    EXPECT_NE(CubicBasisf(withNan, 1), CubicBasisf(withNan, 1));
}

TEST(CubicBasisTest, Evaluation)
{
    const CubicBasisf &bezier = CubicBasisf::bezier();
    // Bernstein weights at t = 0.5: 1/8, 3/8, 3/8, 1/8.
    float c[4];
    bezier.coefficients(0.5f, c);
    EXPECT_FLOAT_EQ(c[0], 0.125f);
    EXPECT_FLOAT_EQ(c[1], 0.375f);
    EXPECT_FLOAT_EQ(c[2], 0.375f);
    EXPECT_FLOAT_EQ(c[3], 0.125f);
    // The two end points at 1 contribute 3/8 + 1/8 = 0.5.
    EXPECT_FLOAT_EQ(bezier(0.5f, 0.0f, 0.0f, 1.0f, 1.0f), 0.5f);
    // At t = 0 the B-spline weights are 1/6, 4/6, 1/6 and 0: (0 + 4 * 6 + 12) / 6 = 6.
    EXPECT_FLOAT_EQ(CubicBasisf::bSpline()(0.0f, 0.0f, 6.0f, 12.0f, 18.0f), 6.0f);
    // Catmull-Rom reaches its third point at t = 1; the call also shows that evaluation works on
    // vectors as well as floats.
    EXPECT_EQ(CubicBasisf::catmullRom()(1.0f, Imath::V2f(0), Imath::V2f(1), Imath::V2f(2), Imath::V2f(3)),
              Imath::V2f(2));
}
