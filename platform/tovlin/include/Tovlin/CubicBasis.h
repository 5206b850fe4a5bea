// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// CubicBasis<T>: the basis of a cubic curve or spline, as a 4x4 matrix and a step.
//
// The weight of the j-th point of a segment at parameter t (0 to 1) is
//     m[0][j] t^3 + m[1][j] t^2 + m[2][j] t + m[3][j].
// A segment uses numCoefficients() consecutive points, and consecutive segments start `step` points apart.
// The four standard bases are function-local statics, made on first use (thread safe).

#include <Imath/ImathMatrix.h>

namespace Tovlin
{

template<class T>
class CubicBasis
{
public:
    typedef Imath::Matrix44<T> MatrixType;

    MatrixType matrix;
    unsigned step;

    CubicBasis(const MatrixType &matrix, unsigned step) : matrix(matrix), step(step) {}

    /// Equal when the steps are equal and all sixteen entries compare equal (so a NaN entry never is).
    bool operator==(const CubicBasis &other) const
    {
        if (step != other.step)
        {
            return false;
        }
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                if (!(matrix[i][j] == other.matrix[i][j]))
                {
                    return false;
                }
            }
        }
        return true;
    }
    bool operator!=(const CubicBasis &other) const { return !(*this == other); }

    /// The number of points a segment uses: one more than the last column with an entry other than zero (a
    /// NaN counts as other than zero); 0 when every entry is zero.
    unsigned numCoefficients() const
    {
        for (int j = 3; j >= 0; --j)
        {
            for (int i = 0; i < 4; ++i)
            {
                if (matrix[i][j] != T(0))
                {
                    return unsigned(j) + 1;
                }
            }
        }
        return 0;
    }

    /// The four point weights at `t`.
    void coefficients(T t, T c[4]) const
    {
        const T t2 = t * t;
        const T t3 = t2 * t;
        for (int j = 0; j < 4; ++j)
        {
            c[j] = matrix[0][j] * t3 + matrix[1][j] * t2 + matrix[2][j] * t + matrix[3][j];
        }
    }

    /// The curve through four points at `t`.
    template<class S>
    S operator()(T t, const S &p0, const S &p1, const S &p2, const S &p3) const
    {
        T c[4];
        coefficients(t, c);
        return p0 * c[0] + p1 * c[1] + p2 * c[2] + p3 * c[3];
    }

    /// Straight segments between consecutive points (two coefficients, step 1).
    static const CubicBasis &linear()
    {
        static const CubicBasis basis(MatrixType(0, 0, 0, 0, 0, 0, 0, 0, -1, 1, 0, 0, 1, 0, 0, 0), 1);
        return basis;
    }

    /// Cubic Bezier segments sharing their end points (step 3).
    static const CubicBasis &bezier()
    {
        static const CubicBasis basis(MatrixType(-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0), 3);
        return basis;
    }

    /// Uniform cubic B-spline (step 1).
    static const CubicBasis &bSpline()
    {
        static const CubicBasis basis(MatrixType(-T(1) / 6, T(1) / 2, -T(1) / 2, T(1) / 6, T(1) / 2, -1,
                                                 T(1) / 2, 0, -T(1) / 2, 0, T(1) / 2, 0, T(1) / 6, T(2) / 3,
                                                 T(1) / 6, 0),
                                      1);
        return basis;
    }

    /// Catmull-Rom spline through its inner points (step 1).
    static const CubicBasis &catmullRom()
    {
        static const CubicBasis basis(MatrixType(-T(1) / 2, T(3) / 2, -T(3) / 2, T(1) / 2, 1, -T(5) / 2, 2,
                                                 -T(1) / 2, -T(1) / 2, 0, T(1) / 2, 0, 0, 1, 0, 0),
                                      1);
        return basis;
    }
};

typedef CubicBasis<float> CubicBasisf;

} // namespace Tovlin
