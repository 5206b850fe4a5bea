// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "HostScene.h"
#include "Animation.h"
#include "Material.h"

#include "CheckedImport.h"
#include "DiscreetCamera.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"

#include <assimp/Importer.hpp>
#include <assimp/commonMetaData.h>
#include <assimp/scene.h>

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

using namespace TovlinArnoldTool;
using TovlinScene::PrimitiveVariable;

namespace
{

const char *g_context = "HostScene";
// Cameras get a full-frame film back; the focal length then follows from the field of view. Their image is
// this wide, and as high as their aspect ratio (or the default one, when the file gives none) makes it.
const float g_filmWidth = 36.0f;
const int g_resolutionWidth = 1920;
const int g_maxResolutionHeight = 16 * g_resolutionWidth;
const float g_defaultAspect = 640.0f / 480.0f;
// The largest usable coordinate of a position: a sixteenth of the ray tracer's range (Embree's 1.844e18), so
// that a camera framing such positions stays within that range too. NaN, which no comparison admits, is
// unusable as well.
const float g_largestCoordinate = 1e17f;

struct ImportContext
{
    const std::string &path;
    const aiScene &scene;
    /// The cameras by name: each belongs to the nodes of its name.
    std::multimap<std::string, const aiCamera *> cameras;
    std::unordered_set<const aiCamera *> placedCameras;
    CameraPlacement cameraPlacement;
    /// The primitive made from each mesh, shared by the nodes that instance it.
    std::vector<Tovlin::ConstObjectPtr> primitives;
    const Sampling &sampling;
    const SceneAnimation &animation;
    HostScene &host;
    MaterialReader materials;
    std::optional<SignedAxis> statedUp;
};

void warnSkipped(const std::string &path, const char *kind, const std::string &name,
                 const std::string &reason)
{
    Tovlin::msg(Tovlin::Msg::Warning, g_context,
                boost::format("Skipping %s \"%s\" of \"%s\": %s") % kind % name % path % reason);
}

std::string text(const aiString &name, const char *fallback)
{
    return name.length ? std::string(name.C_Str()) : std::string(fallback);
}

/// The name of the index-th channel of a kind: "uv", "uv1", "uv2", ...
std::string channelName(const char *base, int index)
{
    return index ? base + std::to_string(index) : std::string(base);
}

Imath::V3f toImath(const aiVector3D &v)
{
    return Imath::V3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

/// The converted values of `values`, or of those of `subset` when it is given.
template<typename Out, typename In, typename Convert>
std::vector<Out> gather(const In *values, unsigned count, const std::vector<unsigned> *subset,
                        Convert convert)
{
    std::vector<Out> result;
    result.reserve(subset ? subset->size() : count);
    if (subset)
    {
        std::transform(subset->begin(), subset->end(), std::back_inserter(result),
                       [&](unsigned i) { return convert(values[i]); });
    }
    else
    {
        std::transform(values, values + count, std::back_inserter(result), convert);
    }
    return result;
}

Tovlin::V3fVectorDataPtr vectors(const aiVector3D *values, unsigned count,
                                 Tovlin::GeometricData::Interpretation interpretation,
                                 const std::vector<unsigned> *subset = nullptr)
{
    return new Tovlin::V3fVectorData(
        gather<Imath::V3f>(values, count, subset, [](const aiVector3D &v) { return toImath(v); }),
        interpretation);
}

Tovlin::V2fVectorDataPtr textureCoordinates(const aiVector3D *values, unsigned count,
                                            const std::vector<unsigned> *subset)
{
    return new Tovlin::V2fVectorData(
        gather<Imath::V2f>(values, count, subset,
                           [](const aiVector3D &v)
                           { return Imath::V2f(static_cast<float>(v.x), static_cast<float>(v.y)); }),
        Tovlin::GeometricData::UV);
}

Tovlin::Color3fVectorDataPtr colours(const aiColor4D *values, unsigned count,
                                     const std::vector<unsigned> *subset)
{
    return new Tovlin::Color3fVectorData(gather<Imath::Color3f>(
        values, count, subset, [](const aiColor4D &c) { return Imath::Color3f(c.r, c.g, c.b); }));
}

/// Normals as "N", texture coordinates as "uv", "uv1", ... and colours as "Cs", "Cs1", ..., all per vertex:
/// of every vertex, or of those of `subset` when it is given.
void addVertexVariables(TovlinScene::Primitive &primitive, const aiMesh &mesh,
                        const std::vector<unsigned> *subset = nullptr)
{
    if (mesh.HasNormals())
    {
        primitive.variables["N"] =
            PrimitiveVariable(PrimitiveVariable::Vertex, vectors(mesh.mNormals, mesh.mNumVertices,
                                                                 Tovlin::GeometricData::Normal, subset));
    }
    int uvSet = 0;
    for (unsigned channel = 0; channel < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++channel)
    {
        if (mesh.HasTextureCoords(channel))
        {
            primitive.variables[channelName("uv", uvSet++)] =
                PrimitiveVariable(PrimitiveVariable::Vertex, textureCoordinates(mesh.mTextureCoords[channel],
                                                                                mesh.mNumVertices, subset));
        }
    }
    int colourSet = 0;
    for (unsigned channel = 0; channel < AI_MAX_NUMBER_OF_COLOR_SETS; ++channel)
    {
        if (mesh.HasVertexColors(channel))
        {
            primitive.variables[channelName("Cs", colourSet++)] = PrimitiveVariable(
                PrimitiveVariable::Vertex, colours(mesh.mColors[channel], mesh.mNumVertices, subset));
        }
    }
}

/// Whether each vertex's position is usable: finite and within the ray tracer's range; empty when all are.
std::vector<bool> finitePositions(const aiMesh &mesh)
{
    const auto finite = [](const aiVector3D &p)
    {
        return std::abs(p.x) <= g_largestCoordinate && std::abs(p.y) <= g_largestCoordinate &&
               std::abs(p.z) <= g_largestCoordinate;
    };
    if (std::all_of(mesh.mVertices, mesh.mVertices + mesh.mNumVertices, finite))
    {
        return {};
    }
    std::vector<bool> result(mesh.mNumVertices);
    std::transform(mesh.mVertices, mesh.mVertices + mesh.mNumVertices, result.begin(), finite);
    return result;
}

void warnNotFinite(const std::string &object, const std::string &path, size_t count, const char *elements)
{
    Tovlin::msg(
        Tovlin::Msg::Warning, g_context,
        boost::format("Leaving out %i %s of \"%s\" of \"%s\" whose positions are not finite or larger "
                      "than 1e17") %
            count % elements % object % path);
}

/// The polygon mesh of `mesh`, without the faces that use a vertex whose position is not finite (warned
/// about, naming `object` of the file `path`).
Tovlin::ConstObjectPtr meshPrimitive(const aiMesh &mesh, const std::string &object, const std::string &path)
{
    if (!mesh.mFaces)
    {
        throw Tovlin::Exception("its faces are missing");
    }
    const std::vector<bool> finite = finitePositions(mesh);
    Tovlin::IntVectorDataPtr verticesPerFace = new Tovlin::IntVectorData;
    Tovlin::IntVectorDataPtr vertexIds = new Tovlin::IntVectorData;
    std::vector<int> &counts = verticesPerFace->writable();
    std::vector<int> &ids = vertexIds->writable();
    counts.reserve(mesh.mNumFaces);
    size_t leftOut = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
    {
        const aiFace &face = mesh.mFaces[f];
        if (face.mNumIndices && !face.mIndices)
        {
            throw Tovlin::Exception(boost::str(boost::format("the vertices of face %i are missing") % f));
        }
        const size_t faceStart = ids.size();
        for (unsigned i = 0; i < face.mNumIndices; ++i)
        {
            if (face.mIndices[i] >= mesh.mNumVertices)
            {
                throw Tovlin::Exception(boost::str(boost::format("face %i refers to vertex %i of %i") % f %
                                                   face.mIndices[i] % mesh.mNumVertices));
            }
            ids.push_back(static_cast<int>(face.mIndices[i]));
        }
        if (!finite.empty() &&
            !std::all_of(ids.begin() + faceStart, ids.end(), [&](int v) { return finite[v]; }))
        {
            ids.resize(faceStart);
            ++leftOut;
            continue;
        }
        counts.push_back(static_cast<int>(face.mNumIndices));
    }
    if (counts.empty())
    {
        throw Tovlin::Exception("none of its faces has finite positions");
    }
    if (leftOut)
    {
        warnNotFinite(object, path, leftOut, leftOut == 1 ? "face" : "faces");
    }
    TovlinScene::MeshPrimitivePtr result = new TovlinScene::MeshPrimitive(
        verticesPerFace, vertexIds, "linear",
        vectors(mesh.mVertices, mesh.mNumVertices, Tovlin::GeometricData::Point));
    addVertexVariables(*result, mesh);
    return result;
}

/// The point cloud of `mesh`, without the points whose position is not finite (warned about, naming
/// `object` of the file `path`).
Tovlin::ConstObjectPtr pointsPrimitive(const aiMesh &mesh, const std::string &object, const std::string &path)
{
    const std::vector<bool> finite = finitePositions(mesh);
    std::vector<unsigned> kept;
    for (unsigned i = 0; i < finite.size(); ++i)
    {
        if (finite[i])
        {
            kept.push_back(i);
        }
    }
    if (!finite.empty() && kept.empty())
    {
        throw Tovlin::Exception("none of its points has a finite position");
    }
    const std::vector<unsigned> *subset = finite.empty() ? nullptr : &kept;
    if (subset)
    {
        const size_t leftOut = mesh.mNumVertices - kept.size();
        warnNotFinite(object, path, leftOut, leftOut == 1 ? "point" : "points");
    }
    TovlinScene::PointsPrimitivePtr result = new TovlinScene::PointsPrimitive(
        vectors(mesh.mVertices, mesh.mNumVertices, Tovlin::GeometricData::Point, subset));
    addVertexVariables(*result, mesh, subset);
    return result;
}

/// The primitive made from a mesh: a point cloud when it has points only or no faces at all, else a polygon
/// mesh. Throws Tovlin::Exception for meshes that cannot be converted.
Tovlin::ConstObjectPtr primitive(const aiMesh &mesh, const std::string &object, const std::string &path)
{
    if (mesh.mNumVertices && !mesh.mVertices)
    {
        throw Tovlin::Exception("its positions are missing");
    }
    const unsigned types = mesh.mPrimitiveTypes & ~aiPrimitiveType_NGONEncodingFlag;
    if (types == aiPrimitiveType_POINT || !mesh.mNumFaces)
    {
        return pointsPrimitive(mesh, object, path);
    }
    if (types & aiPrimitiveType_LINE)
    {
        throw Tovlin::Exception("it holds lines, which are not converted");
    }
    return meshPrimitive(mesh, object, path);
}

Imath::V2i resolution(float aspect)
{
    const long height = std::lround(static_cast<float>(g_resolutionWidth) / aspect);
    return Imath::V2i(g_resolutionWidth,
                      static_cast<int>(std::clamp(height, 1L, long(g_maxResolutionHeight))));
}

bool finite(const Imath::V2f &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

/// The file's clipping planes when they are usable (0 <= near < far, near finite), else the camera's own.
void setClippingPlanes(TovlinScene::Camera &camera, const aiCamera &source, const std::string &name,
                       const std::string &path)
{
    const float near = source.mClipPlaneNear;
    const float far = source.mClipPlaneFar;
    if (near >= 0 && std::isfinite(near) && far > near)
    {
        camera.setClippingPlanes(Imath::V2f(near, far));
        return;
    }
    const Imath::V2f &fallback = camera.getClippingPlanes();
    Tovlin::msg(Tovlin::Msg::Warning, g_context,
                boost::format("Camera \"%s\" of \"%s\" has unusable clipping planes (near %g, far %g): using "
                              "near %g and far %g") %
                    name % path % near % far % fallback.x % fallback.y);
}

/// The camera's projection and film back: the film spans the field of view (perspective) or the view box
/// (orthographic) horizontally, and its height follows the image's aspect ratio.
TovlinScene::CameraPtr camera(const aiCamera &source, const std::string &name, const std::string &path)
{
    TovlinScene::CameraPtr result = new TovlinScene::Camera;
    const float aspect =
        std::isfinite(source.mAspect) && source.mAspect > 0 ? source.mAspect : g_defaultAspect;
    result->setResolution(resolution(aspect));

    float width = 0;
    if (source.mOrthographicWidth > 0 && std::isfinite(source.mOrthographicWidth))
    {
        result->setProjection("orthographic");
        width = 2 * source.mOrthographicWidth;
    }
    else
    {
        // Assimp documents this as half the horizontal angle, but its importers (glTF, Collada, FBX) give
        // the whole angle.
        const float fieldOfView = source.mHorizontalFOV;
        if (!(fieldOfView > 0 && fieldOfView < static_cast<float>(M_PI)))
        {
            throw Tovlin::Exception(
                boost::str(boost::format("unusable field of view (%g radians)") % fieldOfView));
        }
        result->setProjection("perspective");
        width = g_filmWidth;
        result->setFocalLength(0.5f * g_filmWidth / std::tan(0.5f * fieldOfView));
    }
    const Imath::V2i &pixels = result->getResolution();
    result->setAperture(
        Imath::V2f(width, width * static_cast<float>(pixels.y) / static_cast<float>(pixels.x)));
    const Imath::Box2f window = result->frustum();
    if (!finite(window.min) || !finite(window.max))
    {
        throw Tovlin::Exception(
            boost::str(boost::format("its screen window is not finite (orthographic width %g)") %
                       source.mOrthographicWidth));
    }
    setClippingPlanes(*result, source, name, path);
    return result;
}

Imath::V3f normalizedOr(const Imath::V3f &v, const Imath::V3f &fallback)
{
    return v.length() > 0 ? v.normalized() : fallback;
}

/// The camera's frame in its node's space: the renderer's cameras look down their -z axis with y up.
Imath::M44f cameraFrame(const aiCamera &source, CameraPlacement placement)
{
    if (placement == CameraPlacement::NodeFrame)
    {
        return Imath::M44f();
    }
    const Imath::V3f z = -normalizedOr(toImath(source.mLookAt), Imath::V3f(0, 0, 1));
    Imath::V3f x = toImath(source.mUp).cross(z);
    if (!(x.length() > 0))
    {
        x = (std::abs(z.y) < 0.9f ? Imath::V3f(0, 1, 0) : Imath::V3f(1, 0, 0)).cross(z);
    }
    x.normalize();
    const Imath::V3f y = z.cross(x);
    const Imath::V3f p = placement == CameraPlacement::NodeOrigin ? Imath::V3f(0) : toImath(source.mPosition);
    return Imath::M44f(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, p.x, p.y, p.z, 1);
}

/// Adds an object of one sample or one per sample time, and one transform or one per sample time; it gets
/// the sample times when either varies.
void addObject(ImportContext &context, std::string name, std::vector<Tovlin::ConstObjectPtr> samples,
               std::vector<Imath::M44f> transforms)
{
    const bool moves = samples.size() > 1 || transforms.size() > 1;
    SceneObject object{std::move(name), std::move(samples),
                       moves ? context.sampling.times : std::vector<float>(), std::move(transforms)};
    object.statedUp = context.statedUp;
    context.host.objects.push_back(std::move(object));
}

/// The camera aiming from its position in the node of world transform `world` at the world point `target`:
/// its look-at vector, in the node's space, towards the target (kept where it stands on the target).
aiCamera aimedAt(const aiCamera &source, const Imath::M44f &world, const Imath::V3f &target)
{
    Imath::V3f eye, direction;
    world.multVecMatrix(toImath(source.mPosition), eye);
    world.inverse().multDirMatrix(target - eye, direction);
    aiCamera aimed = source;
    if (direction.length() > 0)
    {
        aimed.mLookAt = aiVector3D(direction.x, direction.y, direction.z);
    }
    return aimed;
}

/// The world position at each sample of the node the camera node's metadata names as its target
/// (cameraTargetKey); empty when it names none the scene has.
std::vector<Imath::V3f> cameraTargets(const ImportContext &context, const aiNode &node)
{
    aiString name;
    const aiNode *target =
        node.mMetaData && node.mMetaData->Get(cameraTargetKey, name) && context.scene.mRootNode
            ? context.scene.mRootNode->FindNode(name)
            : nullptr;
    std::vector<Imath::V3f> result;
    for (const Imath::M44f &world :
         target ? context.animation.worldTransforms(*target) : std::vector<Imath::M44f>())
    {
        result.push_back(world.translation());
    }
    return result;
}

/// A camera of motion samples gets the shutter and one sample per time, whose keys the converter writes as
/// it does for any camera. A camera of `targets` (one, or one per sample) aims at the target of each sample.
void addCamera(ImportContext &context, const aiCamera &source, const std::string &name,
               const std::vector<Imath::M44f> &worlds, const std::vector<Imath::V3f> &targets = {})
{
    try
    {
        TovlinScene::CameraPtr converted = camera(source, name, context.path);
        const std::vector<float> &times = context.sampling.times;
        if (!times.empty())
        {
            converted->setShutter(Imath::V2f(times.front(), times.back()));
        }
        std::vector<Imath::M44f> transforms;
        for (size_t i = 0; i < std::max(worlds.size(), targets.size()); ++i)
        {
            const Imath::M44f &world = worlds[std::min(i, worlds.size() - 1)];
            const aiCamera aimed =
                targets.empty() ? source : aimedAt(source, world, targets[std::min(i, targets.size() - 1)]);
            transforms.push_back(cameraFrame(aimed, context.cameraPlacement) * world);
        }
        addObject(context, name,
                  std::vector<Tovlin::ConstObjectPtr>(std::max<size_t>(times.size(), 1), converted),
                  std::move(transforms));
    }
    catch (const Tovlin::Exception &e)
    {
        warnSkipped(context.path, "camera", name, e.what());
    }
}

/// The mesh's primitive in each pose: its positions, and its normals where it has them, replaced.
std::vector<Tovlin::ConstObjectPtr> posedPrimitives(const Tovlin::ConstObjectPtr &primitive,
                                                    std::vector<MeshPose> poses)
{
    std::vector<Tovlin::ConstObjectPtr> result;
    for (MeshPose &pose : poses)
    {
        const TovlinScene::PrimitivePtr posed =
            Tovlin::runTimeCast<TovlinScene::Primitive>(primitive->copy());
        posed->variables["P"] = PrimitiveVariable(
            PrimitiveVariable::Vertex,
            new Tovlin::V3fVectorData(std::move(pose.positions), Tovlin::GeometricData::Point));
        if (!pose.normals.empty() && posed->variables.count("N"))
        {
            posed->variables["N"] = PrimitiveVariable(
                PrimitiveVariable::Vertex,
                new Tovlin::V3fVectorData(std::move(pose.normals), Tovlin::GeometricData::Normal));
        }
        result.push_back(posed);
    }
    return result;
}

void addMesh(ImportContext &context, unsigned meshIndex, const std::string &name, const aiNode &node,
             const std::vector<Imath::M44f> &worlds)
{
    if (!context.scene.mMeshes || meshIndex >= context.scene.mNumMeshes || !context.scene.mMeshes[meshIndex])
    {
        warnSkipped(context.path, "mesh", name, "it refers to a mesh the file does not have");
        return;
    }
    Tovlin::ConstObjectPtr &object = context.primitives[meshIndex];
    try
    {
        const aiMesh &mesh = *context.scene.mMeshes[meshIndex];
        if (!object)
        {
            object = primitive(mesh, name, context.path);
        }
        std::vector<MeshPose> poses = context.animation.meshPoses(mesh, node);
        addObject(context, name,
                  poses.empty() ? std::vector<Tovlin::ConstObjectPtr>{object}
                                : posedPrimitives(object, std::move(poses)),
                  worlds);
        context.host.objects.back().material =
            context.materials.meshMaterial(*context.scene.mMeshes[meshIndex]);
    }
    catch (const Tovlin::Exception &e)
    {
        warnSkipped(context.path, "mesh", name, e.what());
    }
}

/// A node's objects are named by its path; a node of several meshes adds each mesh's name (or "meshN").
std::string meshObjectName(const ImportContext &context, const aiNode &node, const std::string &path,
                           unsigned i)
{
    if (node.mNumMeshes == 1)
    {
        return path;
    }
    const unsigned meshIndex = node.mMeshes[i];
    const bool named = context.scene.mMeshes && meshIndex < context.scene.mNumMeshes &&
                       context.scene.mMeshes[meshIndex] && context.scene.mMeshes[meshIndex]->mName.length;
    return path + "/" +
           (named ? std::string(context.scene.mMeshes[meshIndex]->mName.C_Str())
                  : "mesh" + std::to_string(i));
}

void addNodeObjects(ImportContext &context, const aiNode &node, const std::string &path)
{
    const std::vector<Imath::M44f> worlds = context.animation.worldTransforms(node);
    for (unsigned i = 0; node.mMeshes && i < node.mNumMeshes; ++i)
    {
        addMesh(context, node.mMeshes[i], meshObjectName(context, node, path, i), node, worlds);
    }
    const auto [first, last] = context.cameras.equal_range(node.mName.C_Str());
    bool active = false;
    const bool marked = node.mMetaData && node.mMetaData->Get(activeCameraKey, active) && active;
    for (auto it = first; it != last; ++it)
    {
        const size_t before = context.host.objects.size();
        addCamera(context, *it->second, path, worlds, cameraTargets(context, node));
        context.placedCameras.insert(it->second);
        if (marked && context.host.objects.size() > before)
        {
            context.host.objects.back().activeCamera = true;
        }
    }
}

/// Walks the scene graph depth first, children in order, with an explicit stack so that deep graphs cannot
/// exhaust the call stack; a node met twice is not walked again.
void addSceneGraph(ImportContext &context)
{
    struct Pending
    {
        const aiNode *node;
        std::string path;
    };
    std::vector<Pending> stack{{context.scene.mRootNode, ""}};
    std::unordered_set<const aiNode *> visited;
    while (!stack.empty())
    {
        Pending pending = std::move(stack.back());
        stack.pop_back();
        if (!pending.node || !visited.insert(pending.node).second)
        {
            continue;
        }
        const aiNode &node = *pending.node;
        const std::string path = pending.path + "/" + text(node.mName, "node");
        addNodeObjects(context, node, path);
        for (unsigned i = node.mChildren ? node.mNumChildren : 0; i-- > 0;)
        {
            stack.push_back({node.mChildren[i], path});
        }
    }
}

std::vector<const aiCamera *> sceneCameras(const aiScene &scene)
{
    std::vector<const aiCamera *> result;
    for (unsigned i = 0; scene.mCameras && i < scene.mNumCameras; ++i)
    {
        if (scene.mCameras[i])
        {
            result.push_back(scene.mCameras[i]);
        }
    }
    return result;
}

/// Cameras that no node places stand at the origin.
void addUnplacedCameras(ImportContext &context)
{
    for (const aiCamera *source : sceneCameras(context.scene))
    {
        if (!context.placedCameras.count(source))
        {
            addCamera(context, *source, "/" + text(source->mName, "camera"), {Imath::M44f()});
        }
    }
}

std::string sourceFormat(const aiScene &scene)
{
    aiString format;
    return scene.mMetaData && scene.mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format) ? format.C_Str() : "";
}

} // namespace

HostScene TovlinArnoldTool::importFile(const std::string &path, const AnimationRequest &request)
{
    Assimp::Importer importer;
    const aiScene *scene = readCheckedScene(importer, path);
    return hostScene(*scene, path, cameraPlacement(*scene), request);
}

CameraPlacement TovlinArnoldTool::cameraPlacement(const aiScene &scene)
{
    const std::string format = sourceFormat(scene);
    if (format == "glTF2 Importer")
    {
        return CameraPlacement::NodeOrigin;
    }
    return format == "ASE Importer" ? CameraPlacement::NodeFrame : CameraPlacement::OwnFrame;
}

std::optional<TovlinArnoldTool::SignedAxis> TovlinArnoldTool::statedUpAxis(const aiScene &scene,
                                                                           const std::string &path)
{
    int32_t axis = 0, sign = 1;
    if (!scene.mMetaData || !scene.mMetaData->Get("UpAxis", axis))
    {
        return std::nullopt;
    }
    scene.mMetaData->Get("UpAxisSign", sign);
    if (axis < 0 || axis > 2 || (sign != 1 && sign != -1))
    {
        Tovlin::msg(
            Tovlin::Msg::Warning, g_context,
            boost::format("\"%s\" states an up axis %i of sign %i, which is none of x, y and z: it is "
                          "not taken") %
                path % axis % sign);
        return std::nullopt;
    }
    return SignedAxis{axis, sign};
}

HostScene TovlinArnoldTool::hostScene(const aiScene &scene, const std::string &path,
                                      CameraPlacement cameraPlacement, const AnimationRequest &request)
{
    HostScene result;
    const Sampling times = sampling(scene, request, path);
    const SceneAnimation animation(scene, times, path);
    ImportContext context{path,
                          scene,
                          {},
                          {},
                          cameraPlacement,
                          std::vector<Tovlin::ConstObjectPtr>(scene.mMeshes ? scene.mNumMeshes : 0),
                          times,
                          animation,
                          result,
                          MaterialReader(scene, path),
                          statedUpAxis(scene, path)};
    const std::string sampled = describeSampling(times);
    if (!sampled.empty())
    {
        result.animations.push_back(sampled);
    }
    for (const aiCamera *source : sceneCameras(scene))
    {
        context.cameras.emplace(source->mName.C_Str(), source);
    }
    if (scene.mRootNode)
    {
        addSceneGraph(context);
    }
    addUnplacedCameras(context);
    makeNamesUnique(result);
    if (result.objects.empty())
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_context, boost::format("\"%s\" gave no objects") % path);
    }
    return result;
}

void TovlinArnoldTool::makeNamesUnique(HostScene &scene)
{
    std::unordered_set<std::string> taken;
    for (const SceneObject &object : scene.objects)
    {
        taken.insert(object.name);
    }
    std::unordered_set<std::string> assigned;
    // The suffix to try next for each name, so that many objects of one name are renamed in linear time.
    std::unordered_map<std::string, int> nextSuffix;
    for (SceneObject &object : scene.objects)
    {
        if (assigned.insert(object.name).second)
        {
            continue;
        }
        for (int &suffix = nextSuffix.emplace(object.name, 1).first->second;; ++suffix)
        {
            std::string candidate = object.name + ":" + std::to_string(suffix);
            if (!taken.count(candidate) && assigned.insert(candidate).second)
            {
                object.name = std::move(candidate);
                break;
            }
        }
    }
}
