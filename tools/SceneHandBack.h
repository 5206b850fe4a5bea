// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <assimp/scene.h>

#include <cstddef>
#include <memory>

/// The imported scene as the import child hands it to the command: its arrays laid out one after another
/// in a block of bytes (shared memory the child writes and the command maps), which the command reads in
/// place, as the arrays of a scene of views, with no parse.
///
/// The block holds what the command uses of a scene: the meshes (name, primitive types, material, positions,
/// normals, texture coordinates, colours, faces, bones and their weights, morph targets), the materials'
/// properties, the embedded textures, the cameras, the node hierarchy with each node's transform, meshes and
/// metadata, the scene's metadata, and the animations (node channels and morph channels). Lights, tangents,
/// mesh channels and metadata nested in metadata are left out: the command uses none of them.
///
/// Values come one after another, each at a multiple of its alignment from the start; counts are 32-bit and
/// come before what they count, names are a 32-bit length and their bytes. The reader checks every count,
/// length and size against the bytes left, so that a block that a faulty or hostile child wrote is refused
/// with a reason, never read outside its bytes.
namespace TovlinArnoldTool
{

/// Writes `scene` to the file `fd` from its current offset. Throws Tovlin::Exception when it cannot write.
void writeHandBack(const aiScene &scene, int fd);

/// The scene of a block writeHandBack wrote, whose big arrays (vertex data, face indices, bone weights,
/// morph targets, texture data) are views of the block: the block must outlive it and stay as it is.
class SceneOfViews
{
public:
    /// Reads the `size` bytes at `bytes` (aligned to 16 bytes). Throws Tovlin::Exception with the reason
    /// when they do not hold a scene.
    SceneOfViews(const void *bytes, size_t size);
    SceneOfViews(const SceneOfViews &) = delete;
    SceneOfViews &operator=(const SceneOfViews &) = delete;
    ~SceneOfViews();

    const aiScene &scene() const { return *m_scene; }

private:
    /// Leaves the views to the block, then deletes the rest of the scene.
    struct Deleter
    {
        void operator()(aiScene *scene) const;
    };

    std::unique_ptr<aiScene, Deleter> m_scene;
};

} // namespace TovlinArnoldTool
