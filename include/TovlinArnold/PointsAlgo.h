// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/PointsPrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// PointsAlgo turns a TovlinScene::PointsPrimitive into a renderer "points" node.
///
/// The node owns what the converter writes: "points" from the Vertex "P" variable, "radius" from
/// "radius", else half of "width", else half of "constantwidth", else 0.5 (ShapeAlgo::convertP and
/// ShapeAlgo::convertRadius), "mode" from a Constant string variable "type" ("sphere" gives "sphere",
/// "patch" gives "quad"; "particle", "disk" and no "type" keep the renderer's disks), and every other
/// primitive variable as a user parameter ("type" and "constantwidth" included; "P", "width" and
/// "radius" are not). Per-point variables are declared "uniform" and Uniform ones become constants.
///
/// Motion: "mode" and the user parameters come from the first sample alone; "points" and "radius" take
/// one key per sample, so every sample must hold as many points and as many radius values as the first;
/// "motion_start" and "motion_end" are written.
///
/// Errors: an unknown "type" gives the warning "Unknown type \"<type>\" - reverting to disk mode." with
/// the context "ToArnoldPointsConverter::doConversion", and other conversion problems are Tovlin::msg
/// warnings; conversion goes on. A missing or unusable "P", an indexed "type", "P" or radius variable,
/// and samples of different lengths throw Tovlin::Exception; the node made so far stays in the universe.
/// The converters keep no state and run on the caller's thread; the caller must hold a UniverseBlock.
namespace TovlinArnold::PointsAlgo
{

/// Converts one point cloud into the node `nodeName` under `parentNode` (which may be null).
/// Returns the new node, or null when the renderer makes none (outside an active universe).
TOVLINARNOLD_API AtNode *convert(const TovlinScene::PointsPrimitive *points, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples taken at equally spaced times from `motionStart` to `motionEnd` into one node.
/// Returns the new node, or null for an empty set or when the renderer makes no node. Throws
/// Tovlin::Exception for samples of different lengths and for more than NodeAlgo::maxMotionSamples samples.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::PointsPrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::PointsAlgo
