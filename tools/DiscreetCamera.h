// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <Imath/ImathVec.h>

#include <map>
#include <set>
#include <string>
#include <vector>

struct aiScene;

namespace TovlinArnoldTool
{

/// The key of the camera node metadata (a string) that names the node a camera aims at at every time: the
/// target of a 3DS camera, whose keyframer data moves it.
constexpr const char *cameraTargetKey = "TovlinArnold:cameraTarget";

/// A position of a keyframer track, at a frame.
struct PositionKey
{
    double frame;
    Imath::V3f position;

    bool operator==(const PositionKey &other) const
    {
        return frame == other.frame && position == other.position;
    }
};

/// What a 3DS file says of its cameras.
struct DiscreetCameras
{
    /// The direction each camera looks in, by camera name: from its position to its target in the file's
    /// editor data, in the file's own axes.
    std::map<std::string, Imath::V3f> directions;
    /// The cameras that have a node in the file's keyframer data, from which Assimp places their nodes.
    std::set<std::string> keyframed;
    /// The position keys of each camera's target in the file's keyframer data, by camera name, where the
    /// target has no parent node (its positions are in the file's own axes), sorted by frame.
    std::map<std::string, std::vector<PositionKey>> targetTracks;
};

/// Reads the cameras of the 3DS file at `path`; nothing when the file cannot be read or is not a 3DS file.
/// A chunk that runs past its parent's end ends the reading of that parent, a key that runs past its
/// track's end the reading of that track.
DiscreetCameras discreetCameras(const std::string &path);

/// Gives the cameras of a scene that Assimp's 3DS importer read from `path` the frames Assimp documents,
/// relative to their nodes: the file's directions with its z up, for the importer resets each camera's
/// look-at vector and keeps no target; and, where a node comes from keyframer data, which places it at the
/// camera's position, no position of the camera's own. A camera whose target the keyframer data moves gets
/// a node "NAME.Target" under the root, moved by the target's keys in the scene's first animation, which
/// its node's metadata names (cameraTargetKey); none where a node of that name is there already or the
/// scene has no animation. Other scenes are left alone.
void restoreDiscreetCameraAims(aiScene &scene, const std::string &path);

} // namespace TovlinArnoldTool
