// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The value types of the render core and the checks that every value given to Embree passes.

#include "ai.h"

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <cmath>

namespace AiRenderCore
{

using Imath::M44f;
using Imath::V2f;
using Imath::V3f;

/// The largest coordinate, radius or ray distance given to Embree: it takes values up to about 1.8e18 and
/// asserts on larger ones.
constexpr float maxCoordinate = 1e18f;

/// Whether a float is finite.
inline bool finite(float f)
{
    return f - f == 0.0f;
}
inline bool finite(const V3f &v)
{
    return finite(v.x) && finite(v.y) && finite(v.z);
}

/// Whether a value is one that Embree takes: finite and within ±maxCoordinate.
inline bool inRange(float f)
{
    return std::abs(f) <= maxCoordinate;
}
inline bool inRange(const V3f &v)
{
    return inRange(v.x) && inRange(v.y) && inRange(v.z);
}

/// The determinant of a matrix's upper 3 by 3, computed in double precision.
double determinant3(const M44f &m);

/// Whether a ball is one that Embree takes: a radius above 0 and every point of its bounds within range.
inline bool inRange(const V3f &centre, float radius)
{
    return radius > 0.0f && inRange(std::abs(centre.x) + 2.0f * radius) &&
           inRange(std::abs(centre.y) + 2.0f * radius) && inRange(std::abs(centre.z) + 2.0f * radius);
}

/// Why a matrix cannot place a camera or a shape ("its matrix is not finite", "... not affine", "... not
/// invertible"), or null when it can.
const char *matrixProblem(const M44f &m);

inline V3f value(const AtVector &v)
{
    return V3f(v.x, v.y, v.z);
}
inline V2f value(const AtVector2 &v)
{
    return V2f(v.x, v.y);
}
inline float value(float f)
{
    return f;
}
inline M44f value(const AtMatrix &m)
{
    return M44f(m.data);
}

} // namespace AiRenderCore
