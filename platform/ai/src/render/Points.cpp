// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "points": Embree's disc points facing the ray ("disk"), sphere points ("sphere"), and quads of side
// twice the radius in the camera's image plane ("quad"). "radius" holds one value or one per point.

#include "RenderCore.h"

namespace AiRenderCore
{

namespace
{

class Points : public Shape
{
public:
    using Shape::Shape;

    void surface(const Hit &hit, SurfacePoint &point) const override { point.uv = V2f(hit.u, hit.v); }

    bool weights(const Hit &hit, uint8_t category, uint32_t count, Weights &w) const override
    {
        if ((category != AI_USERDEF_UNIFORM && category != AI_USERDEF_VARYING) || count != points)
        {
            return false;
        }
        w.count = 1;
        w.index[0] = hit.primID;
        w.weight[0] = 1.0f;
        return true;
    }

    uint32_t points = 0;
};

void fillQuads(RTCGeometry geometry, const std::vector<V3f> &centres, const std::vector<float> &radii,
               const Camera &camera)
{
    const size_t n = centres.size();
    float *vertices = static_cast<float *>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, 4 * n));
    uint32_t *indices = static_cast<uint32_t *>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 16, n));
    const V3f corners[4] = {-camera.right() - camera.up(), camera.right() - camera.up(),
                            camera.right() + camera.up(), -camera.right() + camera.up()};
    for (size_t i = 0; i < n; ++i)
    {
        for (int k = 0; k < 4; ++k)
        {
            const V3f p = centres[i] + corners[k] * radii[i];
            vertices[12 * i + 3 * k] = p.x;
            vertices[12 * i + 3 * k + 1] = p.y;
            vertices[12 * i + 3 * k + 2] = p.z;
            indices[4 * i + k] = uint32_t(4 * i + k);
        }
    }
}

} // namespace

BuiltShape buildPoints(const AtNode *node, const ShapeContext &context)
{
    uint32_t pointCount = 0, radiusCount = 0;
    const AtVector *points = arrayData<AtVector>(node, "points", AI_TYPE_VECTOR, pointCount);
    const float *radius = arrayData<float>(node, "radius", AI_TYPE_FLOAT, radiusCount);
    if (!points || !radius || (radiusCount != 1 && radiusCount != pointCount))
    {
        warnSkipped(node, "it needs \"points\" and one \"radius\" or one per point");
        return {};
    }
    std::vector<V3f> centres(pointCount);
    std::vector<float> radii(pointCount);
    for (uint32_t i = 0; i < pointCount; ++i)
    {
        context.matrix.multVecMatrix(V3f(points[i].x, points[i].y, points[i].z), centres[i]);
        radii[i] = radius[radiusCount == 1 ? 0 : i] * context.radiusScale;
        if (!finite(centres[i]) || !(radii[i] > 0.0f) || !finite(radii[i]))
        {
            warnSkipped(node, "it has points that are not finite or radii that are not positive");
            return {};
        }
    }

    auto shape = std::make_unique<Points>(node);
    shape->points = pointCount;
    const AtString mode = AiNodeGetStr(node, AtString("mode"));
    RTCGeometry geometry = nullptr;
    if (mode == "quad")
    {
        geometry = rtcNewGeometry(context.device, RTC_GEOMETRY_TYPE_QUAD);
        fillQuads(geometry, centres, radii, context.camera);
    }
    else
    {
        geometry = rtcNewGeometry(context.device, mode == "sphere" ? RTC_GEOMETRY_TYPE_SPHERE_POINT
                                                                   : RTC_GEOMETRY_TYPE_DISC_POINT);
        float *vertices = static_cast<float *>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 16, pointCount));
        for (uint32_t i = 0; i < pointCount; ++i)
        {
            vertices[4 * i] = centres[i].x;
            vertices[4 * i + 1] = centres[i].y;
            vertices[4 * i + 2] = centres[i].z;
            vertices[4 * i + 3] = radii[i];
        }
    }
    return {std::move(shape), geometry};
}

} // namespace AiRenderCore
