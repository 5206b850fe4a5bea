// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/Camera.h"

#include <ai.h>

#include <string>
#include <vector>

/// CameraAlgo turns a TovlinScene::Camera into a renderer camera node.
///
/// The projection chooses the node type: "perspective" makes a "persp_camera", "orthographic" an
/// "ortho_camera", and any other projection names the node type itself. The node owns what the converter
/// writes: "near_clip" and "far_clip", "shutter_start" and "shutter_end", then the camera's extra
/// parameters in name order (only names the node type has; "mesh" never; "shutter_curve" from a
/// SplineffData, copied when linear and sampled at 25 positions otherwise, clamped to [0, 1]; every
/// other name through ParameterAlgo::setParameter), then, for perspective cameras only, "fov",
/// "aperture_size" and "focus_distance", and last the screen window. Values written after the extra
/// parameters replace extra parameters of the same names.
///
/// Motion: the node type, clipping planes, shutter interval and extra parameters (the shutter curve
/// included) come from the first sample alone, as does the choice of the perspective parameters. Field
/// of view, aperture size, focus distance and screen window take one key per sample when the samples
/// differ, and a plain value when they all agree; "motion_start" and "motion_end" are written too.
///
/// Errors: problems with an extra parameter are Tovlin::msg warnings and conversion goes on. A projection
/// that names no node type the renderer can make gives a warning with the context "CameraAlgo::convert"
/// and a null result. A shutter spline that cannot be evaluated throws Tovlin::Exception; the node made
/// so far stays in the universe. The converters keep no state and run on the caller's thread; the caller
/// must hold a UniverseBlock.
namespace TovlinArnold::CameraAlgo
{

/// Converts one camera into the node `nodeName` under `parentNode` (which may be null).
/// Returns the new node, or null when the renderer cannot make a node of the projection's type.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::Camera *camera, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples taken at equally spaced times from `motionStart` to `motionEnd` into one node.
/// Returns null for an empty set, or when the renderer cannot make a node of the first sample's
/// projection type. Throws Tovlin::Exception for more than NodeAlgo::maxMotionSamples samples.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::Camera *> &samples, float motionStart,
                                 float motionEnd, const std::string &nodeName, const AtNode *parentNode);

} // namespace TovlinArnold::CameraAlgo
