// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <assimp/scene.h>

#include <string>

/// What the import child hands back beside Assimp's binary dump, which leaves the morph targets out: each
/// mesh's morph targets (their weights, positions and normals) and each animation's mesh morph channels
/// (their names and keys).
namespace TovlinArnoldTool
{

/// The morph targets and morph channels of `scene`, as bytes.
std::string morphDetails(const aiScene &scene);

/// Gives a scene read back from the dump the morph targets and channels of morphDetails; false, leaving
/// the scene as it was, when the bytes do not fit it.
bool restoreMorphDetails(aiScene &scene, const std::string &details);

} // namespace TovlinArnoldTool
