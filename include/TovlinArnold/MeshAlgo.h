// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/MeshPrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// MeshAlgo turns a TovlinScene::MeshPrimitive into a renderer "polymesh" node, under the family
/// rules of NodeAlgo.h.
///
/// The node gets its faces ("nsides", "vidxs"); for a "catmullClark" mesh "subdiv_type" "catclark",
/// "smoothing", and its creases and corners ("crease_idxs", "crease_sharpness", a corner being an
/// edge from its vertex to itself); the positions ("vlist"); the normals of "N" with one index per
/// face-vertex ("nlist", "nidxs", and "smoothing"); every uv set (V2fVectorData of the UV
/// interpretation), "uv" as "uvlist" and "uvidxs" and any other as an "indexed POINT2" user
/// parameter with its "idxs" array; and every other primitive variable as a user parameter
/// (ShapeAlgo::convertPrimitiveVariable).
///
/// Motion: "vlist" and "nlist" take one key per sample; normals are written only when every sample
/// has usable normals of one interpolation. Everything else comes from the first sample.
///
/// Warnings (contexts "MeshAlgo" and, for uv sets, "ToArnoldMeshConverter::doConversion"): a uv set
/// or the normals that do not fit the mesh (an unsupported interpolation or type, no data, fewer
/// values or indices than the mesh needs, indices outside the values) are skipped.
namespace TovlinArnold::MeshAlgo
{

/// Converts one mesh.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::MeshPrimitive *mesh, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples into one node.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::MeshPrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::MeshAlgo
