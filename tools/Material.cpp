// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Material.h"

#include "Tovlin/MessageHandler.h"

#include <assimp/material.h>

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace TovlinArnoldTool;

namespace
{

// Turns Assimp materials into the tool's own Material values, one at a time as meshes ask for
// them. meshMaterial keeps a slot for each scene material and calls read on first use; read takes
// a colour and then tries the texture slots through readTexture. That sends a name either to
// embedded, which copies the pixels out of the scene and shares them, or to findTexture, which
// searches the disk. Problems are reported as warnings and the material is still returned, with
// whatever could be read.
const char *g_context = "HostScene";

std::string lowerCase(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holds for bytes above 127 where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isRegularFile(const std::filesystem::path &path)
{
    // The error_code overload keeps a missing or unreadable path from throwing; it simply counts
    // as no file.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

/// The file of `folder` whose name is `leaf` in any letter case; empty when there is none.
std::filesystem::path inAnyCase(const std::filesystem::path &folder, const std::string &leaf)
{
    const std::string wanted = lowerCase(leaf);
    std::error_code error;
    // An empty folder is listed as ".", since an empty path cannot be opened. A folder that cannot
    // be read, or an error midway, ends the search as if nothing matched. If several names differ
    // only in case, the first one the directory happens to list wins.
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end;
         !error && it != end; it.increment(error))
    {
        if (lowerCase(it->path().filename().string()) == wanted && isRegularFile(it->path()))
        {
            return folder / it->path().filename();
        }
    }
    return {};
}

/// `path` when it is a file, else the file of its folder of its name in any letter case; empty when none.
std::filesystem::path existingInAnyCase(const std::filesystem::path &path)
{
    // The exact spelling is tried first, so it wins over a sibling that differs in case, and the
    // folder is listed only when that fails.
    return isRegularFile(path) ? path : inAnyCase(path.parent_path(), path.filename().string());
}

/// Whether a texture name (with '/' separators) is a Windows path with a drive ("D:/textures/wood.jpg").
bool windowsDrivePath(const std::string &name)
{
    return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
           name[2] == '/';
}

/// The embedded texture's bytes and format, copied out of the scene.
EmbeddedTexture copyTexture(const aiTexture &texture, const std::string &name)
{
    EmbeddedTexture result;
    result.name = name;
    const auto *bytes = reinterpret_cast<const unsigned char *>(texture.pcData);
    // A height of zero is Assimp's mark for a compressed image (such as a PNG kept whole): mWidth
    // is then its size in bytes, not in pixels.
    if (texture.mHeight == 0)
    {
        // strnlen bounds the read to the array, in case the hint fills it without a terminator.
        result.format = lowerCase(std::string(texture.achFormatHint,
                                              strnlen(texture.achFormatHint, sizeof(texture.achFormatHint))));
        result.bytes.assign(bytes, bytes + texture.mWidth);
        return result;
    }
    result.width = static_cast<int>(texture.mWidth);
    result.height = static_cast<int>(texture.mHeight);
    // Widened to size_t before multiplying, so that large dimensions do not wrap at 32 bits.
    const size_t count = size_t(texture.mWidth) * texture.mHeight;
    result.bytes.reserve(4 * count);
    for (size_t i = 0; i < count; ++i)
    {
        const aiTexel &texel = texture.pcData[i];
        // aiTexel is laid out in memory as b, g, r, a, so the channels are picked by name to give
        // RGBA. A 2 x 3 texture gives 6 texels and 24 bytes.
        result.bytes.insert(result.bytes.end(), {texel.r, texel.g, texel.b, texel.a});
    }
    return result;
}

/// Whether the scene's embedded textures can be looked up: Assimp's lookup reads each of them.
bool texturesReadable(const aiScene &scene)
{
    return scene.mTextures && std::all_of(scene.mTextures, scene.mTextures + scene.mNumTextures,
                                          [](const aiTexture *texture) { return texture != nullptr; });
}

} // namespace

// Builds at most two candidates, the path as named and the bare file name beside the model, and
// returns the first that exists. Exactly one of the result's two strings is filled. For
// "D:\textures\wood.jpg" and the folder "models", the drive path is skipped and only
// "models/wood.jpg" is tried.
TextureSearch TovlinArnoldTool::findTexture(const std::string &name, const std::filesystem::path &folder)
{
    std::string portable = name;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    std::vector<std::filesystem::path> candidates;
    if (!windowsDrivePath(portable))
    {
        // A Windows path from its drive's root ("\\textures\\wood.jpg") is taken as relative to the model.
        const size_t start = name[0] == '\\' ? portable.find_first_not_of('/') : 0;
        // A name made only of backslashes gives npos as `start`; the clamp to the size makes
        // substr return an empty string instead of throwing. A name starting with '/' keeps its
        // slash, so on POSIX it replaces `folder` and stays absolute.
        candidates.push_back((folder / portable.substr(std::min(start, portable.size()))).lexically_normal());
    }
    const std::filesystem::path leaf = std::filesystem::path(portable).filename();
    // A plain "wood.jpg" gives the same path both ways; comparing the normalized forms keeps it
    // from being searched, and named in the warning, twice.
    if (!leaf.empty() && (candidates.empty() || candidates[0] != (folder / leaf).lexically_normal()))
    {
        candidates.push_back((folder / leaf).lexically_normal());
    }
    std::string tried;
    for (const std::filesystem::path &candidate : candidates)
    {
        if (const std::filesystem::path found = existingInAnyCase(candidate); !found.empty())
        {
            return {found.string(), ""};
        }
        tried += (tried.empty() ? "\"" : " and \"") + candidate.string() + "\"";
    }
    // No candidates are left only for a drive path that ends in a separator, such as "D:/".
    return {"", candidates.empty() ? "it has no file name" : "looked for " + tried + ", in any letter case"};
}

// Both the scene and the path are held by reference, so they must outlive the reader. The slots
// are sized here and never resized, which keeps the references meshMaterial returns valid for the
// reader's life.
MaterialReader::MaterialReader(const aiScene &scene, const std::string &modelPath)
    : m_scene(scene), m_modelPath(modelPath), m_materials(scene.mMaterials ? scene.mNumMaterials : 0)
{
}

const Material &MaterialReader::meshMaterial(const aiMesh &mesh)
{
    const unsigned index = mesh.mMaterialIndex;
    // An index out of range, or a null material, gives the default material instead of an error.
    if (index >= m_materials.size() || !m_scene.mMaterials[index])
    {
        return m_default;
    }
    if (!m_materials[index])
    {
        m_materials[index] = read(*m_scene.mMaterials[index]);
    }
    return *m_materials[index];
}

Material MaterialReader::read(const aiMaterial &material)
{
    Material result;
    aiColor4D colour;
    // The base colour is asked for first and the diffuse colour only when it is absent; with
    // neither, Material's initial colour stays. Alpha is dropped.
    if (material.Get(AI_MATKEY_BASE_COLOR, colour) == aiReturn_SUCCESS ||
        material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == aiReturn_SUCCESS)
    {
        result.diffuse = Imath::Color3f(colour.r, colour.g, colour.b);
    }
    for (const aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE})
    {
        // The diffuse slot is read only if the base colour slot gave neither a file nor an
        // embedded texture, so a base colour texture that was not found still leaves the diffuse
        // one a chance.
        if (result.diffuseTexture.empty() && !result.embeddedTexture && material.GetTextureCount(type) > 0)
        {
            readTexture(material, type, result);
        }
    }
    return result;
}

void MaterialReader::readTexture(const aiMaterial &material, aiTextureType type, Material &result)
{
    aiString texture;
    // Only the first texture of the type is used. Refusing an empty name here also means that
    // name[0] below is a real character.
    if (material.GetTexture(type, 0, &texture) != aiReturn_SUCCESS || !texture.length)
    {
        return;
    }
    const std::string name = texture.C_Str();
    // An embedded texture is named by its index ("*N") or by the file name it was stored under.
    if (name[0] == '*' || (texturesReadable(m_scene) && m_scene.GetEmbeddedTexture(name.c_str())))
    {
        result.embeddedTexture = embedded(name);
    }
    else
    {
        const TextureSearch search = findTexture(name, std::filesystem::path(m_modelPath).parent_path());
        result.diffuseTexture = search.found;
        // insert reports true only for a name not seen before, so several materials sharing one
        // missing texture give a single warning.
        if (search.found.empty() && m_missing.insert(name).second)
        {
            Tovlin::msg(Tovlin::Msg::Warning, g_context,
                        boost::format("Cannot find the texture \"%s\" of \"%s\": %s") % name % m_modelPath %
                            search.tried);
        }
    }
    aiUVTransform transform;
    if (material.Get(AI_MATKEY_UVTRANSFORM(type, 0), transform) == aiReturn_SUCCESS)
    {
        result.textureScale = Imath::V2f(transform.mScaling.x, transform.mScaling.y);
        result.textureOffset = Imath::V2f(transform.mTranslation.x, transform.mTranslation.y);
        if (transform.mRotation != 0)
        {
            Tovlin::msg(Tovlin::Msg::Warning, g_context,
                        boost::format("The texture \"%s\" of \"%s\" is rotated by %g radians in its uv "
                                      "transform: the rotation is not applied, its scale and offset are") %
                            name % m_modelPath % transform.mRotation);
        }
    }
}

std::shared_ptr<const EmbeddedTexture> MaterialReader::embedded(const std::string &name)
{
    // The lookup dereferences the scene's texture pointers, so with a null among them it is
    // skipped, and the name is reported as not held.
    const auto [texture, index] = texturesReadable(m_scene) ? m_scene.GetEmbeddedTextureAndIndex(name.c_str())
                                                            : std::pair<const aiTexture *, int>(nullptr, -1);
    if (!texture || !texture->pcData || (texture->mHeight == 0 && texture->mWidth == 0))
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_context,
                    boost::format("The texture \"%s\" of \"%s\" refers to an embedded texture the file does "
                                  "not hold") %
                        name % m_modelPath);
        return nullptr;
    }
    // Keyed by index, not by name, so "*0" and the stored file name of the same texture share one
    // copy. It keeps the name it was first asked for by.
    std::shared_ptr<const EmbeddedTexture> &shared = m_embedded[index];
    if (!shared)
    {
        shared = std::make_shared<const EmbeddedTexture>(copyTexture(*texture, name));
    }
    return shared;
}
