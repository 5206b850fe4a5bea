// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Material.h"

#include <assimp/material.h>

#include <algorithm>
#include <filesystem>

namespace
{

/// The file a texture path of the model names, or empty when none exists there.
std::string existingTexture(const aiString &texture, const std::string &modelPath)
{
    const std::string name = texture.C_Str();
    // A leading '*' marks a texture embedded in the model, as in "*0", which is no file on disk.
    if (name.empty() || name[0] == '*')
    {
        return "";
    }
    std::string portable = name;
    // On POSIX a backslash is an ordinary character of a name, so "maps\wood.png" has to become
    // "maps/wood.png" to be found in its folder.
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const std::filesystem::path path = std::filesystem::path(modelPath).parent_path() / portable;
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? path.lexically_normal().string() : "";
}

} // namespace

TovlinArnoldTool::Material TovlinArnoldTool::meshMaterial(const aiScene &scene, const aiMesh &mesh,
                                                          const std::string &modelPath)
{
    Material result;
    if (!scene.mMaterials || mesh.mMaterialIndex >= scene.mNumMaterials ||
        !scene.mMaterials[mesh.mMaterialIndex])
    {
        return result;
    }
    const aiMaterial &material = *scene.mMaterials[mesh.mMaterialIndex];
    aiColor4D colour;
    // The diffuse colour is asked for only when there is no base colour; with neither, Material's
    // default grey stays.
    if (material.Get(AI_MATKEY_BASE_COLOR, colour) == aiReturn_SUCCESS ||
        material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == aiReturn_SUCCESS)
    {
        result.diffuse = Imath::Color3f(colour.r, colour.g, colour.b);
    }
    // The base colour texture goes first. The diffuse one is tried while the result is still
    // empty, so also when the first names a file that does not exist.
    for (const aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE})
    {
        aiString texture;
        if (result.diffuseTexture.empty() && material.GetTextureCount(type) > 0 &&
            material.GetTexture(type, 0, &texture) == aiReturn_SUCCESS)
        {
            result.diffuseTexture = existingTexture(texture, modelPath);
        }
    }
    return result;
}
