// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Shaders, compiled from their nodes once per render with their links (AiNodeLink): "utility",
// "standard_surface" (a viewport look: its base colour lit by a light at the camera, with ambient
// occlusion), "user_data_rgb" (a user parameter of the shape, interpolated by its category) and "image"
// (a texture read through OpenImageIO's texture system; uv (0, 0) is the image's bottom left corner).

#include "Shading.h"

#include <OpenImageIO/texture.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unordered_set>

namespace AiRenderCore
{

namespace
{

AtRGB operator*(const AtRGB &a, const AtRGB &b)
{
    return AtRGB(a.r * b.r, a.g * b.g, a.b * b.b);
}
AtRGB operator*(const AtRGB &a, float f)
{
    return AtRGB(a.r * f, a.g * f, a.b * f);
}
AtRGB operator+(const AtRGB &a, const AtRGB &b)
{
    return AtRGB(a.r + b.r, a.g + b.g, a.b + b.b);
}

AtRGB rgb(const V3f &v)
{
    return AtRGB(v.x, v.y, v.z);
}

/// A colour from a hash, for the id-like colour modes.
AtRGB hashColor(uint32_t value)
{
    // The low three bytes of the hash become r, g and b, each divided by 255 so that a byte of 255
    // gives 1 and a byte of 51 gives 0.2.
    const uint32_t h = hash(value + 0x51ED27u);
    return AtRGB(float(h & 0xFF) / 255.0f, float((h >> 8) & 0xFF) / 255.0f, float((h >> 16) & 0xFF) / 255.0f);
}

// 32-bit FNV-1a over the bytes of the name. It depends on the text alone, so a shape keeps its
// colour for as long as it keeps its name; an empty name gives the starting value.
uint32_t nameHash(const std::string &name)
{
    uint32_t h = 2166136261u;
    for (const char c : name)
    {
        // The cast to uint8_t keeps a char above 127 from being sign-extended, which would flip
        // the upper 24 bits as well on platforms where char is signed.
        h = (h ^ uint8_t(c)) * 16777619u;
    }
    return h;
}

// Flips the normal when it points along the ray, so that the result faces the side the ray came
// from. A normal exactly at right angles to the ray is returned unchanged.
V3f faceForward(const V3f &n, const V3f &direction)
{
    return n.dot(direction) > 0.0f ? -n : n;
}

/// The unit direction from a point towards the camera's light.
V3f towardsCamera(const SurfacePoint &point, const Camera &camera)
{
    // A perspective camera lights each point from its own position; any other camera sends
    // parallel light, so the direction is the same for all points.
    return camera.perspective() ? (camera.position() - point.P).normalized() : -camera.forward();
}

/// The unoccluded fraction of the hemisphere around the point's normal, within `distance`, from `rays`
/// cosine-distributed rays.
float ambientOcclusion(const SurfacePoint &point, const ShadingContext &context, float distance, int rays)
{
    // Written as a negation so that a NaN distance also ends here, as fully open, without tracing
    // a ray.
    if (!(distance > 0.0f))
    {
        return 1.0f;
    }
    const V3f n = faceForward(point.N, point.direction);
    const V3f ng = faceForward(point.Ng, point.direction);
    // The helper axis must not be nearly parallel to n, or the cross product below would vanish.
    // For n = (1, 0, 0) the y axis is taken.
    const V3f a = std::abs(n.x) < 0.9f ? V3f(1, 0, 0) : V3f(0, 1, 0);
    const V3f b1 = n.cross(a).normalized(), b2 = n.cross(b1);
    // The offset off the surface grows with the largest coordinate, because the spacing of floats
    // does: 1e-4 within one unit of the origin, 0.1 at a coordinate of 1000. A fixed offset would
    // be lost to rounding far out, and rays would hit the surface they start on.
    const float scale = std::max({1.0f, std::abs(point.P.x), std::abs(point.P.y), std::abs(point.P.z)});
    const V3f origin = point.P + ng * (1e-4f * scale);
    int open = 0;
    for (int i = 0; i < rays; ++i)
    {
        // The rays are stratified: ray i draws u1 from its own slice of width 1 / rays. With 4
        // rays, i = 2 and a sample number of 0.5, u1 is 2.5 / 4 = 0.625. The indices 2i and 2i + 1
        // keep two rays from sharing a number.
        const float u1 = (float(i) + sampleNumber(context.sample, 2 * i)) / float(rays);
        const float u2 = sampleNumber(context.sample, 2 * i + 1);
        const float r = std::sqrt(u1), phi = float(2 * M_PI) * u2;
        // A point of the unit disk is lifted onto the hemisphere, which gives the cosine
        // distribution and so needs no weights: u1 = 0.36 gives radius 0.6 and height 0.8. The
        // clamp at 0 keeps a u1 rounded above 1 from making the square root NaN.
        V3f d = b1 * (r * std::cos(phi)) + b2 * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - u1));
        // The hemisphere stands on the shading normal, so part of it can dip below the geometric
        // surface. Such a direction would run into the shape itself and darken it, so the shading
        // normal is used in its place.
        if (d.dot(ng) <= 0.0f)
        {
            d = n;
        }
        ++context.rays;
        // Adds 1 for a ray that hits nothing. The test uses the time of the hit, so that moving
        // shapes occlude from where they are at that moment.
        open += !context.scene.occluded(origin, d, 0.0f, distance, point.hit->time);
    }
    return float(open) / float(rays);
}

/// The value of the user parameter at `slot` of the point's shape as up to three floats; false when the
/// shape has no such parameter of a usable type and count.
bool primvarValue(const SurfacePoint &point, unsigned slot, float out[3])
{
    // The slot must come from Impl::primvarSlot, and the shape's primvars must follow the order of
    // Shaders::primvarNames, because the slot indexes them directly.
    return point.shape->primvars[slot].sample(*point.hit, out);
}

/// Component `index` of a shader's output (0 to 2: r, g, b; 3: alpha, which these shaders' outputs have
/// at 1).
float outputComponent(const AtRGB &output, int index)
{
    // The index must already be in 0 to 3: a component of -1, the whole output, has to be handled
    // by the caller, as both input types below do.
    const float channels[] = {output.r, output.g, output.b, 1.0f};
    return channels[index];
}

/// A colour parameter: its value, or the shader linked to it, whole or one component of its output in all
/// three channels.
struct ColorInput
{
    AtRGB value;
    // Not owned: the linked shader belongs to Impl::compiled, so an input must not be used after
    // its Shaders object is gone.
    const Shader *link = nullptr;
    /// The output component linked, or -1 for the whole output.
    int component = -1;

    AtRGB operator()(const SurfacePoint &point, const ShadingContext &context) const
    {
        if (!link)
        {
            return value;
        }
        // The linked shader runs anew on each call; nothing is cached per point, so a shader
        // linked to two parameters is evaluated twice.
        const AtRGB output = link->evaluate(point, context);
        if (component < 0)
        {
            return output;
        }
        const float channel = outputComponent(output, component);
        return AtRGB(channel, channel, channel);
    }
};

/// A float parameter: its value, or the linked component of a shader's output (the first for the whole).
struct FloatInput
{
    float value;
    const Shader *link = nullptr;
    int component = -1;

    float operator()(const SurfacePoint &point, const ShadingContext &context) const
    {
        // A link to the whole output has component -1, which is raised to 0 and reads the red
        // channel; component 3 reads the constant alpha of 1.
        return link ? outputComponent(link->evaluate(point, context), std::max(component, 0)) : value;
    }
};

// Works in two steps: color() picks a colour from the point by colorMode, and evaluate() then
// scales it by shadeMode. Impl::utility fills the fields and, for the simplest combinations, also
// sets `plain`.
class Utility : public Shader
{
public:
    enum class ColorMode
    {
        Color,
        Ng,
        N,
        Bary,
        Uv,
        U,
        V,
        P,
        Prims,
        Obj,
        Id
    };
    enum class ShadeMode
    {
        NdotEye,
        Lambert,
        Flat,
        AmbOcc
    };

    AtRGB evaluate(const SurfacePoint &point, const ShadingContext &context) const override
    {
        AtRGB c = color(point, context);
        switch (shadeMode)
        {
        case ShadeMode::NdotEye:
            // Goes through the same PlainLook that the tile loop may use in place of this call, so
            // both paths give the same colour. The absolute value in it lights both sides of a
            // surface.
            return PlainLook{false, true, c}(point.N, point.direction);
        case ShadeMode::Lambert:
            // N is not flipped towards the ray here, so a surface seen from behind turns black,
            // unlike in StandardSurface.
            return c * std::max(0.0f, point.N.dot(towardsCamera(point, context.camera)));
        case ShadeMode::Flat:
            return c;
        // Stands for AmbOcc, the one mode left: the colour is scaled by openness alone, from 8
        // rays, without any light.
        default:
            return c * ambientOcclusion(point, context, aoDistance, 8);
        }
    }

    float opacity() const override { return opacityValue; }

    AtRGB color(const SurfacePoint &point, const ShadingContext &context) const
    {
        switch (colorMode)
        {
        case ColorMode::Ng:
            // Normals are used as colours unscaled, so negative components stay negative: (0, 0,
            // -1) gives blue -1.
            return rgb(point.Ng);
        case ColorMode::N:
            return rgb(point.N);
        case ColorMode::Bary:
            // The three barycentric weights add up to 1: u = 0.2 and v = 0.3 give (0.2, 0.3, 0.5).
            return AtRGB(point.hit->u, point.hit->v, 1.0f - point.hit->u - point.hit->v);
        case ColorMode::Uv:
            return AtRGB(point.uv.x, point.uv.y, 0.0f);
        case ColorMode::U:
            return AtRGB(point.uv.x, point.uv.x, point.uv.x);
        case ColorMode::V:
            return AtRGB(point.uv.y, point.uv.y, point.uv.y);
        case ColorMode::P:
            return rgb(point.P);
        case ColorMode::Prims:
            return hashColor(point.hit->primID);
        case ColorMode::Obj:
            return hashColor(nameHash(point.shape->name));
        case ColorMode::Id:
            return hashColor(point.shape->id);
        // Stands for Color, the one mode that reads the colour input; in the other modes a shader
        // linked to "color" is not evaluated.
        default:
            return colorInput(point, context);
        }
    }

    ColorMode colorMode = ColorMode::Color;
    ShadeMode shadeMode = ShadeMode::NdotEye;
    ColorInput colorInput{AtRGB(0.18f, 0.18f, 0.18f)};
    float aoDistance = 100.0f;
    float opacityValue = 1.0f;
};

/// The look of shapes without a shader, or with one of a type this core does not have: utility, ndoteye,
/// grey.
std::unique_ptr<Shader> fallbackLook()
{
    auto look = std::make_unique<Utility>();
    look->colorInput = ColorInput{AtRGB(0.5f, 0.5f, 0.5f)};
    // Has to agree with the default modes, Color and NdotEye, and with the input set above,
    // because the tile loop may use either `plain` or evaluate(). Change the grey or a mode and
    // this must follow.
    look->plain = PlainLook{false, true, look->colorInput.value};
    return look;
}

// Leaves `plain` unset, because its occlusion rays need the scene and the full point.
class StandardSurface : public Shader
{
public:
    AtRGB evaluate(const SurfacePoint &point, const ShadingContext &context) const override
    {
        const V3f n = faceForward(point.N, point.direction);
        const float light = std::max(0.0f, n.dot(towardsCamera(point, context.camera)));
        // The reach is a tenth of the scene's size, so the look does not change when the whole
        // scene is scaled.
        const float occlusion = ambientOcclusion(point, context, 0.1f * context.scene.size(), 4);
        // The weights 0.8 and 0.2 add up to 1, so a surface facing the camera in the open shows
        // its full base. With base 0.8 and white, that is 0.8, and 0.16 where the light only
        // grazes. Emission is added afterwards, so occlusion does not dim it.
        return baseColor(point, context) * (base(point, context) * (0.8f * light + 0.2f) * occlusion) +
               emissionColor(point, context) * emission(point, context);
    }

    float opacity() const override { return opacityValue; }

    FloatInput base{0.8f};
    ColorInput baseColor{AtRGB(1, 1, 1)};
    FloatInput emission{0.0f};
    ColorInput emissionColor{AtRGB(1, 1, 1)};
    float opacityValue = 1.0f;
};

class UserDataRgb : public Shader
{
public:
    AtRGB evaluate(const SurfacePoint &point, const ShadingContext &) const override
    {
        float value[3];
        // The array is uninitialised until primvarValue succeeds, so it is read only on true;
        // otherwise the node's "default" colour is returned.
        return primvarValue(point, attribute, value) ? AtRGB(value[0], value[1], value[2]) : fallback;
    }

    unsigned attribute = 0;
    AtRGB fallback;
};

// The sRGB decoding curve: an encoded 0.5 becomes about 0.214. Negative values take the linear
// branch, so pow is not given a negative base, which would yield NaN.
float linearFromSrgb(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

class Image : public Shader
{
public:
    AtRGB evaluate(const SurfacePoint &point, const ShadingContext &) const override
    {
        // Must come first, because the texture handle is null in this case. The colour is returned
        // as it is, without multiply and offset.
        if (missing)
        {
            return missingColor;
        }
        V2f uv = point.uv;
        float value[3];
        // A shape that lacks the named parameter falls back to its own uvs.
        if (uvset && primvarValue(point, *uvset, value))
        {
            uv = V2f(value[0], value[1]);
        }
        float s = uv.x * sscale + soffset, t = uv.y * tscale + toffset;
        // The order matters: scales and offsets apply to u and v before the swap, flips to s and t
        // after it. With unit scales, no offsets and no flips, uv (0.2, 0.6) swaps to (0.6, 0.2)
        // and ends as s = 0.6, t = 0.8.
        if (swapSt)
        {
            std::swap(s, t);
        }
        s = sflip ? 1.0f - s : s;
        // OpenImageIO counts t down from the top row while v counts up from the bottom, so t is
        // reversed by default and "tflip" cancels that: v = 0 reads t = 1, the bottom row.
        t = tflip ? t : 1.0f - t;
        // Tested after the arithmetic, so that it also catches finite uvs whose scaling
        // overflowed.
        if (!finite(s) || !finite(t))
        {
            return missingColor;
        }
        OIIO::TextureOpt options;
        options.swrap = swrap;
        options.twrap = twrap;
        options.interpmode = interpolation;
        float texel[4] = {0, 0, 0, 1};
        // The zero derivatives give the lookup no footprint to filter over. The channel count is
        // capped at 4, the size of `texel`; an image with more channels would otherwise write past
        // its end.
        if (!textures->texture(texture, nullptr, options, s, t, 0, 0, 0, 0, std::min(channels, 4), texel))
        {
            return missingColor;
        }
        // Images of one or two channels are shown as grey from their first channel.
        AtRGB c = channels < 3 ? AtRGB(texel[0], texel[0], texel[0]) : AtRGB(texel[0], texel[1], texel[2]);
        if (srgb)
        {
            c = AtRGB(linearFromSrgb(c.r), linearFromSrgb(c.g), linearFromSrgb(c.b));
        }
        return c * multiply + offset;
    }

    // Borrowed from textureSystem(), which outlives all shaders.
    OIIO::TextureSystem *textures = nullptr;
    OIIO::ustring filename;
    /// The texture, looked up once per render.
    OIIO::TextureSystem::TextureHandle *texture = nullptr;
    int channels = 3;
    bool srgb = false;
    bool missing = false;
    /// The slot of the user parameter that gives the uvs, when "uvset" names one.
    std::optional<unsigned> uvset;
    float sscale = 1, tscale = 1, soffset = 0, toffset = 0;
    bool sflip = false, tflip = false, swapSt = false;
    OIIO::TextureOpt::Wrap swrap = OIIO::TextureOpt::WrapPeriodic, twrap = OIIO::TextureOpt::WrapPeriodic;
    OIIO::TextureOpt::InterpMode interpolation = OIIO::TextureOpt::InterpBilinear;
    AtRGB multiply{1, 1, 1}, offset{0, 0, 0}, missingColor{0, 0, 0};
};

// Returns the value paired with the node's string, or `fallback` when the string is not in the
// list. Enum is deduced from `fallback` alone, since nested braces give the compiler nothing to
// deduce from, so that argument must have the exact enum type.
template<typename Enum>
Enum enumValue(const AtNode *node, const char *param,
               std::initializer_list<std::pair<const char *, Enum>> values, Enum fallback)
{
    const AtString name = AiNodeGetStr(node, AtString(param));
    for (const auto &[text, value] : values)
    {
        if (name == text)
        {
            return value;
        }
    }
    return fallback;
}

// A name outside the list gives WrapDefault, which leaves the choice to the mode stored in the
// texture itself.
OIIO::TextureOpt::Wrap wrapMode(const AtNode *node, const char *param)
{
    using W = OIIO::TextureOpt;
    return enumValue(node, param,
                     {{"periodic", W::WrapPeriodic},
                      {"black", W::WrapBlack},
                      {"clamp", W::WrapClamp},
                      {"mirror", W::WrapMirror}},
                     W::WrapDefault);
}

} // namespace

// Compiles shader networks depth first. get() looks a node up or calls compile(), which reads the
// parameters through color() and number(), and these call get() again for each linked node.
struct Shaders::Impl
{
    OIIO::TextureSystem *textures = nullptr;
    // Owns the shaders. They are held by pointer, so a rehash does not move them, and links and
    // results of get() stay valid as long as this map lives.
    std::unordered_map<const AtNode *, std::unique_ptr<Shader>> compiled;
    // The nodes on the current path of nested get() calls, kept to detect cycles.
    std::unordered_set<const AtNode *> compiling;
    // Grows only at its end, because compiled shaders hold indices into it.
    std::vector<AtString> primvarNames;

    /// The slot of the user parameter `name` in each shape's primvars.
    unsigned primvarSlot(AtString name)
    {
        // Names are shared between shaders: asking for "a", "b" and "a" again gives slots 0, 1 and
        // 0.
        const auto found = std::find(primvarNames.begin(), primvarNames.end(), name);
        if (found != primvarNames.end())
        {
            return unsigned(found - primvarNames.begin());
        }
        primvarNames.push_back(name);
        return unsigned(primvarNames.size() - 1);
    }

    const Shader *get(const AtNode *node)
    {
        if (const auto found = compiled.find(node); found != compiled.end())
        {
            return found->second.get();
        }
        // The node is still being compiled further up the call stack. If A links to B and B back
        // to A, the second request for A ends here, B uses its parameter's own value, and the
        // recursion stops.
        if (!compiling.insert(node).second)
        {
            AiMsgError("[render] shader \"%s\" is linked into itself; the link is ignored",
                       AiNodeGetName(node));
            return nullptr;
        }
        std::unique_ptr<Shader> shader = compile(node);
        compiling.erase(node);
        // Stored only once complete. compile() may itself have added linked shaders to the map, so
        // no reference into it is held across that call.
        return (compiled[node] = std::move(shader)).get();
    }

    ColorInput color(const AtNode *node, const char *param)
    {
        int component = -1;
        const AtNode *link = AiNodeGetLink(node, param, &component);
        // The parameter's own value is read even when there is a link, because get() returns null
        // for a link that closes a cycle and the input then needs that value.
        return {AiNodeGetRGB(node, AtString(param)), link ? get(link) : nullptr, component};
    }

    FloatInput number(const AtNode *node, const char *param)
    {
        int component = -1;
        const AtNode *link = AiNodeGetLink(node, param, &component);
        return {AiNodeGetFlt(node, AtString(param)), link ? get(link) : nullptr, component};
    }

    std::unique_ptr<Shader> compile(const AtNode *node)
    {
        const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(node));
        if (type == "utility")
        {
            return utility(node);
        }
        if (type == "standard_surface")
        {
            auto shader = std::make_unique<StandardSurface>();
            shader->base = number(node, "base");
            shader->baseColor = color(node, "base_color");
            shader->emission = number(node, "emission");
            shader->emissionColor = color(node, "emission_color");
            // A shader has a single opacity, so the channels are averaged: (1, 0.5, 0) gives 0.5.
            // A link to "opacity" is not followed.
            const AtRGB opacity = AiNodeGetRGB(node, AtString("opacity"));
            shader->opacityValue = std::clamp((opacity.r + opacity.g + opacity.b) / 3.0f, 0.0f, 1.0f);
            return shader;
        }
        if (type == "user_data_rgb")
        {
            auto shader = std::make_unique<UserDataRgb>();
            shader->attribute = primvarSlot(AiNodeGetStr(node, AtString("attribute")));
            shader->fallback = AiNodeGetRGB(node, AtString("default"));
            return shader;
        }
        if (type == "image")
        {
            return image(node);
        }
        AiMsgWarning(
            "[render] shader \"%s\" is a %s, which this preview does not have; it is shaded with the "
            "utility look",
            AiNodeGetName(node), type.c_str());
        return fallbackLook();
    }

    std::unique_ptr<Shader> utility(const AtNode *node)
    {
        using C = Utility::ColorMode;
        using S = Utility::ShadeMode;
        auto shader = std::make_unique<Utility>();
        shader->colorMode = enumValue(node, "color_mode",
                                      {{"ng", C::Ng},
                                       {"ns", C::N},
                                       {"n", C::N},
                                       {"bary", C::Bary},
                                       {"uv", C::Uv},
                                       {"u", C::U},
                                       {"v", C::V},
                                       {"p", C::P},
                                       {"prims", C::Prims},
                                       {"uniformid", C::Prims},
                                       {"pointid", C::Prims},
                                       {"obj", C::Obj},
                                       {"id", C::Id}},
                                      C::Color);
        // Names without an entry, "ndoteye" among them, take the last argument.
        shader->shadeMode = enumValue(node, "shade_mode",
                                      {{"lambert", S::Lambert},
                                       {"plastic", S::Lambert},
                                       {"metal", S::Lambert},
                                       {"flat", S::Flat},
                                       {"ambocc", S::AmbOcc}},
                                      S::NdotEye);
        shader->colorInput = color(node, "color");
        shader->aoDistance = AiNodeGetFlt(node, AtString("ao_distance"));
        shader->opacityValue = std::clamp(AiNodeGetFlt(node, AtString("opacity")), 0.0f, 1.0f);
        const bool normalColor = shader->colorMode == C::N || shader->colorMode == C::Ng;
        // A plain look knows just a normal, a ray direction and a constant. Lambert and ambocc
        // need the camera or the scene, the other colour modes need the hit or its uvs, and a
        // linked colour needs the whole point, so all of these leave `plain` empty.
        if ((shader->shadeMode == S::Flat || shader->shadeMode == S::NdotEye) &&
            (normalColor || (shader->colorMode == C::Color && !shader->colorInput.link)))
        {
            shader->plain = PlainLook{normalColor, shader->shadeMode == S::NdotEye, shader->colorInput.value};
        }
        return shader;
    }

    std::unique_ptr<Shader> image(const AtNode *node)
    {
        auto shader = std::make_unique<Image>();
        shader->textures = textures;
        shader->filename = OIIO::ustring(AiNodeGetStr(node, AtString("filename")).c_str());
        // With an empty name the optional stays unset, and evaluate() uses the shape's own uvs.
        if (const AtString uvset = AiNodeGetStr(node, AtString("uvset")); !uvset.empty())
        {
            shader->uvset = primvarSlot(uvset);
        }
        shader->sscale = AiNodeGetFlt(node, AtString("sscale"));
        shader->tscale = AiNodeGetFlt(node, AtString("tscale"));
        shader->soffset = AiNodeGetFlt(node, AtString("soffset"));
        shader->toffset = AiNodeGetFlt(node, AtString("toffset"));
        shader->sflip = AiNodeGetBool(node, AtString("sflip"));
        shader->tflip = AiNodeGetBool(node, AtString("tflip"));
        shader->swapSt = AiNodeGetBool(node, AtString("swap_st"));
        shader->swrap = wrapMode(node, "swrap");
        shader->twrap = wrapMode(node, "twrap");
        // Any filter name other than "closest" is read as bilinear.
        shader->interpolation = AiNodeGetStr(node, AtString("filter")) == "closest"
                                    ? OIIO::TextureOpt::InterpClosest
                                    : OIIO::TextureOpt::InterpBilinear;
        shader->multiply = AiNodeGetRGB(node, AtString("multiply"));
        shader->offset = AiNodeGetRGB(node, AtString("offset"));
        const AtRGBA missing = AiNodeGetRGBA(node, AtString("missing_texture_color"));
        shader->missingColor = AtRGB(missing.r, missing.g, missing.b);

        std::error_code error;
        // The overload with an error code does not throw. A path that does not exist, or whose
        // status cannot be read, passes the test below and is left for get_imagespec to judge.
        const std::filesystem::file_status status = std::filesystem::status(shader->filename.string(), error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        {
            // A device or a pipe could be read forever or block: only files are textures.
            shader->missing = true;
            AiMsgWarning("[render] image \"%s\": the texture \"%s\" is not a regular file; it is not read",
                         AiNodeGetName(node), shader->filename.c_str());
            return shader;
        }
        OIIO::ImageSpec header;
        // Reading the header now finds an unreadable texture once, at compile time, rather than at
        // each shaded point. On failure, geterror() also clears the message that OpenImageIO keeps
        // pending.
        if (!textures->get_imagespec(shader->filename, 0, header))
        {
            shader->missing = true;
            (void)textures->geterror();
            // The parameter silences only the message; the image shows its missing-texture colour
            // either way.
            if (!AiNodeGetBool(node, AtString("ignore_missing_textures")))
            {
                AiMsgError("[render] image \"%s\": cannot read the texture \"%s\"", AiNodeGetName(node),
                           shader->filename.c_str());
            }
            return shader;
        }
        // Sampling through the handle spares evaluate() a lookup by name for each point.
        shader->texture = textures->get_texture_handle(shader->filename);
        shader->channels = header.nchannels;
        const AtString colorSpace = AiNodeGetStr(node, AtString("color_space"));
        // "auto" takes 8-bit images as sRGB and all other formats as linear. Explicit names other
        // than "sRGB" are read as linear too.
        shader->srgb =
            (colorSpace == "auto" && header.format == OIIO::TypeDesc::UINT8) || colorSpace == "sRGB";
        return shader;
    }
};

namespace
{

/// The process's one texture system, made on first use and never destroyed: OpenImageIO 2.4's
/// TextureSystem::destroy frees it with a mismatched sized delete.
OIIO::TextureSystem *textureSystem()
{
    // A function-local static is initialised exactly once, even when several threads arrive here
    // together.
    static OIIO::TextureSystem *const textures = []
    {
        // The argument false asks for a private texture system, so the attribute set below does
        // not affect other users of OpenImageIO in the process.
        OIIO::TextureSystem *system = OIIO::TextureSystem::create(false);
        system->attribute("automip", 1);
        return system;
    }();
    return textures;
}

} // namespace

Shaders::Shaders() : m_impl(std::make_unique<Impl>())
{
    // Each render reads its textures afresh.
    m_impl->textures = textureSystem();
    // The texture system outlives this object and still holds what earlier renders read. The
    // argument true drops files even if they look unchanged on disk.
    m_impl->textures->invalidate_all(true);
    m_fallback = fallbackLook();
}

// Defined here, where Impl is complete: unique_ptr cannot delete the type that the header only
// declares.
Shaders::~Shaders() = default;

// Compiling changes the maps and the name list without a lock, so calls must not overlap. No node
// is being compiled when a call comes from outside, so the null for a cycle reaches only the
// nested calls.
const Shader *Shaders::get(const AtNode *node)
{
    return m_impl->get(node);
}

// The reference shows later additions, so read the list after the last get(): a shader compiled
// afterwards may use a slot that primvars laid out earlier do not have.
const std::vector<AtString> &Shaders::primvarNames() const
{
    return m_impl->primvarNames;
}

} // namespace AiRenderCore
