// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <string>

/// Reading a 3D file with Assimp so that its post-processing steps only ever see sound meshes.
///
/// The file is read without post-processing; every mesh and node is checked, what cannot be used is left
/// out with a Tovlin::msg warning with the context "HostScene" naming the file and the item, and only then
/// are the post-processing steps applied. Importer faults that happen while reading, before any check can
/// run, are not caught here: the command reads each file in a process of its own (IsolatedImport.h).
namespace TovlinArnoldTool
{

/// The key of the node metadata (a bool) that marks the node whose camera the file looks through: the
/// scene camera of a Blender file.
constexpr const char *activeCameraKey = "TovlinArnold:activeCamera";

/// Reads `path` into `importer` and returns the checked, post-processed scene, owned by the importer; the
/// node of the file's active camera, where the format has one, is marked (activeCameraKey).
/// Throws Tovlin::Exception "Cannot import \"PATH\": REASON" when Assimp cannot read the file.
const aiScene *readCheckedScene(Assimp::Importer &importer, const std::string &path);

/// Leaves out what the post-processing steps and the conversion cannot use: faces without vertices, of
/// more vertices than Assimp allows, or referring to vertices the mesh does not have, and faces of 1 or 2
/// vertices where the importer says the mesh holds no points or lines, or, when it does not say, beside
/// polygons (each kind warned once per mesh, with the count); meshes without
/// positions or faces where they have a count of them, and meshes left with no faces; node references to
/// meshes the file does not have. Each mesh's primitive types are set from the faces it keeps.
void checkScene(aiScene &scene, const std::string &path);

} // namespace TovlinArnoldTool
