// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "CheckedImport.h"

#include "BlendCamera.h"
#include "DiscreetCamera.h"
#include "HostScene.h"
#include "Material.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

#include <boost/format.hpp>

#include <array>
#include <filesystem>
#include <unordered_set>
#include <vector>

using namespace TovlinArnoldTool;

namespace
{

const char *g_context = "HostScene";

/// Why a face is left out; the order is the order of the warnings.
enum FaceFault
{
    NoFault,
    NoVertices,
    TooManyVertices,
    MissingVertex,
    TooFewVertices,
    FaceFaultCount
};

const std::string g_faultDescriptions[FaceFaultCount] = {
    "",
    "without vertices",
    "of more than " + std::to_string(AI_MAX_FACE_INDICES) + " vertices",
    "referring to vertices the mesh does not have",
    "with fewer than 3 vertices",
};

std::string meshName(const aiMesh *mesh, unsigned index)
{
    return mesh && mesh->mName.length ? std::string(mesh->mName.C_Str()) : "mesh" + std::to_string(index);
}

void warn(const boost::format &message)
{
    Tovlin::msg(Tovlin::Msg::Warning, g_context, message);
}

/// The fault of a face, ignoring its vertex count below 3.
FaceFault indexFault(const aiFace &face, unsigned vertexCount)
{
    if (!face.mNumIndices || !face.mIndices)
    {
        return NoVertices;
    }
    if (face.mNumIndices > AI_MAX_FACE_INDICES)
    {
        return TooManyVertices;
    }
    for (unsigned i = 0; i < face.mNumIndices; ++i)
    {
        if (face.mIndices[i] >= vertexCount)
        {
            return MissingVertex;
        }
    }
    return NoFault;
}

unsigned primitiveType(unsigned indexCount)
{
    switch (indexCount)
    {
    case 1:
        return aiPrimitiveType_POINT;
    case 2:
        return aiPrimitiveType_LINE;
    case 3:
        return aiPrimitiveType_TRIANGLE;
    default:
        return aiPrimitiveType_POLYGON;
    }
}

/// Leaves out the faulty faces of a mesh with its positions and faces present, and sets its primitive
/// types from the faces kept; returns the number kept.
unsigned checkFaces(aiMesh &mesh, const std::string &name, const std::string &path)
{
    std::vector<FaceFault> faults(mesh.mNumFaces);
    bool polygons = false;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
    {
        faults[f] = indexFault(mesh.mFaces[f], mesh.mNumVertices);
        polygons |= faults[f] == NoFault && mesh.mFaces[f].mNumIndices >= 3;
    }
    // Points and lines are what the importer says the mesh holds (as OBJ's "p" and "l"); a face of 1 or 2
    // vertices otherwise is a broken polygon. Without the importer's word, polygons beside it tell.
    const unsigned declared = mesh.mPrimitiveTypes & ~aiPrimitiveType_NGONEncodingFlag;
    const auto brokenPolygon = [&](unsigned indexCount)
    { return indexCount < 3 && (declared ? !(declared & primitiveType(indexCount)) : polygons); };
    std::array<unsigned, FaceFaultCount> counts{};
    unsigned kept = 0;
    unsigned types = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
    {
        aiFace &face = mesh.mFaces[f];
        if (faults[f] == NoFault && brokenPolygon(face.mNumIndices))
        {
            faults[f] = TooFewVertices;
        }
        ++counts[faults[f]];
        if (faults[f] != NoFault)
        {
            continue;
        }
        // The faces left out move to the end of the array, which still frees them all.
        std::swap(mesh.mFaces[kept].mIndices, face.mIndices);
        std::swap(mesh.mFaces[kept].mNumIndices, face.mNumIndices);
        types |= primitiveType(mesh.mFaces[kept].mNumIndices);
        ++kept;
    }
    for (int fault = NoFault + 1; fault < FaceFaultCount; ++fault)
    {
        if (counts[fault])
        {
            warn(boost::format("Leaving out %i face%s of mesh \"%s\" of \"%s\" %s") % counts[fault] %
                 (counts[fault] == 1 ? "" : "s") % name % path % g_faultDescriptions[fault]);
        }
    }
    mesh.mNumFaces = kept;
    mesh.mPrimitiveTypes = types | (mesh.mPrimitiveTypes & aiPrimitiveType_NGONEncodingFlag);
    return kept;
}

/// Why a mesh cannot be used at all, or null when its faces are to be checked.
const char *meshFault(const aiMesh *mesh)
{
    if (!mesh)
    {
        return "its data is missing";
    }
    if (mesh->mNumVertices && !mesh->mVertices)
    {
        return "its positions are missing";
    }
    if (mesh->mNumFaces && !mesh->mFaces)
    {
        return "its faces are missing";
    }
    return nullptr;
}

/// Checks every mesh and removes those that cannot be used; returns the new index of each old one, or -1.
std::vector<int> checkMeshes(aiScene &scene, const std::string &path)
{
    std::vector<int> newIndex(scene.mMeshes ? scene.mNumMeshes : 0, -1);
    unsigned kept = 0;
    for (unsigned i = 0; i < newIndex.size(); ++i)
    {
        aiMesh *mesh = scene.mMeshes[i];
        const std::string name = meshName(mesh, i);
        const char *fault = meshFault(mesh);
        if (!fault && mesh->mNumFaces && !checkFaces(*mesh, name, path))
        {
            fault = "none of its faces can be used";
        }
        if (fault)
        {
            warn(boost::format("Skipping mesh \"%s\" of \"%s\": %s") % name % path % fault);
            delete mesh;
            continue;
        }
        scene.mMeshes[kept] = mesh;
        newIndex[i] = static_cast<int>(kept++);
    }
    scene.mNumMeshes = kept;
    return newIndex;
}

/// Renumbers each node's mesh references after checkMeshes, dropping those to meshes removed or missing.
void checkNodes(aiScene &scene, const std::vector<int> &newIndex, const std::string &path)
{
    struct Pending
    {
        aiNode *node;
        std::string path;
    };
    std::vector<Pending> stack{{scene.mRootNode, ""}};
    std::unordered_set<const aiNode *> visited;
    while (!stack.empty())
    {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        if (!pending.node || !visited.insert(pending.node).second)
        {
            continue;
        }
        aiNode &node = *pending.node;
        const std::string nodePath =
            pending.path + "/" + (node.mName.length ? std::string(node.mName.C_Str()) : "node");
        unsigned kept = 0;
        for (unsigned i = 0; node.mMeshes && i < node.mNumMeshes; ++i)
        {
            const unsigned mesh = node.mMeshes[i];
            if (mesh >= newIndex.size())
            {
                warn(boost::format(
                         "Skipping mesh \"%s\" of \"%s\": it refers to a mesh the file does not have") %
                     nodePath % path);
            }
            else if (newIndex[mesh] >= 0)
            {
                node.mMeshes[kept++] = static_cast<unsigned>(newIndex[mesh]);
            }
        }
        node.mNumMeshes = kept;
        for (unsigned i = node.mChildren ? node.mNumChildren : 0; i-- > 0;)
        {
            stack.push_back({node.mChildren[i], nodePath});
        }
    }
}

/// Marks the node of the camera that a Blender file's scene looks through (activeCameraKey).
void markActiveCamera(aiScene &scene, const std::string &path)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension != ".blend" && extension != ".BLEND")
    {
        return;
    }
    const std::string camera = blendSceneCamera(path);
    aiNode *node = camera.empty() || !scene.mRootNode ? nullptr : scene.mRootNode->FindNode(camera.c_str());
    if (node)
    {
        if (!node->mMetaData)
        {
            node->mMetaData = new aiMetadata;
        }
        node->mMetaData->Add(activeCameraKey, true);
    }
}

} // namespace

void TovlinArnoldTool::checkScene(aiScene &scene, const std::string &path)
{
    checkNodes(scene, checkMeshes(scene, path), path);
}

const aiScene *TovlinArnoldTool::readCheckedScene(Assimp::Importer &importer, const std::string &path)
{
    const aiScene *scene = importer.ReadFile(path, 0);
    if (scene && scene->mRootNode)
    {
        // The importer owns the scene and lets its post-processing steps change it; so may the checks.
        checkScene(*const_cast<aiScene *>(scene), path);
        scene = importer.ApplyPostProcessing(assimpPostProcessSteps);
    }
    if (scene)
    {
        markActiveCamera(*const_cast<aiScene *>(scene), path);
        restoreDiscreetCameraAims(*const_cast<aiScene *>(scene), path);
    }
    if (!scene || !scene->mRootNode)
    {
        const char *reason = importer.GetErrorString();
        throw Tovlin::Exception(boost::str(boost::format("Cannot import \"%s\": %s") % path %
                                           (*reason ? reason : "the importer gave no scene")));
    }
    return scene;
}
