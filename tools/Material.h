// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include <assimp/scene.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TovlinArnoldTool
{

/// The materials of one imported scene, each read once: its diffuse colour (glTF's base colour where the
/// file has one), its diffuse texture and the texture's uv transform.
///
/// A texture the file holds ("*N") is taken from the file. Any other is looked up as named (relative to the
/// model's folder), then by its file name alone beside the model, then so ignoring case. A texture found
/// nowhere, an embedded texture the file does not have, and a transform that cannot be applied (a rotation)
/// are warned about once, with the context "HostScene", naming the model and the places tried.
class MaterialReader
{
public:
    MaterialReader(const aiScene &scene, const std::string &modelPath);

    /// The material of `mesh`.
    const Material &meshMaterial(const aiMesh &mesh);

private:
    Material read(const aiMaterial &material);
    void readTexture(const aiMaterial &material, aiTextureType type, Material &result);
    std::shared_ptr<const EmbeddedTexture> embedded(const std::string &name);

    const aiScene &m_scene;
    const std::string &m_modelPath;
    const Material m_default;
    std::vector<std::optional<Material>> m_materials;
    std::map<int, std::shared_ptr<const EmbeddedTexture>> m_embedded;
    /// The names of the textures found nowhere, warned about once each.
    std::set<std::string> m_missing;
};

/// What looking up the texture `name` of the model in `folder` found: the file, or nothing and the places
/// tried, as the warning names them.
struct TextureSearch
{
    std::string found;
    std::string tried;
};
TextureSearch findTexture(const std::string &name, const std::filesystem::path &folder);

} // namespace TovlinArnoldTool
