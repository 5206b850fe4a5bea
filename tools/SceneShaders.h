// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "RenderSetup.h"

namespace TovlinArnoldTool
{

/// Gives every shape node of the scene's objects its look: a mesh a "standard_surface" of its material's
/// diffuse colour ("NAME:surface"), fed by an "image" of its diffuse texture ("NAME:texture", the file by
/// its absolute path, an embedded one from `textures`) or else by its vertex colours "Cs"
/// ("NAME:Cs", a "user_data_rgb"); any other shape the plain grey "/tovlinArnold/surface".
void assignShaders(const HostScene &scene, TextureFileSource &textures);

} // namespace TovlinArnoldTool
