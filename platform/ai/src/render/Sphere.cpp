// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "sphere": one Embree sphere point at "center" of "radius" (key 0 of each), placed by the shape's
// matrix; a matrix that scales unevenly gives the sphere its mean scale.

#include "RenderCore.h"

#include <algorithm>
#include <cmath>

namespace AiRenderCore
{

namespace
{

class Sphere : public Shape
{
public:
    using Shape::Shape;

    void surface(const Hit &, SurfacePoint &point) const override
    {
        const V3f d = (point.P - centre) / radius;
        point.uv = V2f(0.5f + std::atan2(d.x, d.z) / float(2 * M_PI),
                       std::acos(std::clamp(-d.y, -1.0f, 1.0f)) / float(M_PI));
    }

    bool weights(const Hit &, uint8_t, uint32_t, Weights &) const override { return false; }

    V3f centre;
    float radius = 1.0f;
};

} // namespace

BuiltShape buildSphere(const AtNode *node, const ShapeContext &context)
{
    const AtVector c = AiNodeGetVec(node, AtString("center"));
    auto sphere = std::make_unique<Sphere>(node);
    context.matrix.multVecMatrix(V3f(c.x, c.y, c.z), sphere->centre);
    sphere->radius = AiNodeGetFlt(node, AtString("radius")) * context.radiusScale;
    if (!finite(sphere->centre) || !(sphere->radius > 0.0f) || !finite(sphere->radius))
    {
        warnSkipped(node, "its center is not finite or its radius is not positive");
        return {};
    }
    RTCGeometry geometry = rtcNewGeometry(context.device, RTC_GEOMETRY_TYPE_SPHERE_POINT);
    float *vertex = static_cast<float *>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 16, 1));
    vertex[0] = sphere->centre.x;
    vertex[1] = sphere->centre.y;
    vertex[2] = sphere->centre.z;
    vertex[3] = sphere->radius;
    return {std::move(sphere), geometry};
}

} // namespace AiRenderCore
