// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/CurvesPrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// CurvesAlgo turns a TovlinScene::CurvesPrimitive into a renderer "curves" node.
///
/// Curves of any basis but the linear one first have their Vertex primitive variables other than
/// "P" and "N" resampled to Varying, on a private copy (the caller's curves are never changed), so
/// that widths and user data hold one value per evaluated point. What the node gets: the vertex
/// count of each curve ("num_points"); "basis" when the basis equals the bezier, b-spline,
/// catmull-rom or linear constant (else the renderer's default stays); the positions of "P"
/// ("points"); the radii from "radius", "width" or "constantwidth" ("radius"); the values of "uv",
/// through its indices ("uvs"); with a Vertex "N", "mode" "oriented" and its normals as
/// "orientations"; and every other primitive variable as a user parameter
/// (ShapeAlgo::convertPrimitiveVariables).
///
/// Motion samples: the node, "num_points", "basis", "uvs" and the user parameters come from the
/// first sample alone; "points", "radius" and "orientations" take one key per sample, and
/// "motion_start" and "motion_end" are set. Orientations are written only when every sample has a
/// Vertex "N".
///
/// Errors: a "uv" that cannot be written (no data, data other than V2fVectorData, indices outside its
/// values), a Vertex variable that cannot be resampled (not one value of vector data per vertex, or
/// indices outside its values; it is left out) and "N" found in only some motion samples are Tovlin::msg
/// warnings, and the conversion goes on. A missing or unusable "P", an indexed Vertex "N" and motion
/// samples that differ in type or length throw Tovlin::Exception. The single-sample form has
/// made the node by then and leaves it in the universe; the motion form reads every sample's "N"
/// before it makes the node.
///
/// Ownership and threads: the node belongs to the active renderer universe (hold a UniverseBlock);
/// resampled copies live until the call returns and nothing is kept between calls, so different
/// curves may be converted on different threads at once.
namespace TovlinArnold::CurvesAlgo
{

/// Converts `curves` into a new "curves" node named `nodeName` under `parentNode` (may be null).
/// Returns the node.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::CurvesPrimitive *curves, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples taken at equally spaced times from `motionStart` to `motionEnd` into one
/// new "curves" node. Returns the node, or null for an empty set.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::CurvesPrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::CurvesAlgo
