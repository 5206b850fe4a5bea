// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Cameras (Camera.cpp): the rays of "persp_camera" and "ortho_camera" through film positions, times of the
// shutter and points of the lens.

#include "Motion.h"
#include "Sampling.h"

#include <memory>
#include <vector>

namespace AiRenderCore
{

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
    Ray ray(const V2f &raster, const CameraSample &sample) const
    {
        if (m_still)
        {
            return m_stillRays(raster, sample);
        }
        const float fraction = shutterFraction(sample.time);
        return rayMaker(settingsAt(m_shutter.start + fraction * (m_shutter.end - m_shutter.start)))
            .ray(raster, sample, fraction);
    }
    /// The fraction of the shutter at which a ray of uniform number `u` in [0, 1) looks.
    float shutterFraction(float u) const;

    /// The camera's position and axes (unit length) in world space at the middle of the shutter.
    V3f position() const { return m_position; }
    V3f right() const { return m_right; }
    V3f up() const { return m_up; }
    V3f forward() const { return m_forward; }
    bool perspective() const { return m_perspective; }
    /// Whether its rays start from points of a lens at any time (a perspective camera with an aperture).
    bool lens() const { return m_lens; }
    float farClip() const { return m_far; }
    const Shutter &shutter() const { return m_shutter; }

    /// The settings that may have keys, at one time.
    struct Settings
    {
        M44f matrix;
        float fov = 54.43f;
        V2f windowMin, windowMax;
        float aperture = 0.0f, focus = 1.0f;
        /// tan(fov / 2), for the rays' directions.
        float tanHalfFov = 0.0f;
        /// Where a pinhole's rays start (a perspective camera without a lens).
        V3f pinhole;
    };

    /// Makes the rays of one time's settings, holding by value what they need of the camera, so that a loop
    /// making many keeps it in registers (the camera's own members might change under the rays that the
    /// loop writes, as far as the compiler knows).
    struct RayMaker
    {
        const Camera *camera;
        Settings settings;
        bool perspective, boxShutter;
        float width, height, yScale, near, far;

        /// The ray of a sample, its settings those of every time (a still camera's).
        Ray operator()(const V2f &raster, const CameraSample &sample) const
        {
            // A box shutter's fraction is the number itself.
            return ray(raster, sample, boxShutter ? sample.time : camera->shutterFraction(sample.time));
        }

        /// The ray of a sample at `fraction` of the shutter.
        Ray ray(const V2f &raster, const CameraSample &sample, float fraction) const
        {
            const V2f &windowMin = settings.windowMin, &windowMax = settings.windowMax;
            const float sx = windowMin.x + raster.x / width * (windowMax.x - windowMin.x);
            const float sy = (windowMax.y - raster.y / height * (windowMax.y - windowMin.y)) * yScale;
            Ray ray;
            if (perspective)
            {
                V3f direction(sx * settings.tanHalfFov, sy * settings.tanHalfFov, -1.0f);
                if (settings.aperture > 0.0f)
                {
                    // Through a point of the lens towards the point of the focus plane that the pinhole ray
                    // meets; the direction keeps its z of -1, so distances along it stay depths as the
                    // clipping planes are.
                    const V2f lens = camera->lensPoint(sample.lens) * settings.aperture;
                    const V3f origin(lens.x, lens.y, 0.0f);
                    direction -= origin / settings.focus;
                    settings.matrix.multVecMatrix(origin, ray.origin);
                }
                else
                {
                    ray.origin = settings.pinhole;
                }
                settings.matrix.multDirMatrix(direction, ray.direction);
            }
            else
            {
                settings.matrix.multVecMatrix(V3f(sx, sy, 0.0f), ray.origin);
                settings.matrix.multDirMatrix(V3f(0, 0, -1), ray.direction);
            }
            ray.tnear = near;
            ray.tfar = far;
            ray.time = fraction;
            return ray;
        }
    };

    /// Whether no setting has keys: every ray then comes from stillRays().
    bool still() const { return m_still; }
    /// The maker of every ray of a still camera, to copy.
    const RayMaker &stillRays() const { return m_stillRays; }

private:
    Settings settingsAt(float time) const;
    RayMaker rayMaker(const Settings &settings) const
    {
        return RayMaker{this,          settings,      m_perspective, m_shutterType == ShutterType::Box,
                        float(m_xres), float(m_yres), m_yScale,      m_near,
                        m_far};
    }
    const char *rayProblem() const;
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
    /// Whether no setting has keys, and the rays' maker then: a ray need not interpolate them.
    bool m_still = false;
    RayMaker m_stillRays;
    bool m_lens = false;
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

} // namespace AiRenderCore
