// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <ai.h>

// Renderer names that several families write. Names only one family writes sit at the top of its source.
namespace TovlinArnold::Detail::Names
{

inline const AtString motionStart("motion_start");
inline const AtString motionEnd("motion_end");
inline const AtString mode("mode");
inline const AtString points("points");
inline const AtString radius("radius");
inline const AtString shutterCurve("shutter_curve");
inline const AtString sphere("sphere");

} // namespace TovlinArnold::Detail::Names
