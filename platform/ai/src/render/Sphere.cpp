// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "sphere": one Embree sphere point at "center" of "radius" (either may hold keys), placed by the shape's
// matrix; a matrix that scales unevenly gives the sphere its mean scale. Uvs are taken around the centre
// at the shutter's opening.

#include "Shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    const KeyedArray<AtVector> centres = keyedArray<AtVector>(node, "center", AI_TYPE_VECTOR);
    const KeyedArray<float> radii = keyedArray<float>(node, "radius", AI_TYPE_FLOAT);
    const V3f centre = value(AiNodeGetVec(node, AtString("center")));
    const float radius = AiNodeGetFlt(node, AtString("radius"));
    std::vector<float> vertices;
    for (size_t step = 0; step < context.steps.count(); ++step)
    {
        V3f c;
        context.matrix[step].multVecMatrix(
            centres.count == 1 ? centres.at(0, context.steps.key(step, centres.keys)) : centre, c);
        const float r = (radii.count == 1 ? radii.at(0, context.steps.key(step, radii.keys)) : radius) *
                        context.radiusScale[step];
        if (!inRange(c, r))
        {
            warnSkipped(node, "its center is not finite or beyond 1e18, or its radius is not positive");
            return {};
        }
        vertices.insert(vertices.end(), {c.x, c.y, c.z, r});
    }
    auto sphere = std::make_unique<Sphere>(node);
    sphere->centre = V3f(vertices[0], vertices[1], vertices[2]);
    sphere->radius = vertices[3];
    RTCGeometry geometry = rtcNewGeometry(context.device, RTC_GEOMETRY_TYPE_SPHERE_POINT);
    setTimeSteps(geometry, context.steps);
    for (size_t step = 0; step < context.steps.count(); ++step)
    {
        void *vertex = rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, unsigned(step),
                                               RTC_FORMAT_FLOAT4, 16, 1);
        std::memcpy(vertex, &vertices[4 * step], 16);
    }
    return {std::move(sphere), geometry};
}

} // namespace AiRenderCore
