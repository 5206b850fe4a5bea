// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Cameras: "persp_camera" and "ortho_camera", looking down their -z axis with y up, placed by "matrix".
// The screen window spans the image's width; its y range is scaled by the image's aspect, so the default
// window (-1, -1) to (1, 1) shows [-1, 1] across and [-yres / xres, yres / xres] up.

#include "RenderCore.h"

#include <cmath>

namespace AiRenderCore
{

namespace
{

bool finiteMatrix(const M44f &m)
{
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            if (!finite(m[i][j]))
            {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::unique_ptr<Camera> Camera::make(const AtNode *node, int xres, int yres, float pixelAspect)
{
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    const std::string type = AiNodeEntryGetName(entry);
    const auto fail = [&](const char *reason)
    {
        AiMsgError("[render] camera \"%s\": %s", AiNodeGetName(node), reason);
        return nullptr;
    };
    if (type != "persp_camera" && type != "ortho_camera")
    {
        return fail("not a camera type that this renderer knows");
    }

    auto camera = std::make_unique<Camera>();
    camera->m_perspective = type == "persp_camera";
    camera->m_matrix = nodeMatrix(node);
    const M44f &m = camera->m_matrix;
    const float determinant = V3f(m[0][0], m[0][1], m[0][2])
                                  .cross(V3f(m[1][0], m[1][1], m[1][2]))
                                  .dot(V3f(m[2][0], m[2][1], m[2][2]));
    if (!finiteMatrix(m) || !(std::abs(determinant) > 1e-12f))
    {
        return fail("its matrix is not invertible");
    }
    if (camera->m_perspective)
    {
        const float fov = AiNodeGetFlt(node, AtString("fov"));
        if (!(fov > 0.0f && fov < 180.0f))
        {
            return fail("its fov is not between 0 and 180 degrees");
        }
        camera->m_tanHalfFov = std::tan(fov * float(M_PI) / 360.0f);
    }
    const AtVector2 windowMin = AiNodeGetVec2(node, AtString("screen_window_min"));
    const AtVector2 windowMax = AiNodeGetVec2(node, AtString("screen_window_max"));
    camera->m_windowMin = V2f(windowMin.x, windowMin.y);
    camera->m_windowMax = V2f(windowMax.x, windowMax.y);
    if (!(windowMin.x < windowMax.x && windowMin.y < windowMax.y) || !finite(windowMax.x - windowMin.x) ||
        !finite(windowMax.y - windowMin.y))
    {
        return fail("its screen window is empty");
    }
    camera->m_near = AiNodeGetFlt(node, AtString("near_clip"));
    camera->m_far = AiNodeGetFlt(node, AtString("far_clip"));
    if (!(camera->m_near >= 0.0f && camera->m_near < camera->m_far))
    {
        return fail("its clipping range is empty");
    }
    camera->m_shutterStart = AiNodeGetFlt(node, AtString("shutter_start"));
    camera->m_shutterEnd = AiNodeGetFlt(node, AtString("shutter_end"));
    camera->m_xres = xres;
    camera->m_yres = yres;
    camera->m_yScale = float(yres) / (float(xres) * pixelAspect);

    m.multVecMatrix(V3f(0.0f), camera->m_position);
    m.multDirMatrix(V3f(1, 0, 0), camera->m_right);
    m.multDirMatrix(V3f(0, 1, 0), camera->m_up);
    m.multDirMatrix(V3f(0, 0, -1), camera->m_forward);
    camera->m_right.normalize();
    camera->m_up.normalize();
    camera->m_forward.normalize();
    return camera;
}

Ray Camera::ray(const V2f &raster, const CameraSample &sample) const
{
    const float sx = m_windowMin.x + raster.x / float(m_xres) * (m_windowMax.x - m_windowMin.x);
    const float sy = (m_windowMax.y - raster.y / float(m_yres) * (m_windowMax.y - m_windowMin.y)) * m_yScale;
    V3f origin(0.0f), direction(0, 0, -1);
    if (m_perspective)
    {
        direction = V3f(sx * m_tanHalfFov, sy * m_tanHalfFov, -1.0f);
    }
    else
    {
        origin = V3f(sx, sy, 0.0f);
    }
    Ray ray;
    m_matrix.multVecMatrix(origin, ray.origin);
    m_matrix.multDirMatrix(direction, ray.direction);
    ray.tnear = m_near;
    ray.tfar = m_far;
    ray.time = m_shutterStart + sample.time * (m_shutterEnd - m_shutterStart);
    return ray;
}

} // namespace AiRenderCore
