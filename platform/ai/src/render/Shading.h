// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Shading (Shaders.cpp): the shaders of the universe, compiled once per render, and what they see of a hit.

#include "Geometry.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace AiRenderCore
{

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

/// A look that needs of a point only its normal and the ray's direction: a constant colour or the normal
/// as a colour, flat or times |N . the unit direction| (utility's flat and ndoteye shading).
struct PlainLook
{
    bool normalColor = false;
    bool ndoteye = false;
    AtRGB color;

    AtRGB operator()(const V3f &N, const V3f &direction) const
    {
        const AtRGB c = normalColor ? AtRGB(N.x, N.y, N.z) : color;
        if (!ndoteye)
        {
            return c;
        }
        const float f = std::abs(N.dot(direction.normalized()));
        return AtRGB(c.r * f, c.g * f, c.b * f);
    }
};

class Shader
{
public:
    virtual ~Shader() = default;
    virtual AtRGB evaluate(const SurfacePoint &point, const ShadingContext &context) const = 0;
    /// Opacity in [0, 1], used by shapes whose "opaque" is off.
    virtual float opacity() const { return 1.0f; }

    /// The shader's look when it is a plain one: the tile loop then shades the shapes whose surface is
    /// plain without a SurfacePoint or a call.
    std::optional<PlainLook> plain;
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

    /// The shader of a shader node, compiled on first use: the utility look after a warning for a type this
    /// core does not have; null after an error for a shader linked into itself.
    const Shader *get(const AtNode *node);
    /// The look of shapes without a shader: utility, ndoteye, grey.
    const Shader *fallback() const { return m_fallback.get(); }
    /// The names of the user parameters that the compiled shaders read, each at the slot of
    /// `Shape::primvars` where a shader finds it.
    const std::vector<AtString> &primvarNames() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::unique_ptr<Shader> m_fallback;
};

} // namespace AiRenderCore
