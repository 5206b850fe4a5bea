// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include <assimp/scene.h>

namespace TovlinArnoldTool
{

/// The material of an imported mesh: its diffuse colour (glTF's base colour where the file has one) and its
/// diffuse texture. A texture path from the file is only ever resolved against the model's folder and
/// tested for a regular file there; embedded textures ("*N") are not read.
Material meshMaterial(const aiScene &scene, const aiMesh &mesh, const std::string &modelPath);

} // namespace TovlinArnoldTool
