// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "RenderSetup.h"

#include <ai_nodes.h>

namespace TovlinArnoldTool
{

/// A perspective camera, "/tovlinArnold/viewerCamera", looking at the centre of the bounds of every visible
/// shape of the universe from the right, the front and above (`up`, the world's up axis, up in the
/// picture), as near as it can be for the corners of the bounds to fill the picture of the settings' size
/// but its margin; open over the settings' shutter. Instances count by the shapes they draw, hidden shapes
/// not at all.
AtNode *framingCamera(const RenderSettings &settings, const SignedAxis &up);

} // namespace TovlinArnoldTool
