// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "points": Embree's disc points facing the ray ("disk"), sphere points ("sphere"), and quads of side
// twice the radius in the camera's image plane ("quad"). "radius" holds one value or one per point.
// "points" and "radius" may hold keys.

#include "Shading.h"

namespace AiRenderCore
{

namespace
{

// Builds one Embree geometry from a points node, together with the Shape that answers questions
// about hits on it. For each time step, buildPoints has stepPoints fill the shared scratch vectors
// of centres and radii, then copies them into that step's vertex buffer, through fillQuads in
// "quad" mode. Primitive i is point i in every mode, so a hit's primID alone finds the point's
// data.
class Points : public Shape
{
public:
    using Shape::Shape;

    // Only quads get a varying uv: Embree reports u = v = 0 on sphere and disc points.
    void surface(const Hit &hit, SurfacePoint &point) const override { point.uv = V2f(hit.u, hit.v); }

    bool weights(const Hit &hit, uint8_t category, uint32_t count, Weights &w) const override
    {
        // Uniform and varying data both mean one value per point here, so any other length is
        // refused and `w` is left as it was.
        if ((category != AI_USERDEF_UNIFORM && category != AI_USERDEF_VARYING) || count != points)
        {
            return false;
        }
        w.assign({{hit.primID, 1.0f}});
        return true;
    }

    uint32_t points = 0;
};

/// The quads' corners of one time step.
void fillQuads(RTCGeometry geometry, unsigned step, const std::vector<V3f> &centres,
               const std::vector<float> &radii, const Camera &camera)
{
    const size_t n = centres.size();
    float *vertices = static_cast<float *>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, step, RTC_FORMAT_FLOAT3, 12, 4 * n));
    // The corners go round the square, in the order the index buffer lists them; swapping two
    // neighbours would fold the quad.
    const V3f corners[4] = {-camera.right() - camera.up(), camera.right() - camera.up(),
                            camera.right() + camera.up(), -camera.right() + camera.up()};
    for (size_t i = 0; i < n; ++i)
    {
        for (int k = 0; k < 4; ++k)
        {
            // Corners are not shared between points: corner 1 of point 2 is vertex 9, floats 27 to
            // 29.
            const V3f p = centres[i] + corners[k] * radii[i];
            vertices[12 * i + 3 * k] = p.x;
            vertices[12 * i + 3 * k + 1] = p.y;
            vertices[12 * i + 3 * k + 2] = p.z;
        }
    }
}

/// The points' centres and radii of one time step; false after a warning when one is unusable.
bool stepPoints(const AtNode *node, const ShapeContext &context, size_t step,
                const KeyedArray<AtVector> &points, const KeyedArray<float> &radius,
                std::vector<V3f> &centres, std::vector<float> &radii)
{
    // The two arrays may differ in their number of keys, so each gets its own position for the
    // step.
    const KeyPosition pointKey = context.steps.key(step, points.keys);
    const KeyPosition radiusKey = context.steps.key(step, radius.keys);
    for (uint32_t i = 0; i < points.count; ++i)
    {
        context.matrix[step].multVecMatrix(points.at(i, pointKey), centres[i]);
        radii[i] = radius.at(radius.count == 1 ? 0 : i, radiusKey) * context.radiusScale[step];
        // Tested after the transform and scaling, so values that only overflow there are caught
        // too. One bad point rejects the whole node.
        if (!inRange(centres[i], radii[i]))
        {
            warnSkipped(node,
                        "it has points that are not finite or beyond 1e18, or radii that are not positive");
            return false;
        }
    }
    return true;
}

} // namespace

BuiltShape buildPoints(const AtNode *node, const ShapeContext &context)
{
    const KeyedArray<AtVector> points = keyedArray<AtVector>(node, "points", AI_TYPE_VECTOR);
    const KeyedArray<float> radius = keyedArray<float>(node, "radius", AI_TYPE_FLOAT);
    const uint32_t pointCount = points.count;
    if (!points.data || !radius.data || (radius.count != 1 && radius.count != pointCount))
    {
        warnSkipped(node, "it needs \"points\" and one \"radius\" or one per point");
        return {};
    }
    // Sized once and overwritten by each step, as stepPoints writes by index.
    std::vector<V3f> centres(pointCount);
    std::vector<float> radii(pointCount);
    auto shape = std::make_unique<Points>(node);
    shape->plain = true;
    shape->points = pointCount;
    const AtString mode = AiNodeGetStr(node, AtString("mode"));
    const bool quads = mode == "quad";
    // Any mode other than "quad" and "sphere" gives discs.
    RTCGeometry geometry = rtcNewGeometry(context.device, quads              ? RTC_GEOMETRY_TYPE_QUAD
                                                          : mode == "sphere" ? RTC_GEOMETRY_TYPE_SPHERE_POINT
                                                                             : RTC_GEOMETRY_TYPE_DISC_POINT);
    // Must come before the vertex buffers, since each step binds its own buffer slot.
    setTimeSteps(geometry, context.steps);
    if (quads)
    {
        uint32_t *indices = static_cast<uint32_t *>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 16, pointCount));
        // Point i owns vertices 4i to 4i + 3 (point 2 has 8 to 11), the same in every time step.
        for (uint32_t i = 0; i < 4 * pointCount; ++i)
        {
            indices[i] = i;
        }
    }
    for (size_t step = 0; step < context.steps.count(); ++step)
    {
        if (!stepPoints(node, context, step, points, radius, centres, radii))
        {
            // The shape frees itself, but the geometry's reference must be dropped by hand.
            rtcReleaseGeometry(geometry);
            return {};
        }
        if (quads)
        {
            fillQuads(geometry, unsigned(step), centres, radii, context.camera);
            continue;
        }
        // Embree's point types take the radius as the fourth float of each vertex.
        float *vertices = static_cast<float *>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, unsigned(step), RTC_FORMAT_FLOAT4, 16, pointCount));
        for (uint32_t i = 0; i < pointCount; ++i)
        {
            vertices[4 * i] = centres[i].x;
            vertices[4 * i + 1] = centres[i].y;
            vertices[4 * i + 2] = centres[i].z;
            vertices[4 * i + 3] = radii[i];
        }
    }
    // The geometry's reference passes to the caller with the shape.
    return {std::move(shape), geometry};
}

} // namespace AiRenderCore
