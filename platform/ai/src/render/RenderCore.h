// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The declarations shared by the modules of the render core (see README.md in this folder).

#include "ai.h"

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <embree3/rtcore.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace AiRenderCore
{

using Imath::M44f;
using Imath::V2f;
using Imath::V3f;

/// Ray visibility bits of "visibility".
constexpr uint8_t cameraRay = 0x01;
/// The background depth of the "Z" output.
constexpr float backgroundDepth = 1e30f;

// ---- Sampling (Sampling.cpp)

/// The random numbers of one camera sample: a position in the pixel, a time in [0, 1) over the shutter
/// and a position on the lens in [0, 1)², each stratified over the pixel's samples.
struct CameraSample
{
    V2f film;
    float time;
    V2f lens;
};

/// Identifies one camera sample for seeding: the same sample gets the same numbers on every thread.
struct SampleKey
{
    int x, y;
    unsigned index, count;
    unsigned seed;
};

/// The camera samples of one pixel: sample `index` of `key.count` (a square), `key.index` ignored. The
/// pixel's seeds are hashed once.
class PixelSampler
{
public:
    explicit PixelSampler(const SampleKey &key);
    CameraSample sample(unsigned index) const;

private:
    unsigned permuted(unsigned index, int which) const
    {
        return (index * m_permutations[which].first + m_permutations[which].second) % m_count;
    }

    unsigned m_side, m_count;
    uint32_t m_seeds[5];
    /// The time's and the lens's permutations of the strata: multiplier and offset.
    std::pair<unsigned, unsigned> m_permutations[2];
};

/// A uniform number in [0, 1) for dimension `dimension` of a sample.
float sampleNumber(const SampleKey &key, unsigned dimension);
/// A hash of 32 bits.
uint32_t hash(uint32_t value);

// ---- Cameras (Camera.cpp)

struct Ray
{
    V3f origin;
    V3f direction;
    float tnear, tfar;
    float time;
};

class Camera
{
public:
    /// The camera of `node` for an image of `xres` by `yres`; null after an error naming the node.
    static std::unique_ptr<Camera> make(const AtNode *node, int xres, int yres, float pixelAspect);

    /// The ray through film position `raster` (pixels, from the top left corner).
    Ray ray(const V2f &raster, const CameraSample &sample) const;

    V3f position() const { return m_position; }
    /// The camera's axes in world space, unit length.
    V3f right() const { return m_right; }
    V3f up() const { return m_up; }
    V3f forward() const { return m_forward; }
    bool perspective() const { return m_perspective; }
    float farClip() const { return m_far; }

private:
    bool m_perspective = true;
    M44f m_matrix;
    V3f m_position, m_right, m_up, m_forward;
    V2f m_windowMin, m_windowMax;
    float m_tanHalfFov = 1.0f;
    float m_near = 0.0f, m_far = 1e30f;
    int m_xres = 1, m_yres = 1;
    float m_yScale = 1.0f;
    float m_shutterStart = 0.0f, m_shutterEnd = 0.0f;
};

// ---- Geometry (Scene.cpp and one file per shape type)

/// What a ray hit.
struct Hit
{
    unsigned geomID, primID;
    float u, v;
    V3f Ng;
    V3f P;
    V3f direction;
    float t;
};

/// Interpolation weights of a user parameter of one category at a hit; for AI_USERDEF_INDEXED the
/// indices are face-corners, mapped through the parameter's index array by the caller.
struct Weights
{
    uint32_t index[4] = {};
    float weight[4] = {};
    int count = 0;
};

class Shader;
struct SurfacePoint;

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

    const AtNode *node;
    std::string name;
    const Shader *shader = nullptr;
    bool opaque = true;
    unsigned id = 0;
};

/// A matrix and the shape's node it came from, for the shapes' builders.
struct ShapeContext
{
    RTCDevice device;
    const Camera &camera;
    M44f matrix;
    /// The inverse transpose of the matrix, for normals.
    M44f normalMatrix;
    /// The matrix's uniform scale, for radii.
    float radiusScale;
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

/// Geometry types of the Embree device, checked once per render.
struct DeviceSupport
{
    bool triangles = false, quads = false, subdivision = false, curves = false, points = false;
};

class Shaders;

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
    /// The hit in a ray traced by Embree, or false when it hit nothing.
    static bool hitOf(const RTCRayHit &rayhit, Hit &hit);
    /// An Embree ray for `ray`, not yet traced.
    static RTCRayHit embreeRay(const Ray &ray);
    /// Whether anything lies along the ray between tnear and tfar.
    bool occluded(const V3f &origin, const V3f &direction, float tnear, float tfar) const;

private:
    RTCScene m_scene = nullptr;
    std::vector<std::unique_ptr<Shape>> m_shapes;
    float m_size = 1.0f;
};

// ---- Shading (Shaders.cpp)

/// A shaded point.
struct SurfacePoint
{
    V3f P;
    /// Shading and geometric normals, unit length, not flipped towards the ray.
    V3f N, Ng;
    V2f uv;
    V3f direction;
    const Shape *shape = nullptr;
    const Hit *hit = nullptr;
};

/// What a shader needs to know besides the point: the scene for occlusion rays, the camera light and the
/// sample for seeding.
struct ShadingContext
{
    const Scene &scene;
    const Camera &camera;
    const SampleKey &sample;
    /// Counts the rays traced.
    uint64_t &rays;
};

class Shader
{
public:
    virtual ~Shader() = default;
    virtual AtRGB evaluate(const SurfacePoint &point, const ShadingContext &context) const = 0;
    /// Opacity in [0, 1], used by shapes whose "opaque" is off.
    virtual float opacity() const { return 1.0f; }
};

/// The shaders of the universe, compiled once per render with their links; textures are read through one
/// OpenImageIO texture system.
class Shaders
{
public:
    Shaders();
    ~Shaders();
    Shaders(const Shaders &) = delete;
    Shaders &operator=(const Shaders &) = delete;

    /// The shader of a shader node, compiled on first use; null after an error for nodes that are no
    /// shader this core knows.
    const Shader *get(const AtNode *node);
    /// The look of shapes without a shader: utility, ndoteye, grey.
    const Shader *fallback() const { return m_fallback.get(); }

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<Shader> m_fallback;
};

/// Whether a float is finite.
inline bool finite(float f)
{
    return f - f == 0.0f;
}
inline bool finite(const V3f &v)
{
    return finite(v.x) && finite(v.y) && finite(v.z);
}

/// The elements of key 0 of an array parameter of `type`, or null and 0 when absent or of another type.
template<typename T>
const T *arrayData(const AtNode *node, const char *param, uint8_t type, uint32_t &count)
{
    const AtArray *array = AiNodeGetArray(node, AtString(param));
    count = 0;
    if (!array || AiArrayGetNumElements(array) == 0)
    {
        return nullptr;
    }
    const uint8_t arrayType = AiArrayGetType(array);
    const bool integers = (type == AI_TYPE_UINT || type == AI_TYPE_INT) &&
                          (arrayType == AI_TYPE_UINT || arrayType == AI_TYPE_INT);
    if (arrayType != type && !integers)
    {
        return nullptr;
    }
    count = AiArrayGetNumElements(array);
    return static_cast<const T *>(AiArrayMapConst(array));
}

/// Key 0 of a node's "matrix" array; the identity when it is empty.
M44f nodeMatrix(const AtNode *node);

/// A warning that a shape is not rendered.
void warnSkipped(const AtNode *node, const std::string &reason);

} // namespace AiRenderCore
