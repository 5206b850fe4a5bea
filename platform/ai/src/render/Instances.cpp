// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "ginstance": another shape drawn with the instance's "matrix" (which may hold keys), and under it the
// shape's own matrix unless "inherit_xform" is off. The shape is built once, in its own space, into an
// Embree scene of its own, and each instance is an Embree instance of that scene: one acceleration structure
// per distinct shape. This Embree takes one level of instances, so an instance of an instance is flattened
// into one instance of the innermost shape with the matrices of the chain composed. The instance's "shader"
// replaces the shape's when it has one (else that of the nearest instance on the way that has one); its
// "visibility", "opaque" and "id" are its own. All the prototypes are built before the instances, and their
// trees together: one shape's tree is small beside the machine.

#include "Instances.h"
#include "Shading.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

namespace AiRenderCore
{

namespace
{

/// The most instances of instances followed before a chain counts as a loop.
constexpr size_t maxInstanceDepth = 64;

const AtString g_node("node");
const AtString g_inheritXform("inherit_xform");
const AtString g_matrix("matrix");
const AtString g_motionStart("motion_start");
const AtString g_motionEnd("motion_end");
const AtString g_subdivType("subdiv_type");

/// What an instance draws: the shape at the end of its chain of instances, the instances on the way
/// (outermost first) and the nodes whose "matrix" places it, innermost first.
struct Chain
{
    const AtNode *shape = nullptr;
    std::vector<const AtNode *> instances;
    std::vector<const AtNode *> placements;
};

/// The instances on the way from a ginstance node (outermost first) and the node at the end of the way;
/// the reason it leads to no shape, or null.
const char *followInstances(const AtNode *instance, std::vector<const AtNode *> &instances,
                            const AtNode *&end)
{
    const AtNode *node = instance;
    while (node && isInstance(node))
    {
        if (instances.size() == maxInstanceDepth ||
            std::find(instances.begin(), instances.end(), node) != instances.end())
        {
            return "its \"node\" leads back to an instance on its way";
        }
        instances.push_back(node);
        node = static_cast<const AtNode *>(AiNodeGetPtr(node, g_node));
    }
    end = node;
    return node && AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_SHAPE
               ? nullptr
               : "its \"node\" names no shape";
}

/// The shape at the end of a ginstance node's chain, or null when it leads to none.
const AtNode *shapeDrawnBy(const AtNode *instance)
{
    std::vector<const AtNode *> instances;
    const AtNode *end = nullptr;
    return followInstances(instance, instances, end) ? nullptr : end;
}

/// The chain of a ginstance node; false after a warning when it leads to no shape.
bool chainOf(const AtNode *instance, Chain &chain)
{
    if (const char *problem = followInstances(instance, chain.instances, chain.shape))
    {
        warnSkipped(instance, problem);
        return false;
    }
    // Innermost first: each node's own matrix counts when the instance that draws it inherits it.
    std::vector<const AtNode *> drawn = {chain.shape};
    drawn.insert(drawn.end(), chain.instances.rbegin(), chain.instances.rend());
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        if (i + 1 == drawn.size() || AiNodeGetBool(drawn[i + 1], g_inheritXform))
        {
            chain.placements.push_back(drawn[i]);
        }
    }
    return true;
}

unsigned matrixKeys(const AtNode *node)
{
    const AtArray *array = AiNodeGetArray(node, g_matrix);
    return array && AiArrayGetNumElements(array) ? AiArrayGetNumKeys(array) : 1;
}

/// The matrix of a node at a scene time, between its keys over its own motion range.
M44f matrixAt(const AtNode *node, float time)
{
    const KeyedArray<AtMatrix> matrices = keyedArray<AtMatrix>(node, "matrix", AI_TYPE_MATRIX);
    if (!matrices.data)
    {
        return M44f();
    }
    const KeyPosition position =
        keyPosition(time, AiNodeGetFlt(node, g_motionStart), AiNodeGetFlt(node, g_motionEnd), matrices.keys);
    return matrices.at(0, position);
}

M44f lerp(const M44f &a, const M44f &b, float weight)
{
    M44f m;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            m[i][j] = a[i][j] + (b[i][j] - a[i][j]) * weight;
        }
    }
    return m;
}

/// An instance's hits: the shape's own shading in its space, the point, direction and normals carried
/// there and back by the instance's matrix at the ray's time (interpolated between steps as Embree does).
class Instance : public Shape
{
public:
    Instance(const AtNode *node, const Shape &prototype) : Shape(node), m_prototype(prototype) {}

    void surface(const Hit &hit, SurfacePoint &point) const override
    {
        const KeyPosition step = steps.step(hit.time);
        const M44f toWorld = step.weight > 0.0f
                                 ? lerp(matrices[step.key], matrices[step.key + 1], step.weight)
                                 : matrices[step.key];
        const M44f toObject = toWorld.inverse();
        Hit local = hit;
        toObject.multVecMatrix(hit.P, local.P);
        toObject.multDirMatrix(hit.direction, local.direction);
        SurfacePoint object = point;
        object.P = local.P;
        object.direction = local.direction;
        object.hit = &local;
        m_prototype.surface(local, object);
        const M44f normalMatrix = toObject.transposed();
        const auto toWorldNormal = [&](const V3f &n, const V3f &fallback)
        {
            V3f world;
            normalMatrix.multDirMatrix(n, world);
            return world.length() > 0.0f ? world.normalized() : fallback;
        };
        point.Ng = toWorldNormal(object.Ng, -hit.direction.normalized());
        point.N = toWorldNormal(object.N, point.Ng);
        point.uv = object.uv;
    }

    bool weights(const Hit &hit, uint8_t category, uint32_t count, Weights &weights) const override
    {
        return m_prototype.weights(hit, category, count, weights);
    }

    const AtNode *dataNode() const override { return m_prototype.dataNode(); }

    TimeSteps steps;
    /// The instance's placement at each step, object to world.
    std::vector<M44f> matrices;

private:
    const Shape &m_prototype;
};

/// The time steps of a chain: those of the node whose matrix has the most keys.
TimeSteps chainSteps(const Chain &chain, const Shutter &shutter)
{
    const AtNode *most =
        *std::max_element(chain.placements.begin(), chain.placements.end(),
                          [](const AtNode *a, const AtNode *b) { return matrixKeys(a) < matrixKeys(b); });
    return timeSteps(most, shutter, {"matrix"});
}

/// Whether every corner of a scene's bounds, placed by a matrix, is within Embree's range.
bool placedInRange(RTCScene scene, const M44f &placement)
{
    RTCBounds bounds;
    rtcGetSceneBounds(scene, &bounds);
    for (int corner = 0; corner < 8; ++corner)
    {
        const V3f point(corner & 1 ? bounds.upper_x : bounds.lower_x,
                        corner & 2 ? bounds.upper_y : bounds.lower_y,
                        corner & 4 ? bounds.upper_z : bounds.lower_z);
        V3f placed;
        placement.multVecMatrix(point, placed);
        if (!inRange(placed))
        {
            return false;
        }
    }
    return true;
}

} // namespace

bool isInstance(const AtNode *node)
{
    return std::strcmp(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "ginstance") == 0;
}

Prototypes::Prototypes(RTCDevice device, const DeviceSupport &support, const Camera &camera, Shaders &shaders)
    : m_device(device), m_support(support), m_camera(camera), m_shaders(shaders)
{
}

Prototypes::~Prototypes()
{
    for (const auto &[node, prototype] : m_built)
    {
        if (prototype)
        {
            rtcReleaseScene(prototype->scene);
        }
    }
}

void Prototypes::build(const std::vector<const AtNode *> &drawn)
{
    std::vector<RTCScene> scenes;
    for (const AtNode *node : drawn)
    {
        const AtNode *shape = isInstance(node) ? shapeDrawnBy(node) : nullptr;
        if (shape && !m_built.count(shape))
        {
            std::unique_ptr<Prototype> &prototype = m_built[shape];
            prototype = buildOne(shape);
            if (prototype)
            {
                scenes.push_back(prototype->scene);
            }
        }
    }
    // Each prototype's tree is small beside the machine: built together, they keep its threads busy.
    tbb::parallel_for(size_t(0), scenes.size(), [&](size_t i) { rtcCommitScene(scenes[i]); });
}

const Prototypes::Prototype *Prototypes::find(const AtNode *node) const
{
    const auto found = m_built.find(node);
    return found != m_built.end() ? found->second.get() : nullptr;
}

std::unique_ptr<Prototypes::Prototype> Prototypes::buildOne(const AtNode *node)
{
    const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(node));
    std::vector<const char *> params = keyedParameters(type);
    params.erase(params.begin()); // its own space: no "matrix"
    ShapeContext context{m_device, m_camera, timeSteps(node, m_camera.shutter(), params), {}, {}, {}};
    context.matrix.assign(context.steps.count(), M44f());
    context.normalMatrix = context.matrix;
    context.radiusScale.assign(context.steps.count(), 1.0f);
    BuiltShape built = buildShape(node, context, m_support);
    if (!built.shape || !built.geometry)
    {
        if (built.geometry)
        {
            rtcReleaseGeometry(built.geometry);
        }
        return nullptr;
    }
    const Shader *shader = shaderOf(node, m_shaders);
    built.shape->shader = shader ? shader : m_shaders.fallback();
    auto prototype = std::make_unique<Prototype>();
    prototype->scene = rtcNewScene(m_device);
    rtcSetSceneBuildQuality(prototype->scene, RTC_BUILD_QUALITY_MEDIUM);
    rtcCommitGeometry(built.geometry);
    rtcAttachGeometry(prototype->scene, built.geometry);
    rtcReleaseGeometry(built.geometry);
    prototype->shape = built.shape.get();
    prototype->drawsShapeInPlace =
        type == "polymesh" && AiNodeGetStr(node, g_subdivType) != "catclark" && context.steps.count() == 1;
    m_shapes.push_back(std::move(built.shape));
    return prototype;
}

namespace
{

/// The Embree instance and the shape of a node drawing `prototype` along `chain`; a null shape after a
/// warning naming the node.
BuiltShape buildPlaced(const AtNode *node, const Chain &chain, const Prototypes::Prototype &prototype,
                       const Camera &camera, const Prototypes &prototypes)
{
    auto instance = std::make_unique<Instance>(node, *prototype.shape);
    instance->steps = chainSteps(chain, camera.shutter());
    for (const float time : instance->steps.times)
    {
        M44f placement;
        for (const AtNode *placed : chain.placements)
        {
            placement = placement * matrixAt(placed, time);
        }
        if (const char *problem = matrixProblem(placement))
        {
            warnSkipped(node, problem);
            return {};
        }
        if (!placedInRange(prototype.scene, placement))
        {
            warnSkipped(node, "its matrix places its shape beyond 1e18");
            return {};
        }
        instance->matrices.push_back(placement);
    }
    RTCGeometry geometry = rtcNewGeometry(prototypes.device(), RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(geometry, prototype.scene);
    setTimeSteps(geometry, instance->steps);
    for (size_t step = 0; step < instance->matrices.size(); ++step)
    {
        // An affine matrix of row vectors is, element for element, Embree's column-major transform.
        rtcSetGeometryTransform(geometry, unsigned(step), RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR,
                                &instance->matrices[step][0][0]);
    }
    // The shader of the nearest instance on the way that has one, else the shape's.
    instance->shader = prototype.shape->shader;
    for (size_t inner = 1; inner < chain.instances.size(); ++inner)
    {
        if (const Shader *shader = shaderOf(chain.instances[inner], prototypes.shaders()))
        {
            instance->shader = shader;
            break;
        }
    }
    return {std::move(instance), geometry};
}

} // namespace

BuiltShape buildInstance(const AtNode *node, const Camera &camera, const Prototypes &prototypes)
{
    Chain chain;
    if (!chainOf(node, chain))
    {
        return {};
    }
    const Prototypes::Prototype *prototype = prototypes.find(chain.shape);
    if (!prototype)
    {
        warnSkipped(node, "its shape cannot be rendered");
        return {};
    }
    return buildPlaced(node, chain, *prototype, camera, prototypes);
}

BuiltShape buildInPlace(const AtNode *node, const Prototypes::Prototype &prototype, const Camera &camera,
                        const Prototypes &prototypes)
{
    Chain chain;
    chain.shape = node;
    chain.placements = {node};
    return buildPlaced(node, chain, prototype, camera, prototypes);
}

} // namespace AiRenderCore
