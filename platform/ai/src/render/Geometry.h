// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Geometry (Scene.cpp and one file per shape type): the shapes of the universe as Embree geometries, what
// a ray hit, and the user parameters of each shape resolved for its hits (Primvars.cpp).

#include "Camera.h"

#include <boost/container/small_vector.hpp>

#include <embree3/rtcore.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace AiRenderCore
{

/// Ray visibility bits of "visibility".
constexpr uint8_t cameraRay = 0x01;

/// What a ray hit.
struct Hit
{
    unsigned geomID, primID;
    float u, v;
    V3f Ng;
    V3f P;
    V3f direction;
    float t;
    /// The ray's time as a fraction of the shutter.
    float time;
};

/// Interpolation weights of a user parameter of one category at a hit: pairs of an element and its
/// weight. For AI_USERDEF_INDEXED the elements are face-corners, mapped through the parameter's index
/// array by the caller.
using Weights = boost::container::small_vector<std::pair<uint32_t, float>, 4>;

class Shader;
struct SurfacePoint;
class Shape;

/// One user parameter of a shape, resolved once per render (its category, values and indices), and
/// interpolated at the shape's hits.
class PrimvarSampler
{
public:
    /// A parameter that the shape does not have.
    PrimvarSampler() = default;
    /// The user parameter `name` of the shape; absent when the shape has none of a usable type.
    PrimvarSampler(const Shape &shape, AtString name);

    /// The value at a hit as up to three floats (a float in all three, a pair of floats and 0); false
    /// when the parameter is absent or its values do not fit the shape.
    bool sample(const Hit &hit, float out[3]) const;

private:
    const Shape *m_shape = nullptr;
    bool m_constant = false;
    float m_value[3] = {};
    uint8_t m_category = 0;
    int m_channels = 0;
    const float *m_values = nullptr;
    uint32_t m_count = 0;
    const uint32_t *m_indices = nullptr;
    uint32_t m_indexCount = 0;
};

class Shape
{
public:
    Shape(const AtNode *node) : node(node), name(AiNodeGetName(node)) {}
    virtual ~Shape() = default;

    /// The shading normal and the default uv at a hit; `point.N` and `point.Ng` arrive geometric.
    virtual void surface(const Hit &hit, SurfacePoint &point) const = 0;
    /// Weights of a user parameter of `category` holding `count` values; false when that count does not
    /// fit the shape.
    virtual bool weights(const Hit &hit, uint8_t category, uint32_t count, Weights &weights) const = 0;
    /// The node that holds the shape's user parameters.
    virtual const AtNode *dataNode() const { return node; }

    const AtNode *node;
    std::string name;
    const Shader *shader = nullptr;
    /// Whether surface() leaves the normals geometric and the uv the hit's, so that a plain look shades
    /// the hit without it.
    bool plain = false;
    bool opaque = true;
    unsigned id = 0;
    /// The user parameters that the shaders read, by the slot that Shaders gave each name.
    std::vector<PrimvarSampler> primvars;
};

/// What the shapes' builders need besides the node: the device, the camera, the time steps and the shape's
/// matrix at each step.
struct ShapeContext
{
    RTCDevice device;
    const Camera &camera;
    TimeSteps steps;
    std::vector<M44f> matrix;
    /// The inverse transpose of each matrix, for normals.
    std::vector<M44f> normalMatrix;
    /// Each matrix's uniform scale, for radii.
    std::vector<float> radiusScale;
};

/// A built geometry for Embree and the shape that shades its hits; a null shape after a warning
/// naming the node.
struct BuiltShape
{
    std::unique_ptr<Shape> shape;
    RTCGeometry geometry = nullptr;
};

BuiltShape buildPolymesh(const AtNode *node, const ShapeContext &context);
BuiltShape buildCurves(const AtNode *node, const ShapeContext &context);
BuiltShape buildPoints(const AtNode *node, const ShapeContext &context);
BuiltShape buildSphere(const AtNode *node, const ShapeContext &context);

/// A warning that a shape is not rendered.
void warnSkipped(const AtNode *node, const std::string &reason);

/// Geometry types of the Embree device, checked once per render.
struct DeviceSupport;

/// The geometry and shape of a node of a shape type other than "ginstance", null after a warning.
BuiltShape buildShape(const AtNode *node, const ShapeContext &context, const DeviceSupport &support);
/// The parameters whose keys move or deform a shape of a type, "matrix" first.
std::vector<const char *> keyedParameters(const std::string &type);

class Shaders;
/// The compiled shader of a shape node's "shader", or null when it has none this core can use.
const Shader *shaderOf(const AtNode *node, Shaders &shaders);

struct DeviceSupport
{
    bool triangles = false, quads = false, subdivision = false, curves = false, points = false;
};

class Prototypes;

/// The ray-traced scene: every renderable shape of the universe in one Embree scene.
class Scene
{
public:
    Scene(RTCDevice device, const DeviceSupport &support, const Camera &camera, Shaders &shaders);
    ~Scene();
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    RTCScene embree() const { return m_scene; }
    const Shape *shape(unsigned geomID) const
    {
        return geomID < m_shapes.size() ? m_shapes[geomID].get() : nullptr;
    }
    /// The diagonal of the scene's bounds (1 when empty).
    float size() const { return m_size; }

    /// The closest hit of a ray, or false.
    bool intersect(const Ray &ray, Hit &hit) const;
    /// The closest hits of many coherent rays at once (camera rays of a tile), in place.
    void intersect(std::vector<RTCRayHit> &rays) const;
    /// The geometry whose shape a ray traced by Embree hit: an instance's own for a hit on an instance.
    static unsigned shapeOf(const RTCRayHit &rayhit)
    {
        return rayhit.hit.instID[0] != RTC_INVALID_GEOMETRY_ID ? rayhit.hit.instID[0] : rayhit.hit.geomID;
    }
    /// The hit in a ray traced by Embree, or false when it hit nothing.
    static bool hitOf(const RTCRayHit &rayhit, Hit &hit)
    {
        if (rayhit.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        {
            return false;
        }
        hit.geomID = shapeOf(rayhit);
        hit.primID = rayhit.hit.primID;
        hit.u = rayhit.hit.u;
        hit.v = rayhit.hit.v;
        hit.Ng = V3f(rayhit.hit.Ng_x, rayhit.hit.Ng_y, rayhit.hit.Ng_z);
        hit.t = rayhit.ray.tfar;
        hit.time = rayhit.ray.time;
        hit.direction = V3f(rayhit.ray.dir_x, rayhit.ray.dir_y, rayhit.ray.dir_z);
        hit.P = V3f(rayhit.ray.org_x, rayhit.ray.org_y, rayhit.ray.org_z) + hit.direction * hit.t;
        return true;
    }
    /// An Embree ray for `ray`, not yet traced.
    static RTCRayHit embreeRay(const Ray &ray)
    {
        RTCRayHit rayhit;
        rayhit.ray.org_x = ray.origin.x;
        rayhit.ray.org_y = ray.origin.y;
        rayhit.ray.org_z = ray.origin.z;
        rayhit.ray.dir_x = ray.direction.x;
        rayhit.ray.dir_y = ray.direction.y;
        rayhit.ray.dir_z = ray.direction.z;
        rayhit.ray.tnear = ray.tnear;
        rayhit.ray.tfar = ray.tfar;
        rayhit.ray.time = ray.time;
        rayhit.ray.mask = ~0u;
        rayhit.ray.id = 0;
        rayhit.ray.flags = 0;
        rayhit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rayhit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        return rayhit;
    }
    /// Whether anything lies along the ray between tnear and tfar at `time`, a fraction of the shutter.
    bool occluded(const V3f &origin, const V3f &direction, float tnear, float tfar, float time) const;

private:
    RTCScene m_scene = nullptr;
    std::vector<std::unique_ptr<Shape>> m_shapes;
    std::unique_ptr<Prototypes> m_prototypes;
    float m_size = 1.0f;
};

} // namespace AiRenderCore
