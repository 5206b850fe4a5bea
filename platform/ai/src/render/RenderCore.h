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

// ---- Motion (Motion.cpp)

/// Where a time falls among keys spread evenly over a motion range: the key before it and the weight of
/// the key after it (0 on the last key).
struct KeyPosition
{
    unsigned key = 0;
    float weight = 0.0f;
};

/// The position of `time` among `keys` keys spread evenly over [start, end]; times outside the range hold
/// the first or the last key, and so does every time when the range is empty.
KeyPosition keyPosition(float time, float start, float end, unsigned keys);

/// The shutter interval of the render camera in scene time.
struct Shutter
{
    float start = 0.0f, end = 0.0f;
    bool open() const { return end > start; }
};

/// The Embree time steps of one shape: the scene time of each step (one step for a shape without motion)
/// and Embree's time range of the steps, in which the shutter is [0, 1].
struct TimeSteps
{
    std::vector<float> times{0.0f};
    float rangeStart = 0.0f, rangeEnd = 1.0f;
    float motionStart = 0.0f, motionEnd = 1.0f;

    size_t count() const { return times.size(); }
    /// Where step `step` falls among `keys` keys.
    KeyPosition key(size_t step, unsigned keys) const
    {
        return keyPosition(times[step], motionStart, motionEnd, keys);
    }
    /// Where a ray's time, a fraction of the shutter, falls among the steps.
    KeyPosition step(float time) const { return keyPosition(time, rangeStart, rangeEnd, unsigned(count())); }
};

/// The time steps that render the keys of `params` of a shape node over the shutter: the keys' times and
/// the shutter's ends, so that Embree's linear steps follow the keys exactly and hold the first and last.
/// A single step at the first key after a warning (a motion range that is not increasing) or an error (more
/// steps than Embree takes) naming the node.
TimeSteps timeSteps(const AtNode *node, const Shutter &shutter, const std::vector<const char *> &params);

/// Sets the time steps of an Embree geometry, before its buffers are made.
void setTimeSteps(RTCGeometry geometry, const TimeSteps &steps);

// ---- Cameras (Camera.cpp)

struct Ray
{
    V3f origin;
    V3f direction;
    float tnear, tfar;
    /// The time as a fraction of the shutter, in [0, 1]: Embree's ray time.
    float time;
};

class Camera
{
public:
    /// The camera of `node` for an image of `xres` by `yres`; null after an error naming the node.
    static std::unique_ptr<Camera> make(const AtNode *node, int xres, int yres, float pixelAspect);

    /// The ray through film position `raster` (pixels, from the top left corner) at the sample's time,
    /// drawn over the shutter as its "shutter_type" says, and through the sample's point on the lens.
    Ray ray(const V2f &raster, const CameraSample &sample) const;
    /// The fraction of the shutter at which a ray of uniform number `u` in [0, 1) looks.
    float shutterFraction(float u) const;

    /// The camera's position and axes (unit length) in world space at the middle of the shutter.
    V3f position() const { return m_position; }
    V3f right() const { return m_right; }
    V3f up() const { return m_up; }
    V3f forward() const { return m_forward; }
    bool perspective() const { return m_perspective; }
    float farClip() const { return m_far; }
    const Shutter &shutter() const { return m_shutter; }

    /// The settings that may have keys, at one time.
    struct Settings
    {
        M44f matrix;
        float fov = 54.43f;
        V2f windowMin, windowMax;
        float aperture = 0.0f, focus = 1.0f;
    };

private:
    Settings settingsAt(float time) const;
    V2f lensPoint(const V2f &u) const;

    enum class ShutterType
    {
        Box,
        Triangle,
        Curve
    };

    bool m_perspective = true;
    V3f m_position, m_right, m_up, m_forward;
    std::vector<M44f> m_matrices;
    std::vector<float> m_fovs, m_apertures, m_focusDistances;
    std::vector<V2f> m_windowMins, m_windowMaxs;
    float m_motionStart = 0.0f, m_motionEnd = 1.0f;
    int m_blades = 0;
    float m_bladeCurvature = 0.0f, m_apertureRotation = 0.0f;
    float m_near = 0.0f, m_far = 1e30f;
    int m_xres = 1, m_yres = 1;
    float m_yScale = 1.0f;
    Shutter m_shutter;
    ShutterType m_shutterType = ShutterType::Box;
    /// The shutter curve: its points and the integral of its openness up to each.
    std::vector<V2f> m_curve;
    std::vector<float> m_curveIntegral;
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
    /// The ray's time as a fraction of the shutter.
    float time;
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
    /// Whether anything lies along the ray between tnear and tfar at `time`, a fraction of the shutter.
    bool occluded(const V3f &origin, const V3f &direction, float tnear, float tfar, float time) const;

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

inline V3f value(const AtVector &v)
{
    return V3f(v.x, v.y, v.z);
}
inline V2f value(const AtVector2 &v)
{
    return V2f(v.x, v.y);
}
inline float value(float f)
{
    return f;
}
inline M44f value(const AtMatrix &m)
{
    return M44f(m.data);
}

/// The elements of an array parameter, `count` in each of its `keys` keys one after another.
template<typename T>
struct KeyedArray
{
    const T *data = nullptr;
    uint32_t count = 0;
    unsigned keys = 0;

    /// Element `i` interpolated at a key position.
    auto at(uint32_t i, KeyPosition position) const
    {
        const auto first = value(data[size_t(position.key) * count + i]);
        if (position.weight == 0.0f)
        {
            return first;
        }
        const auto second = value(data[size_t(position.key + 1) * count + i]);
        return first + (second - first) * position.weight;
    }
};

/// An array parameter of `type` with its keys; empty when absent, empty or of another type.
template<typename T>
KeyedArray<T> keyedArray(const AtNode *node, const char *param, uint8_t type)
{
    const AtArray *array = AiNodeGetArray(node, AtString(param));
    if (!array || AiArrayGetNumElements(array) == 0)
    {
        return {};
    }
    const uint8_t arrayType = AiArrayGetType(array);
    const bool integers = (type == AI_TYPE_UINT || type == AI_TYPE_INT) &&
                          (arrayType == AI_TYPE_UINT || arrayType == AI_TYPE_INT);
    if (arrayType != type && !integers)
    {
        return {};
    }
    return {static_cast<const T *>(AiArrayMapConst(array)), AiArrayGetNumElements(array),
            AiArrayGetNumKeys(array)};
}

/// The elements of key 0 of an array parameter of `type`, or null and 0 when absent or of another type.
template<typename T>
const T *arrayData(const AtNode *node, const char *param, uint8_t type, uint32_t &count)
{
    const KeyedArray<T> array = keyedArray<T>(node, param, type);
    count = array.count;
    return array.data;
}

/// A warning that a shape is not rendered.
void warnSkipped(const AtNode *node, const std::string &reason);

} // namespace AiRenderCore
