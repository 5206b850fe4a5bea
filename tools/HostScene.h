// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Animation.h"

#include "Tovlin/Object.h"

#include <Imath/ImathColor.h>
#include <Imath/ImathMatrix.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The scene of the tovlin-arnold host: the objects to convert, each with the name of the node it becomes,
/// its world transform and its motion samples.
///
/// Importing reads a 3D file with Assimp and builds one object per mesh reference of each scene-graph node
/// (meshes become MeshPrimitives, meshes of points PointsPrimitives) and one per camera. Object names are the
/// node's path in the scene graph, made unique. A file that cannot be read throws Tovlin::Exception naming
/// the file and the importer's reason; an item of the file that cannot be converted is skipped with a
/// Tovlin::msg warning with the context "HostScene" naming the file and the item. Objects are shared,
/// immutable once built, and may be read from several threads at once.
namespace TovlinArnoldTool
{

/// A texture held in the model file, as Assimp gives it: the bytes of an image file, or raw pixels.
struct EmbeddedTexture
{
    /// How the file refers to it ("*0", or the name of the image it was read from), for messages.
    std::string name;
    /// The image file's format, as a file extension ("png", "jpg", ...), when it is compressed; empty
    /// for raw pixels.
    std::string format;
    /// The image file's bytes, or width x height pixels of 8-bit red, green, blue and alpha, in rows from
    /// the top.
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
};

/// The look of an imported mesh, from its material, for rendering.
struct Material
{
    Imath::Color3f diffuse = Imath::Color3f(0.8f);
    /// The material's diffuse texture when it names a file that exists (as named, or by its file name
    /// beside the model); empty otherwise.
    std::string diffuseTexture;
    /// The material's diffuse texture when the file holds it; shared by the materials that use it.
    std::shared_ptr<const EmbeddedTexture> embeddedTexture;
    /// The texture coordinates' transform: (u, v) * scale + offset.
    Imath::V2f textureScale = Imath::V2f(1.0f), textureOffset = Imath::V2f(0.0f);
};

/// A direction along an axis of the world: the up axis a file states.
struct SignedAxis
{
    /// 0 for x, 1 for y, 2 for z.
    int axis = 1;
    /// 1 along the axis, -1 against it.
    int sign = 1;

    bool operator==(const SignedAxis &other) const { return axis == other.axis && sign == other.sign; }
};

/// One scene object and the node it becomes.
struct SceneObject
{
    /// The node's name, unique within its scene.
    std::string name;
    /// One sample, or one per motion sample.
    std::vector<Tovlin::ConstObjectPtr> samples;
    /// Empty when nothing moves, else the time of each motion sample.
    std::vector<float> sampleTimes;
    /// The world transform: one, or one per sample time. An object of one sample and several transforms
    /// holds still in its own space and moves with its transform.
    std::vector<Imath::M44f> transforms;
    /// The material of an imported mesh; none for other objects.
    std::optional<Material> material = std::nullopt;
    /// For a camera: whether it is the one its file looks through (Blender's scene camera).
    bool activeCamera = false;
    /// The up axis its file states (statedUpAxis); none where the file states none.
    std::optional<SignedAxis> statedUp = std::nullopt;
};

struct HostScene
{
    std::vector<SceneObject> objects;
    /// What each file's animation was sampled at (describeSampling), for the summary.
    std::vector<std::string> animations;
};

/// The post-processing steps every import asks of Assimp: shared vertices and one primitive type per mesh.
/// Assimp's own validation is not asked for, as it refuses point clouds (meshes without faces); the import
/// checks what it reads instead.
constexpr unsigned assimpPostProcessSteps = aiProcess_JoinIdenticalVertices | aiProcess_SortByPType;

/// Imports the 3D file at `path` in this process (readCheckedScene, then hostScene). Throws
/// Tovlin::Exception "Cannot import \"PATH\": REASON" when Assimp cannot read it.
HostScene importFile(const std::string &path, const AnimationRequest &request = AnimationRequest());

/// How an importer fills a camera's own frame, which Assimp documents as relative to the camera's node.
enum class CameraPlacement
{
    /// The camera stands at its position and looks along its look-at vector with its up vector, in its
    /// node's space.
    OwnFrame,
    /// As OwnFrame, but the position repeats the node's translation (glTF), which would count it twice:
    /// the camera stands at its node's origin.
    NodeOrigin,
    /// The node's frame is the camera's: it looks down the node's -z with y up (ASE, whose importer leaves
    /// the position, look-at and up vectors at their defaults).
    NodeFrame,
};

/// How the importer that read `scene` places its cameras (from the format Assimp names in its metadata).
CameraPlacement cameraPlacement(const aiScene &scene);

/// The up axis `scene` states in its metadata ("UpAxis" 0, 1 or 2 and "UpAxisSign" 1 or -1, as Assimp's FBX
/// reader gives them), which its coordinates keep; none where it states none. A stated axis out of that
/// range is warned about (naming `path`) and none is returned. Readers that turn their format's axis to y
/// themselves (Collada, 3DS) state none.
std::optional<SignedAxis> statedUpAxis(const aiScene &scene, const std::string &path);

/// The host scene of a scene Assimp read from `path` (named in messages), sampled at the times `request`
/// gives it (Animation.h), each object with the up axis the scene states; a scene that gives no objects is
/// warned about.
HostScene hostScene(const aiScene &scene, const std::string &path, CameraPlacement cameraPlacement,
                    const AnimationRequest &request = AnimationRequest());

/// Gives every object a name of its own: the first object of a name keeps it, later ones get ":1", ":2",
/// ... appended, skipping names in use.
void makeNamesUnique(HostScene &scene);

} // namespace TovlinArnoldTool
