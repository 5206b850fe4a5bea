// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <Imath/ImathVec.h>

#include <map>
#include <set>
#include <string>

struct aiScene;

namespace TovlinArnoldTool
{

/// What a 3DS file says of its cameras.
struct DiscreetCameras
{
    /// The direction each camera looks in, by camera name: from its position to its target in the file's
    /// editor data, in the file's own axes.
    std::map<std::string, Imath::V3f> directions;
    /// The cameras that have a node in the file's keyframer data, from which Assimp places their nodes.
    std::set<std::string> keyframed;
};

/// Reads the cameras of the 3DS file at `path`; nothing when the file cannot be read or is not a 3DS file.
/// A chunk that runs past its parent's end ends the reading of that parent.
DiscreetCameras discreetCameras(const std::string &path);

/// Gives the cameras of a scene that Assimp's 3DS importer read from `path` the frames Assimp documents,
/// relative to their nodes: the file's directions with its z up, for the importer resets each camera's
/// look-at vector and keeps no target; and, where a node comes from keyframer data, which places it at the
/// camera's position, no position of the camera's own. Other scenes are left alone.
void restoreDiscreetCameraAims(aiScene &scene, const std::string &path);

} // namespace TovlinArnoldTool
