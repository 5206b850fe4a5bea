// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneShaders.h"

#include "CommandNodes.h"

#include "TovlinScene/MeshPrimitive.h"

#include <ai.h>

#include <filesystem>

using namespace TovlinArnoldTool;

namespace
{

// Gives the shape nodes of a host scene their shaders. assignShaders looks up each object's node
// by name, so the nodes have to exist before it runs, and it builds either a surface of the mesh's
// own or one plain surface shared by the other shapes. For a mesh, meshShader sets the material's
// colour and then links at most one source over it: an image if textureFile finds a file name,
// else the vertex colours.
void setShader(AtNode *shape, AtNode *shader)
{
    // Arnold holds a shape's shaders as an array, here of one element and one motion key.
    // AiArrayConvert copies the pointer, so taking the address of the parameter is enough.
    AiNodeSetArray(shape, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
}

/// The file of a material's texture: its embedded texture as a file, or the file it names by its absolute
/// path, so that the scene text written renders the same from any folder.
std::string textureFile(const SceneObject &object, const Material &material, TextureFileSource &textures)
{
    // An embedded texture wins over a file name when the material has both.
    if (material.embeddedTexture)
    {
        return textures.file(*material.embeddedTexture, object.name);
    }
    std::error_code error;
    // An empty name stays empty, which meshShader takes to mean that there is no texture.
    const std::filesystem::path absolute =
        material.diffuseTexture.empty() ? "" : std::filesystem::absolute(material.diffuseTexture, error);
    // If no absolute path can be made, the name is used as it stands. Normalising works on the
    // text alone: "/a/../b.png" becomes "/b.png" without a look at the disk.
    return error ? material.diffuseTexture : absolute.lexically_normal().string();
}

/// An "image" of the texture file, with the material's uv transform.
AtNode *imageShader(const SceneObject &object, const Material &material, const std::string &file)
{
    AtNode *image = commandNode("image", object.name + ":texture");
    AiNodeSetStr(image, AtString("filename"), AtString(file.c_str()));
    AiNodeSetFlt(image, AtString("sscale"), material.textureScale.x);
    AiNodeSetFlt(image, AtString("tscale"), material.textureScale.y);
    AiNodeSetFlt(image, AtString("soffset"), material.textureOffset.x);
    AiNodeSetFlt(image, AtString("toffset"), material.textureOffset.y);
    return image;
}

/// A mesh's look: its material's colour, texture or vertex colours.
AtNode *meshShader(const SceneObject &object, TextureFileSource &textures)
{
    AtNode *surface = commandNode("standard_surface", object.name + ":surface");
    const Material material = object.material.value_or(Material());
    AiNodeSetFlt(surface, AtString("base"), 1.0f);
    AiNodeSetRGB(surface, AtString("base_color"), material.diffuse.x, material.diffuse.y, material.diffuse.z);
    // Reads the first sample without a check, so the caller has to pass an object that has
    // samples; assignShaders skips those without.
    const auto *mesh = Tovlin::runTimeCast<const TovlinScene::MeshPrimitive>(object.samples[0].get());
    if (const std::string file = textureFile(object, material, textures); !file.empty())
    {
        // The link takes the place of the base_color value set above, which otherwise stays in
        // effect.
        AiNodeLink(imageShader(object, material, file), "base_color", surface);
    }
    else if (mesh && mesh->variables.count("Cs"))
    {
        AtNode *colours = commandNode("user_data_rgb", object.name + ":Cs");
        AiNodeSetStr(colours, AtString("attribute"), AtString("Cs"));
        // The material's colour serves wherever the shape gives no "Cs" value.
        AiNodeSetRGB(colours, AtString("default"), material.diffuse.x, material.diffuse.y,
                     material.diffuse.z);
        AiNodeLink(colours, "base_color", surface);
    }
    return surface;
}

AtNode *plainShader()
{
    AtNode *plain = commandNode("standard_surface", "/tovlinArnold/surface");
    AiNodeSetFlt(plain, AtString("base"), 1.0f);
    AiNodeSetRGB(plain, AtString("base_color"), 0.8f, 0.8f, 0.8f);
    return plain;
}

} // namespace

void TovlinArnoldTool::assignShaders(const HostScene &scene, TextureFileSource &textures)
{
    AtNode *plain = nullptr;
    for (const SceneObject &object : scene.objects)
    {
        AtNode *node = AiNodeLookUpByName(nullptr, AtString(object.name.c_str()));
        // Passes over objects that have no node, have no samples, or whose node is not a shape.
        if (!node || object.samples.empty() || AiNodeEntryGetType(AiNodeGetNodeEntry(node)) != AI_NODE_SHAPE)
        {
            continue;
        }
        const bool mesh = object.samples[0]->isInstanceOf(TovlinScene::MeshPrimitive::staticTypeId());
        // The plain surface is made when the first non-mesh shape needs it and is then reused, so
        // a scene of meshes alone gets none.
        setShader(node, mesh ? meshShader(object, textures) : plain ? plain : (plain = plainShader()));
    }
}
