// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <string>

namespace TovlinArnoldTool
{

/// The name of the object that the first scene of a Blender file looks through (its scene camera, as
/// Blender's own renders use it), read from the file's structure description, plain or gzip-compressed.
/// Empty when the file has none, is not a Blender file, or cannot be read: Assimp's importer reports the
/// file's faults. Assimp names the object's node and camera after it.
std::string blendSceneCamera(const std::string &path);

} // namespace TovlinArnoldTool
