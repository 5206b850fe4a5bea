// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

/// The built-in demo scene of tovlin-arnold: objects that set every converter to work.
///
/// Under "/demo": "subdivisionCube" (a subdivision mesh with a crease, a corner, the uv sets "uv" and "uv1",
/// normals and the colour "Cs"), "hair" (bezier curves with per-vertex widths and normals and a uv per
/// curve), "sphere", "camera" (a perspective camera with depth of field, an off-centre screen window and a
/// bezier "shutter_curve"), and three objects with motion samples: "deformingPlane" (a mesh), "particles"
/// (points in sphere mode with widths) and "animatedCamera" (zooming and moving).
namespace TovlinArnoldTool
{

/// The times of the demo's motion samples.
const std::vector<float> &demoSampleTimes();

/// Builds the demo scene.
HostScene demoScene();

} // namespace TovlinArnoldTool
