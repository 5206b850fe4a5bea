// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Algorithms on curves. They rewrite primitive variables in place and throw Tovlin::Exception when a variable
// cannot be converted (the variable is then unchanged); a cancelled Tovlin::Canceller stops them with
// Tovlin::Cancelled. They read the curves only, and may run on many threads for different variables.

#include "TovlinScene/CurvesPrimitive.h"

#include "Tovlin/Canceller.h"

namespace TovlinScene
{

namespace CurvesAlgo
{

/// Rewrites `variable` of `curves` for `interpolation`. Indexed variables are expanded first. Supported:
/// - the same interpolation, or Varying and FaceVarying for one another: only the interpolation changes;
/// - Vertex to Varying or FaceVarying: the curve is evaluated at each segment's ends (for the linear basis
/// the
///   values are already those, and only the interpolation changes);
/// - Constant (one value: simple data or vector data of one element) or Uniform (one value per curve) to
/// Uniform,
///   Vertex, Varying or FaceVarying: values are repeated (simple data becomes the matching vector data).
/// Values of float, double, Imath float vector, colour and matrix types are interpolated with the basis
/// weights; bool, integer (int, unsigned, Imath integer vectors) and string values take the value of the
/// vertex with the largest weight. Throws Tovlin::Exception for other conversions, for data of another type,
/// for data whose element count does not match its interpolation, and for indices outside the data.
TOVLINSCENE_API void resamplePrimitiveVariable(const CurvesPrimitive *curves, PrimitiveVariable &variable,
                                               PrimitiveVariable::Interpolation interpolation,
                                               const Tovlin::Canceller *canceller = nullptr);

} // namespace CurvesAlgo

} // namespace TovlinScene
