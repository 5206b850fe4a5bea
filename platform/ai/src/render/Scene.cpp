// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The scene build: every shape node of the universe that camera rays see becomes one Embree geometry in
// world space (its "matrix" applied to its points), paired with the Shape that shades its hits. A shape
// with motion keys becomes a geometry of several time steps (Motion.cpp), each with its matrix and points
// at that step's time: the matrix keys are applied to the points, which moves them as Embree's
// interpolated motion transforms would, in one geometry. The shapes that instances draw are built first
// (Instances.cpp), each once in its own space; such a polymesh is itself drawn through its prototype when
// it holds still there, so that its geometry and tree are not built a second time in world space.

#include "Geometry.h"
#include "Instances.h"
#include "Shading.h"
#include "Unshown.h"

#include <cmath>

namespace AiRenderCore
{

// Turns the universe's shape nodes into one committed Embree scene and answers ray queries against
// it. For a node with the camera visibility bit, the constructor works out time steps and
// matrices, lets the builder for its type make the geometry, gives the shape its shader and files
// it under the geomID that Embree returns. A node that fails on the way is passed over and the
// build goes on. After the final commit the scene is only read: embreeRay fills a ray, Embree
// traces it, and hitOf turns the result into a Hit whose geomID leads back to the shape.
void warnSkipped(const AtNode *node, const std::string &reason)
{
    AiMsgWarning("[render] %s \"%s\" is not rendered: %s", AiNodeEntryGetName(AiNodeGetNodeEntry(node)),
                 AiNodeGetName(node), reason.c_str());
}

namespace
{

/// The time steps of a shape and its matrix at each; false after a warning when a matrix is unusable.
bool shapeContext(const AtNode *node, const Shutter &shutter, ShapeContext &context)
{
    context.steps = timeSteps(node, shutter, keyedParameters(AiNodeEntryGetName(AiNodeGetNodeEntry(node))));
    const KeyedArray<AtMatrix> matrices = keyedArray<AtMatrix>(node, "matrix", AI_TYPE_MATRIX);
    for (size_t step = 0; step < context.steps.count(); ++step)
    {
        const M44f m = matrices.data ? matrices.at(0, context.steps.key(step, matrices.keys)) : M44f();
        if (const char *problem = matrixProblem(m))
        {
            warnSkipped(node, problem);
            return false;
        }
        context.matrix.push_back(m);
        context.normalMatrix.push_back(m.inverse().transposed());
        context.radiusScale.push_back(float(std::cbrt(std::abs(determinant3(m)))));
    }
    return true;
}

} // namespace

/// The parameters whose keys move or deform a shape of each type.
std::vector<const char *> keyedParameters(const std::string &type)
{
    if (type == "polymesh")
    {
        return {"matrix", "vlist", "nlist"};
    }
    if (type == "curves")
    {
        return {"matrix", "points", "radius", "orientations"};
    }
    if (type == "points")
    {
        return {"matrix", "points", "radius"};
    }
    // Spheres end here, and so does a type without a builder, which build() turns away later.
    return {"matrix", "center", "radius"};
}

BuiltShape buildShape(const AtNode *node, const ShapeContext &context, const DeviceSupport &support)
{
    const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(node));
    const auto missing = [&](const char *what)
    {
        warnSkipped(node, std::string("this Embree has no ") + what + " geometry");
        return BuiltShape();
    };
    if (type == "polymesh")
    {
        const bool subdivision = AiNodeGetStr(node, AtString("subdiv_type")) == "catclark";
        if (!support.triangles || (subdivision && !support.subdivision))
        {
            return missing(subdivision ? "subdivision" : "triangle");
        }
        return buildPolymesh(node, context);
    }
    if (type == "curves")
    {
        return support.curves ? buildCurves(node, context) : missing("curve");
    }
    if (type == "points")
    {
        return support.points && support.quads ? buildPoints(node, context) : missing("point");
    }
    if (type == "sphere")
    {
        return support.points ? buildSphere(node, context) : missing("point");
    }
    warnSkipped(node, "this renderer has no geometry for its type");
    return BuiltShape();
}

const Shader *shaderOf(const AtNode *node, Shaders &shaders)
{
    const AtArray *array = AiNodeGetArray(node, AtString("shader"));
    const AtNode *shader = array && AiArrayGetNumElements(array) > 0
                               ? static_cast<const AtNode *>(AiArrayGetPtr(array, 0))
                               : nullptr;
    return shader ? shaders.get(shader) : nullptr;
}

namespace
{

const AtString g_visibility("visibility");
const AtString g_opaque("opaque");
const AtString g_id("id");

/// The shape nodes of the universe that camera rays see and this preview shows, in the universe's order.
std::vector<const AtNode *> drawnShapes(Unshown &unshown)
{
    std::vector<const AtNode *> drawn;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE);
    while (!AiNodeIteratorFinished(iterator))
    {
        const AtNode *node = AiNodeIteratorGetNext(iterator);
        if (node && (AiNodeGetByte(node, g_visibility) & cameraRay) && !unshown.skip(node))
        {
            drawn.push_back(node);
        }
    }
    AiNodeIteratorDestroy(iterator);
    return drawn;
}

/// The geometry and shape that draw a node; a null shape after a warning naming it.
BuiltShape buildDrawn(const AtNode *node, RTCDevice device, const DeviceSupport &support,
                      const Camera &camera, const Prototypes &prototypes)
{
    if (isInstance(node))
    {
        return buildInstance(node, camera, prototypes);
    }
    // A shape that instances draw is drawn through the same prototype where that looks the same.
    if (const Prototypes::Prototype *prototype = prototypes.find(node);
        prototype && prototype->drawsShapeInPlace)
    {
        return buildInPlace(node, *prototype, camera, prototypes);
    }
    ShapeContext context{device, camera, {}, {}, {}, {}};
    return shapeContext(node, camera.shutter(), context) ? buildShape(node, context, support) : BuiltShape();
}

/// Attaches a node's built shape to the scene with the node's shading settings, its shape kept by the
/// geometry's id in `shapes`; drops a null one.
void attach(const AtNode *node, BuiltShape built, Shaders &shaders, RTCScene scene,
            std::vector<std::unique_ptr<Shape>> &shapes)
{
    if (!built.shape || !built.geometry)
    {
        if (built.geometry)
        {
            rtcReleaseGeometry(built.geometry);
        }
        return;
    }
    // An instance without a shader of its own keeps its shape's.
    if (const Shader *shader = shaderOf(node, shaders))
    {
        built.shape->shader = shader;
    }
    else if (!built.shape->shader)
    {
        built.shape->shader = shaders.fallback();
    }
    built.shape->opaque = AiNodeGetBool(node, g_opaque);
    built.shape->id = AiNodeGetUInt(node, g_id);
    rtcCommitGeometry(built.geometry);
    const unsigned geomID = rtcAttachGeometry(scene, built.geometry);
    rtcReleaseGeometry(built.geometry);
    if (shapes.size() <= geomID)
    {
        shapes.resize(geomID + 1);
    }
    shapes[geomID] = std::move(built.shape);
}

} // namespace

Scene::Scene(RTCDevice device, const DeviceSupport &support, const Camera &camera, Shaders &shaders)
{
    m_prototypes = std::make_unique<Prototypes>(device, support, camera, shaders);
    m_scene = rtcNewScene(device);
    // Measured on a mesh of a million triangles, the high quality's tree builds 2.9 times slower on one
    // thread and traces camera rays no faster than the medium's.
    rtcSetSceneBuildQuality(m_scene, RTC_BUILD_QUALITY_MEDIUM);
    Unshown unshown;
    const std::vector<const AtNode *> drawn = drawnShapes(unshown);
    m_prototypes->build(drawn);
    for (const AtNode *node : drawn)
    {
        attach(node, buildDrawn(node, device, support, camera, *m_prototypes), shaders, m_scene, m_shapes);
    }
    unshown.warn();
    // Every shader is compiled by now: each shape resolves the user parameters that any of them reads.
    for (const std::unique_ptr<Shape> &shape : m_shapes)
    {
        if (shape)
        {
            for (const AtString name : shaders.primvarNames())
            {
                shape->primvars.emplace_back(*shape, name);
            }
        }
    }
    rtcCommitScene(m_scene);

    RTCBounds bounds;
    rtcGetSceneBounds(m_scene, &bounds);
    const V3f diagonal(bounds.upper_x - bounds.lower_x, bounds.upper_y - bounds.lower_y,
                       bounds.upper_z - bounds.lower_z);
    if (finite(diagonal) && diagonal.length() > 0.0f)
    {
        m_size = diagonal.length();
    }
}

// This body runs before the members are destroyed, so Embree lets go of its scene while the Shape
// objects still exist. The device belongs to the caller.
Scene::~Scene()
{
    rtcReleaseScene(m_scene);
}

bool Scene::intersect(const Ray &ray, Hit &hit) const
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rayhit = embreeRay(ray);
    rtcIntersect1(m_scene, &context, &rayhit);
    return hitOf(rayhit, hit);
}

// Each element must come from embreeRay or be set up alike, and is read afterwards with hitOf; the
// order of the rays is kept. The coherent flag affects speed, not which hits are found.
void Scene::intersect(std::vector<RTCRayHit> &rays) const
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    rtcIntersect1M(m_scene, &context, rays.data(), unsigned(rays.size()), sizeof(RTCRayHit));
}

bool Scene::occluded(const V3f &origin, const V3f &direction, float tnear, float tfar, float time) const
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay ray = embreeRay(Ray{origin, direction, tnear, tfar, time}).ray;
    rtcOccluded1(m_scene, &context, &ray);
    return ray.tfar < 0.0f;
}

} // namespace AiRenderCore
