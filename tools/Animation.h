// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <assimp/scene.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/// Evaluating the animation of a scene Assimp read at the motion sample times of one frame.
///
/// Times are in frames. A frame F is sampled at F plus each of the equally spaced shutter offsets (one
/// sample at F itself when only one is asked for); the offsets are also the times the converted nodes get
/// as their motion range, and the camera's shutter. Frames become the animation's ticks through the frame
/// rate and the animation's ticks per second; an animation without ticks per second counts its keys in
/// frames. Node transforms come from the position, rotation and scaling keys (vectors interpolated
/// linearly, rotations spherically), with the channel's pre- and post-states before the first key and after
/// the last (the default state holds the nearest key, as the constant one does); morph-target weights from
/// the mesh morph channel of the mesh's node (linear between keys, held outside them) or else from the
/// targets' own weights; skinned meshes from their bones' nodes, offset matrices and vertex weights, normals
/// included. Problems that lose one item (a bone without a node, a morph target of another vertex count) are
/// Tovlin::msg warnings with the context "HostScene" naming the file.
namespace TovlinArnoldTool
{

/// A matrix of Assimp's (acting on column vectors) as Imath's (acting on row vectors, as the renderer's do).
Imath::M44f toImath(const aiMatrix4x4 &m);

/// What the command line asks of every file's animation; what is not set takes the file's default.
struct AnimationRequest
{
    /// The frame to sample; by default the animation's first key.
    std::optional<double> frame;
    /// Frames per second; by default the file's own (FBX states one), else 24.
    std::optional<double> fps;
    /// The shutter, in frames relative to the frame.
    double shutterOpen = -0.25;
    double shutterClose = 0.25;
    /// Samples over the shutter; by default 2 for a file with an animation, 1 without.
    std::optional<int> motionSamples;
    /// The animation's name or index; empty for the first.
    std::string animation;
};

/// The times one file is sampled at.
struct Sampling
{
    /// The animation evaluated; null for none.
    const aiAnimation *animation = nullptr;
    std::string animationName;
    double fps = 24.0;
    /// The frame of each sample, and the same in the animation's ticks.
    std::vector<double> frames;
    std::vector<double> ticks;
    /// The motion times of the nodes, the samples' offsets from the frame; empty for one sample.
    std::vector<float> times;
};

/// True for the command-line options of applyAnimationOption.
bool isAnimationOption(const std::string &option);

/// Sets the request's value for a command-line option: "--frame" (a number), "--fps" (a positive number),
/// "--shutter" ("OPEN,CLOSE", numbers, OPEN not after CLOSE), "--motion-samples" (a whole number from 1 to
/// 255) or "--animation" (a name or an index). Throws std::invalid_argument with the reason for a value it
/// cannot take.
void applyAnimationOption(const std::string &option, const std::string &value, AnimationRequest &request);

/// The sampling of `scene` (read from `path`, named in messages) for `request`. An animation asked for that
/// the file does not have is warned about, and the file is sampled without animation.
Sampling sampling(const aiScene &scene, const AnimationRequest &request, const std::string &path);

/// The words the summary gives a file's sampling: "animation \"walk\" at frames 0.75 and 1.25" (up to three
/// frames; "at 9 frames from 22 to 38" for more); empty without an animation.
std::string describeSampling(const Sampling &sampling);

/// A mesh's positions and normals (empty when it has none) at one sample.
struct MeshPose
{
    std::vector<Imath::V3f> positions;
    std::vector<Imath::V3f> normals;
};

/// The animation of one scene at the times of one sampling. The scene and the sampling must outlive it.
class SceneAnimation
{
public:
    SceneAnimation(const aiScene &scene, const Sampling &sampling, const std::string &path);

    /// The node's world transform at each sample; one when it holds still. Nodes the scene graph does not
    /// reach get their own transform.
    std::vector<Imath::M44f> worldTransforms(const aiNode &node) const;

    /// The mesh's pose, in the space of `node` that instances it, at each sample: none when the mesh is
    /// neither morphed nor skinned, one when its pose holds still, else one per sample.
    std::vector<MeshPose> meshPoses(const aiMesh &mesh, const aiNode &node) const;

private:
    std::vector<Imath::M44f> localTransforms(const aiNode &node) const;
    void addWorldTransforms();
    std::vector<std::vector<float>> morphWeights(const aiMesh &mesh, const aiNode &node) const;
    std::vector<std::vector<Imath::M44f>> boneMatrices(const aiMesh &mesh, const aiNode &node) const;

    const aiScene &m_scene;
    const Sampling &m_sampling;
    const std::string &m_path;
    std::unordered_map<std::string, const aiNodeAnim *> m_channels;
    std::unordered_map<std::string, const aiMeshMorphAnim *> m_morphChannels;
    std::unordered_map<std::string, const aiNode *> m_nodesByName;
    std::unordered_map<const aiNode *, std::vector<Imath::M44f>> m_worlds;
};

} // namespace TovlinArnoldTool
