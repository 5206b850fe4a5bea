// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Tovlin/Data.h"

#include <ai.h>

namespace TovlinArnold::Detail
{

/// Writes a camera's "shutter_curve" from SplineffData: the points of a linear spline as they are, any other
/// spline sampled at 25 evenly spaced positions by solving its x for the position, every coordinate clamped
/// to [0, 1]. A missing value or other data is a Tovlin::msg warning with the context
/// "setShutterCurveParameter", and nothing is written; a spline whose points cannot form whole segments
/// throws Tovlin::Exception.
void setShutterCurveParameter(AtNode *node, const Tovlin::Data *value);

} // namespace TovlinArnold::Detail
