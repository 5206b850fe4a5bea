// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "FramingCamera.h"

#include "CommandNodes.h"

#include <ai.h>

#include <Imath/ImathBox.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const float g_viewerFov = 40.0f;
// The framing camera keeps the corners of the scene's bounds within this part of the picture's half sizes.
const double g_framingFill = 0.92;

/// The first key of a shape's "matrix".
Imath::M44f nodeMatrix(const AtNode *node)
{
    const AtArray *array = AiNodeGetArray(node, AtString("matrix"));
    if (!array || AiArrayGetNumElements(array) == 0)
    {
        return Imath::M44f();
    }
    const AtMatrix m = AiArrayGetMtx(array, 0);
    return Imath::M44f(m.data);
}

void extendBy(Imath::Box3f &bounds, const Imath::M44f &matrix, const AtArray *points)
{
    const uint32_t count =
        points && AiArrayGetType(points) == AI_TYPE_VECTOR ? AiArrayGetNumElements(points) : 0;
    const AtVector *p = count ? static_cast<const AtVector *>(AiArrayMapConst(points)) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        Imath::V3f world;
        matrix.multVecMatrix(Imath::V3f(p[i].x, p[i].y, p[i].z), world);
        if (std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z))
        {
            bounds.extendBy(world);
        }
    }
}

std::string typeOf(const AtNode *node)
{
    return AiNodeEntryGetName(AiNodeGetNodeEntry(node));
}

/// The shape a "ginstance" draws, through instances of instances, with its placement in world space: each
/// node's own matrix where the instance that draws it inherits it. Null when the chain leads to no shape.
const AtNode *instancedShape(const AtNode *instance, Imath::M44f &placement)
{
    constexpr int deepest = 16;
    placement = nodeMatrix(instance);
    const AtNode *node = instance;
    for (int depth = 0; node && typeOf(node) == "ginstance"; ++depth)
    {
        if (depth == deepest)
        {
            return nullptr;
        }
        const bool inherits = AiNodeGetBool(node, AtString("inherit_xform"));
        node = static_cast<const AtNode *>(AiNodeGetPtr(node, AtString("node")));
        if (node && inherits)
        {
            placement = nodeMatrix(node) * placement;
        }
    }
    return node && AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_SHAPE ? node : nullptr;
}

/// The bounds of every visible shape in the universe, in world space: instances by the shapes they draw,
/// and hidden shapes (such as the prototypes of instances) left out.
Imath::Box3f sceneBounds()
{
    Imath::Box3f bounds;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE);
    while (!AiNodeIteratorFinished(iterator))
    {
        const AtNode *shape = AiNodeIteratorGetNext(iterator);
        if (!shape || !AiNodeGetByte(shape, AtString("visibility")))
        {
            continue;
        }
        Imath::M44f matrix = nodeMatrix(shape);
        const AtNode *node = typeOf(shape) == "ginstance" ? instancedShape(shape, matrix) : shape;
        const std::string type = node ? typeOf(node) : "";
        if (type == "polymesh")
        {
            extendBy(bounds, matrix, AiNodeGetArray(node, AtString("vlist")));
        }
        else if (type == "curves" || type == "points")
        {
            extendBy(bounds, matrix, AiNodeGetArray(node, AtString("points")));
        }
        else if (type == "sphere")
        {
            const AtVector c = AiNodeGetVec(node, AtString("center"));
            const float r = std::abs(AiNodeGetFlt(node, AtString("radius")));
            const AtVector corners[] = {{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
            AtArray *array = AiArrayConvert(2, 1, AI_TYPE_VECTOR, corners);
            extendBy(bounds, matrix, array);
            AiArrayDestroy(array);
        }
    }
    AiNodeIteratorDestroy(iterator);
    return bounds;
}

/// `v`, given with y up, turned by the rotation that takes y to `up`: about x for z, about z for x, half
/// a turn about x for -y.
Imath::V3f turnedFromYUp(const Imath::V3f &v, const TovlinArnoldTool::SignedAxis &up)
{
    const float s = float(up.sign);
    switch (up.axis)
    {
    case 0:
        return Imath::V3f(s * v.y, -s * v.x, v.z);
    case 2:
        return Imath::V3f(v.x, -s * v.z, s * v.y);
    default:
        return Imath::V3f(v.x, s * v.y, s * v.z);
    }
}

/// The framing camera's frame: it looks at the scene from the right, the front and above, with the world's
/// up axis up in the picture. With y up, it stands towards +x, +y and +z; with z up, towards +x, -y, +z
/// (the front of a z-up world is its -y).
Imath::M44f viewerFrame(const TovlinArnoldTool::SignedAxis &up)
{
    const Imath::V3f z = turnedFromYUp(Imath::V3f(1.0f, 0.75f, 1.3f).normalized(), up);
    const Imath::V3f x = turnedFromYUp(Imath::V3f(0, 1, 0), up).cross(z).normalized();
    const Imath::V3f y = z.cross(x);
    return Imath::M44f(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1);
}

/// How far from the centre of `bounds` along the frame's z axis the framing camera must stand for every
/// corner of the bounds to fall within `fill` of the picture's half width and half height.
double framingDistance(const Imath::Box3f &bounds, const Imath::M44f &frame, double tanHalfWidth,
                       double tanHalfHeight)
{
    const Imath::V3f centre = bounds.center();
    const Imath::V3d axes[] = {Imath::V3d(frame[0][0], frame[0][1], frame[0][2]),
                               Imath::V3d(frame[1][0], frame[1][1], frame[1][2]),
                               Imath::V3d(frame[2][0], frame[2][1], frame[2][2])};
    double distance = 0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const Imath::V3d offset((corner & 1 ? bounds.max.x : bounds.min.x) - double(centre.x),
                                (corner & 2 ? bounds.max.y : bounds.min.y) - double(centre.y),
                                (corner & 4 ? bounds.max.z : bounds.min.z) - double(centre.z));
        // Seen from the distance d, the corner is at depth d - qz and must satisfy |qx| <= tan * (d - qz).
        const double qx = offset.dot(axes[0]), qy = offset.dot(axes[1]), qz = offset.dot(axes[2]);
        distance =
            std::max(distance, qz + std::max(std::abs(qx) / tanHalfWidth, std::abs(qy) / tanHalfHeight));
    }
    return distance;
}

/// A perspective camera looking at the centre of `bounds` from the right, the front and above, as near as it
/// can be for the bounds to fill the picture but its margin.
AtNode *viewerCamera(const Imath::Box3f &bounds, const TovlinArnoldTool::RenderSettings &settings,
                     const TovlinArnoldTool::SignedAxis &up)
{
    const Imath::Box3f framed = bounds.isEmpty() ? Imath::Box3f(Imath::V3f(-1), Imath::V3f(1)) : bounds;
    const double radius = std::max(1e-3, 0.5 * double(framed.size().length()));
    // The fov spans the picture's width; the bounds' corners stay within the fill of either side.
    const double tanHalfWidth = std::tan(0.5 * g_viewerFov * M_PI / 180.0) * g_framingFill;
    const double tanHalfHeight = tanHalfWidth * double(settings.height) / double(settings.width);
    const Imath::M44f frame = viewerFrame(up);
    const double distance =
        std::max(radius * 1e-3, framingDistance(framed, frame, tanHalfWidth, tanHalfHeight));

    const Imath::V3f position =
        framed.center() + Imath::V3f(frame[2][0], frame[2][1], frame[2][2]) * float(distance);
    AtMatrix matrix;
    std::memcpy(&matrix, frame.getValue(), sizeof(matrix));
    matrix.data[3][0] = position.x;
    matrix.data[3][1] = position.y;
    matrix.data[3][2] = position.z;
    AtNode *camera = TovlinArnoldTool::commandNode("persp_camera", "/tovlinArnold/viewerCamera");
    AiNodeSetArray(camera, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &matrix));
    AiNodeSetFlt(camera, AtString("fov"), g_viewerFov);
    AiNodeSetFlt(camera, AtString("near_clip"), float(std::max(1e-4, 1e-3 * distance)));
    AiNodeSetFlt(camera, AtString("far_clip"), float(10.0 * (distance + radius)));
    AiNodeSetFlt(camera, AtString("shutter_start"), settings.shutterStart);
    AiNodeSetFlt(camera, AtString("shutter_end"), settings.shutterEnd);
    return camera;
}

} // namespace

AtNode *TovlinArnoldTool::framingCamera(const RenderSettings &settings, const SignedAxis &up)
{
    return viewerCamera(sceneBounds(), settings, up);
}
