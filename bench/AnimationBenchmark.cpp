// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Samples an animated scene as tovlin-arnold does, from the aiScene to the host scene's objects: a grid of
// 257 x 257 vertices skinned to a chain of 8 bones (each vertex weighted to the 2 nearest) that bend over the
// shutter, and the same grid with 8 morph targets whose weights change. Reported per sample set: the
// vertices posed per second, over all samples.

#include "HostScene.h"

#include <benchmark/benchmark.h>

#include <assimp/scene.h>

#include <memory>

using namespace TovlinArnoldTool;

namespace
{

// 257 vertices a side give 256 quads, so 32 columns of quads lie between neighbouring joints and
// the column spacing, 8 / 256, is exact in float.
const unsigned g_side = 257;
const unsigned g_bones = 8;
const unsigned g_targets = 8;

// The parent takes ownership: Assimp's addChildren sets the child's mParent, and the parent's
// destructor deletes the child, so the returned pointer is only for reference.
aiNode *addChild(aiNode *parent, const std::string &name, const aiMatrix4x4 &local = aiMatrix4x4())
{
    aiNode *child = new aiNode(name);
    child->mTransformation = local;
    parent->addChildren(1, &child);
    return child;
}

/// A grid of quads in the xy plane, x from 0 to g_bones, instanced by `node`.
aiMesh *gridMesh(aiNode *node)
{
    aiMesh *mesh = new aiMesh;
    mesh->mName = "grid";
    mesh->mPrimitiveTypes = aiPrimitiveType_POLYGON;
    mesh->mNumVertices = g_side * g_side;
    // The mesh's destructor releases these arrays with delete[], so each has to come from new[];
    // the same holds for the faces' indices below.
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
    {
        const float step = float(g_bones) / float(g_side - 1);
        mesh->mVertices[v] = aiVector3D(float(v % g_side) * step, float(v / g_side) * step, 0);
        mesh->mNormals[v] = aiVector3D(0, 0, 1);
    }
    mesh->mNumFaces = (g_side - 1) * (g_side - 1);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f)
    {
        // Skips one vertex per row, as a row has 256 faces but 257 vertices: face 257 is row 1,
        // column 1, so its corner is 257 + 1 = 258 and its indices are 258, 259, 516, 515,
        // counter-clockwise around +z like the normals.
        const unsigned corner = f / (g_side - 1) * g_side + f % (g_side - 1);
        mesh->mFaces[f].mNumIndices = 4;
        mesh->mFaces[f].mIndices = new unsigned[4]{corner, corner + 1, corner + g_side + 1, corner + g_side};
    }
    node->mNumMeshes = 1;
    // Index 0 refers to the scene's mesh array, so the mesh must be the first one there.
    node->mMeshes = new unsigned[1]{0};
    return mesh;
}

/// Bone b covers x from b to b + 1; a vertex is weighted to the bones of its column's two nearest joints.
void addSkin(aiMesh &mesh, aiNode &root, aiAnimation &animation)
{
    // Gathered per bone first, because Assimp stores weights by bone in arrays of a fixed size.
    std::vector<std::vector<aiVertexWeight>> weights(g_bones);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v)
    {
        const float x = mesh.mVertices[v].x;
        // The last column has x = 8, which would name a ninth bone; the clamp gives it bone 7 with
        // along = 1.
        const unsigned bone = std::min(unsigned(x), g_bones - 1);
        const float along = x - float(bone);
        // The two weights add up to 1: at x = 2.5, bone 2 gets 0.75 and bone 3 gets 0.25. Past x =
        // 7 both entries go to bone 7.
        weights[bone].push_back(aiVertexWeight(v, 1 - 0.5f * along));
        weights[std::min(bone + 1, g_bones - 1)].push_back(aiVertexWeight(v, 0.5f * along));
    }
    mesh.mNumBones = g_bones;
    mesh.mBones = new aiBone *[g_bones];
    animation.mNumChannels = g_bones;
    animation.mChannels = new aiNodeAnim *[g_bones];
    aiNode *parent = &root;
    for (unsigned b = 0; b < g_bones; ++b)
    {
        const std::string name = "bone" + std::to_string(b);
        aiMatrix4x4 local;
        // Each joint sits one unit along its parent, so joint b rests at x = b.
        parent = addChild(parent, name, aiMatrix4x4::Translation(aiVector3D(b ? 1.0f : 0.0f, 0, 0), local));
        aiBone *bone = mesh.mBones[b] = new aiBone;
        bone->mName = name;
        // Inverse of the joint's rest position, taking grid vertices into the bone's space; it
        // must change together with the translation above.
        aiMatrix4x4::Translation(aiVector3D(-float(b), 0, 0), bone->mOffsetMatrix);
        bone->mNumWeights = unsigned(weights[b].size());
        bone->mWeights = new aiVertexWeight[weights[b].size()];
        std::copy(weights[b].begin(), weights[b].end(), bone->mWeights);
        aiNodeAnim *channel = animation.mChannels[b] = new aiNodeAnim;
        // The shared name is what ties channel, bone and node together.
        channel->mNodeName = name;
        channel->mNumRotationKeys = 2;
        // Each joint turns 0.2 radians about z relative to its parent, so the turns add up along
        // the chain to 1.6 radians at the last bone by tick 24.
        channel->mRotationKeys = new aiQuatKey[2]{aiQuatKey(0, aiQuaternion()),
                                                  aiQuatKey(24, aiQuaternion(aiVector3D(0, 0, 1), 0.2f))};
    }
}

void addMorphs(aiMesh &mesh, aiAnimation &animation)
{
    mesh.mNumAnimMeshes = g_targets;
    mesh.mAnimMeshes = new aiAnimMesh *[g_targets];
    for (unsigned t = 0; t < g_targets; ++t)
    {
        aiAnimMesh *target = mesh.mAnimMeshes[t] = new aiAnimMesh;
        target->mNumVertices = mesh.mNumVertices;
        target->mVertices = new aiVector3D[mesh.mNumVertices];
        target->mNormals = new aiVector3D[mesh.mNumVertices];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v)
        {
            // Targets hold whole positions, not offsets from the base: target 0 is the grid raised
            // by 0.1, target 7 by 0.8.
            target->mVertices[v] = mesh.mVertices[v] + aiVector3D(0, 0, float(t + 1) * 0.1f);
            target->mNormals[v] = aiVector3D(0, 0, 1);
        }
    }
    animation.mNumMorphMeshChannels = 1;
    animation.mMorphMeshChannels = new aiMeshMorphAnim *[1] { new aiMeshMorphAnim };
    aiMeshMorphAnim &channel = *animation.mMorphMeshChannels[0];
    // Matches the name given to both the mesh and its node.
    channel.mName = "grid";
    channel.mNumKeys = 2;
    channel.mKeys = new aiMeshMorphKey[2];
    for (unsigned k = 0; k < 2; ++k)
    {
        channel.mKeys[k].mTime = 24.0 * k;
        channel.mKeys[k].mNumValuesAndWeights = g_targets;
        channel.mKeys[k].mValues = new unsigned[g_targets];
        channel.mKeys[k].mWeights = new double[g_targets];
        for (unsigned t = 0; t < g_targets; ++t)
        {
            channel.mKeys[k].mValues[t] = t;
            // All weights are 0 at the first key; at the second they run from 0.1 for target 0 to
            // 0.8 for target 7.
            channel.mKeys[k].mWeights[t] = k * 0.1 * (t + 1);
        }
    }
}

// The returned scene owns everything hung on it. The mesh and the animation must exist before the
// skin or the morphs are added, as both write into them.
std::unique_ptr<aiScene> animatedScene(bool skinned)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh *[1] { gridMesh(addChild(scene->mRootNode, "grid")) };
    scene->mNumAnimations = 1;
    scene->mAnimations = new aiAnimation *[1] { new aiAnimation };
    // With keys at ticks 0 and 24, the motion lasts one second.
    scene->mAnimations[0]->mTicksPerSecond = 24;
    if (skinned)
    {
        addSkin(*scene->mMeshes[0], *scene->mRootNode, *scene->mAnimations[0]);
    }
    else
    {
        addMorphs(*scene->mMeshes[0], *scene->mAnimations[0]);
    }
    return scene;
}

void sample(benchmark::State &state, bool skinned)
{
    // Built once outside the loop, so that only the conversion to a host scene is timed.
    const std::unique_ptr<aiScene> scene = animatedScene(skinned);
    AnimationRequest request;
    request.frame = 12;
    request.motionSamples = int(state.range(0));
    for (auto _ : state)
    {
        // The host scene is destroyed at the end of each iteration, so freeing it is timed too.
        HostScene host = hostScene(*scene, "grid", CameraPlacement::OwnFrame, request);
        benchmark::DoNotOptimize(host.objects.data());
    }
    // One iteration with 8 samples counts 8 x 66,049 = 528,392 vertices.
    state.SetItemsProcessed(state.iterations() * state.range(0) * scene->mMeshes[0]->mNumVertices);
}

void BM_SkinnedGrid(benchmark::State &state)
{
    sample(state, true);
}

void BM_MorphedGrid(benchmark::State &state)
{
    sample(state, false);
}

// The arguments are the motion sample counts that sample() reads from range(0).
BENCHMARK(BM_SkinnedGrid)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MorphedGrid)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
