// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/MeshPrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// MeshAlgo turns a TovlinScene::MeshPrimitive into a renderer "polymesh" node.
///
/// What the node gets: the faces ("nsides", "vidxs"); for a "catmullClark" mesh the subdivision
/// settings ("subdiv_type" "catclark", "smoothing") and its creases and corners ("crease_idxs",
/// "crease_sharpness", a corner being an edge from its vertex to itself); the positions of "P"
/// ("vlist"); the normals of "N" with one index per face-vertex ("nlist", "nidxs", and "smoothing");
/// every uv set (V2fVectorData of the UV interpretation), the one named "uv" as "uvlist" and
/// "uvidxs" and any other as an "indexed POINT2" user parameter of its own name with its "idxs"
/// array; and every other primitive variable as a user parameter (ShapeAlgo::convertPrimitiveVariable).
///
/// Motion samples: the node, its faces, subdivision settings, creases, corners, uv sets, user
/// parameters and "nidxs" come from the first sample alone; "vlist" and "nlist" take one key per
/// sample, and "motion_start" and "motion_end" are set. Normals are written only when every sample
/// has usable normals of one interpolation.
///
/// Errors: a uv set or the normals that cannot be written (an unsupported interpolation or type, no
/// data, or indices that would make the renderer read outside an array) are skipped with a Tovlin::msg
/// warning naming the variable, and the conversion goes on. A missing or unusable "P", and motion
/// samples that differ in point or normal count, throw Tovlin::Exception; the node already made then
/// stays in the universe.
///
/// Ownership and threads: the node belongs to the active renderer universe (hold a UniverseBlock);
/// the meshes are only read and nothing is kept between calls, so different meshes may be converted
/// on different threads at once.
namespace TovlinArnold::MeshAlgo
{

/// Converts `mesh` into a new "polymesh" node named `nodeName` under `parentNode` (may be null).
/// Returns the node.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::MeshPrimitive *mesh, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples taken at equally spaced times from `motionStart` to `motionEnd` into one
/// new "polymesh" node. Returns the node, or null for an empty set.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::MeshPrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::MeshAlgo
