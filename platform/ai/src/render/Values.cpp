// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Values.h"

namespace AiRenderCore
{

namespace
{

/// The smallest determinant of a usable matrix: a smaller one maps a unit cube to less than the volume of
/// a cube of side 1e-10, whose inverse no longer holds in floats.
constexpr double minDeterminant = 1e-30;

} // namespace

double determinant3(const M44f &m)
{
    const auto at = [&](int i, int j) { return double(m[i][j]); };
    return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
           at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
           at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

const char *matrixProblem(const M44f &m)
{
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            if (!finite(m[i][j]))
            {
                return "its matrix is not finite";
            }
        }
    }
    // Points are placed as by an affine matrix: another last column would divide them by their w.
    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f || m[3][3] != 1.0f)
    {
        return "its matrix is not affine (its last column is not 0 0 0 1)";
    }
    return std::abs(determinant3(m)) > minDeterminant ? nullptr : "its matrix is not invertible";
}

} // namespace AiRenderCore
