// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/PointsPrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// PointsAlgo turns a TovlinScene::PointsPrimitive into a renderer "points" node, under the family
/// rules of NodeAlgo.h.
///
/// The node gets the positions ("points"), the radii ("radius", as ShapeAlgo::convertRadius),
/// "mode" from a Constant string variable "type" ("sphere" gives "sphere", "patch" gives "quad";
/// "particle", "disk" and no "type" keep the renderer's disks), and every other primitive variable
/// as a user parameter ("type" and "constantwidth" included; "P", "width" and "radius" not).
/// Per-point variables are declared "uniform", and Uniform ones become constants.
///
/// Motion: "points" and "radius" take one key per sample. Everything else comes from the first
/// sample.
///
/// Warnings (context "ToArnoldPointsConverter::doConversion"): an unknown "type" reverts to disks.
namespace TovlinArnold::PointsAlgo
{

/// Converts one point cloud.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::PointsPrimitive *points, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples into one node.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::PointsPrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::PointsAlgo
