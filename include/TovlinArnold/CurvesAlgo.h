// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/CurvesPrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// CurvesAlgo turns a TovlinScene::CurvesPrimitive into a renderer "curves" node, under the family
/// rules of NodeAlgo.h.
///
/// Curves of any basis but the linear one first have their Vertex primitive variables other than
/// "P" and "N" resampled to Varying on a private copy, so that widths and user data hold one value
/// per evaluated point. The node gets the vertex count of each curve ("num_points"); "basis" when
/// the basis equals the bezier, b-spline, catmull-rom or linear one (else the renderer's default
/// stays); the positions ("points"); the radii ("radius", as ShapeAlgo::convertRadius); the values
/// of "uv" through its indices ("uvs"); with a Vertex "N", "mode" "oriented" and "orientations";
/// and every other primitive variable as a user parameter.
///
/// Motion: "points", "radius" and "orientations" take one key per sample; orientations are written
/// only when every sample has a Vertex "N", whose samples are all read before the node is made.
/// Everything else comes from the first sample. An indexed Vertex "N" throws Tovlin::Exception.
///
/// Warnings (context "CurvesAlgo", and "CurvesAlgo::convert" for "N" missing from some motion
/// samples): a "uv" that cannot be written and a Vertex variable that cannot be resampled are
/// left out.
namespace TovlinArnold::CurvesAlgo
{

/// Converts one set of curves.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::CurvesPrimitive *curves, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples into one node.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::CurvesPrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::CurvesAlgo
