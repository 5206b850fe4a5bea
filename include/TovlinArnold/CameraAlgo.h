// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/Camera.h"

#include <ai.h>

#include <string>
#include <vector>

/// CameraAlgo turns a TovlinScene::Camera into a renderer camera node, under the family rules of
/// NodeAlgo.h.
///
/// The projection chooses the node type: "perspective" makes a "persp_camera", "orthographic" an
/// "ortho_camera", and any other projection names the node type itself. The node gets "near_clip"
/// and "far_clip", "shutter_start" and "shutter_end", then the camera's extra parameters in name
/// order (only names the node type has; "mesh" never; "shutter_curve" from a SplineffData, copied
/// when linear and sampled at 25 positions otherwise, clamped to [0, 1]; every other name through
/// ParameterAlgo::setParameter), then, for perspective cameras only, "fov", "aperture_size" and
/// "focus_distance", and last the screen window. Values written after the extra parameters replace
/// extra parameters of the same names.
///
/// Motion: field of view, aperture size, focus distance and screen window take one key per sample
/// when the samples differ, and a plain value when they all agree. The node type, clipping planes,
/// shutter interval, extra parameters and the choice of the perspective parameters come from the
/// first sample.
///
/// Warnings: context "CameraAlgo::convert" for a projection that names no node type the renderer
/// can make (the result is null), and "setShutterCurveParameter" for a shutter curve that is not
/// SplineffData. A shutter spline whose points cannot form whole segments throws Tovlin::Exception.
namespace TovlinArnold::CameraAlgo
{

/// Converts one camera.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::Camera *camera, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples into one node.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::Camera *> &samples, float motionStart,
                                 float motionEnd, const std::string &nodeName, const AtNode *parentNode);

} // namespace TovlinArnold::CameraAlgo
