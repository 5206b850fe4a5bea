// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Cameras: "persp_camera" and "ortho_camera", looking down their -z axis with y up, placed by "matrix".
// The screen window spans the image's width; its y range is scaled by the image's aspect, so the default
// window (-1, -1) to (1, 1) shows [-1, 1] across and [-yres / xres, yres / xres] up.
//
// Each ray looks at one time of the shutter, drawn as "shutter_type" says: evenly ("box"), most often at
// the middle ("triangle"), or as the openness of "shutter_curve" says ("curve", by inverting its integral).
// "matrix", "fov", the screen window, "aperture_size" and "focus_distance" may hold keys over
// ["motion_start", "motion_end"], interpolated at the ray's time. A perspective camera with an
// "aperture_size" (the lens radius) focuses its rays on the plane at "focus_distance" through a point of a
// round lens, or of a polygon of "aperture_blades" sides turned by "aperture_rotation" degrees whose sides
// bow out to the circle as "aperture_blade_curvature" goes to 1.

#include "Camera.h"

#include <algorithm>
#include <cmath>

namespace AiRenderCore
{

namespace
{

constexpr float pi = float(M_PI);

/// The keys of a camera setting: every key of its array when it has one, else its single value.
template<typename T, typename Value>
std::vector<Value> settingKeys(const AtNode *node, const char *param, uint8_t type, Value single)
{
    const KeyedArray<T> array = keyedArray<T>(node, param, type);
    if (array.count != 1)
    {
        return {single};
    }
    std::vector<Value> keys;
    for (unsigned k = 0; k < array.keys; ++k)
    {
        keys.push_back(value(array.data[k]));
    }
    return keys;
}

template<typename T>
T interpolate(const std::vector<T> &keys, float time, float start, float end)
{
    if (keys.size() == 1)
    {
        return keys[0];
    }
    const KeyPosition position = keyPosition(time, start, end, unsigned(keys.size()));
    return position.weight == 0.0f
               ? keys[position.key]
               : keys[position.key] + (keys[position.key + 1] - keys[position.key]) * position.weight;
}

/// A point of the unit disc, evenly spread, from a point of the unit square (Shirley's concentric map,
/// which keeps the strata of the square together).
V2f concentricDisc(const V2f &u)
{
    const float a = 2.0f * u.x - 1.0f, b = 2.0f * u.y - 1.0f;
    if (a == 0.0f && b == 0.0f)
    {
        return V2f(0.0f);
    }
    float r, phi;
    if (std::abs(a) > std::abs(b))
    {
        r = a;
        phi = pi / 4 * (b / a);
    }
    else
    {
        r = b;
        phi = pi / 2 - pi / 4 * (a / b);
    }
    return V2f(r * std::cos(phi), r * std::sin(phi));
}

/// The shutter curve's points, clamped to the unit square, and the integral of its openness up to each;
/// false when the curve cannot be used, after a warning when it has points.
bool shutterCurve(const AtNode *node, std::vector<V2f> &points, std::vector<float> &integral)
{
    uint32_t count = 0;
    const AtVector2 *curve = arrayData<AtVector2>(node, "shutter_curve", AI_TYPE_VECTOR2, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        points.emplace_back(std::clamp(curve[i].x, 0.0f, 1.0f), std::clamp(curve[i].y, 0.0f, 1.0f));
        if (!finite(curve[i].x) || !finite(curve[i].y) || (i && points[i].x < points[i - 1].x))
        {
            points.clear();
            break;
        }
    }
    integral.assign(1, 0.0f);
    for (size_t i = 1; i < points.size(); ++i)
    {
        integral.push_back(integral.back() +
                           0.5f * (points[i - 1].y + points[i].y) * (points[i].x - points[i - 1].x));
    }
    if (points.size() < 2 || !(integral.back() > 0.0f))
    {
        if (count)
        {
            AiMsgWarning("[render] camera \"%s\": its shutter curve does not rise from 0 to 1 in x with an "
                         "openness above 0; the shutter is a box",
                         AiNodeGetName(node));
        }
        points.clear();
        return false;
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
    camera->m_matrices = settingKeys<AtMatrix>(node, "matrix", AI_TYPE_MATRIX, M44f());
    for (const M44f &matrix : camera->m_matrices)
    {
        if (const char *problem = matrixProblem(matrix))
        {
            return fail(problem);
        }
    }
    if (camera->m_perspective)
    {
        camera->m_fovs = settingKeys<float>(node, "fov", AI_TYPE_FLOAT, AiNodeGetFlt(node, AtString("fov")));
        if (!std::all_of(camera->m_fovs.begin(), camera->m_fovs.end(),
                         [](float fov) { return fov > 0.0f && fov < 180.0f; }))
        {
            return fail("its fov is not between 0 and 180 degrees");
        }
        camera->m_apertures = settingKeys<float>(node, "aperture_size", AI_TYPE_FLOAT,
                                                 AiNodeGetFlt(node, AtString("aperture_size")));
        camera->m_focusDistances = settingKeys<float>(node, "focus_distance", AI_TYPE_FLOAT,
                                                      AiNodeGetFlt(node, AtString("focus_distance")));
        for (float &aperture : camera->m_apertures)
        {
            aperture = finite(aperture) ? std::max(0.0f, aperture) : 0.0f;
        }
        const bool lens = std::any_of(camera->m_apertures.begin(), camera->m_apertures.end(),
                                      [](float aperture) { return aperture > 0.0f; });
        const bool focused = std::all_of(camera->m_focusDistances.begin(), camera->m_focusDistances.end(),
                                         [](float focus) { return focus > 0.0f && finite(focus); });
        if (lens && !focused)
        {
            AiMsgWarning(
                "[render] camera \"%s\": its focus distance is not positive; rendered without depth of "
                "field",
                AiNodeGetName(node));
            camera->m_apertures = {0.0f};
        }
        camera->m_lens = lens && focused;
        camera->m_blades = AiNodeGetInt(node, AtString("aperture_blades"));
        camera->m_bladeCurvature =
            std::clamp(AiNodeGetFlt(node, AtString("aperture_blade_curvature")), 0.0f, 1.0f);
        camera->m_apertureRotation = AiNodeGetFlt(node, AtString("aperture_rotation")) * pi / 180.0f;
        if (camera->m_blades < 3 || !finite(camera->m_apertureRotation))
        {
            camera->m_blades = 0;
        }
    }
    else
    {
        camera->m_fovs = {90.0f};
        camera->m_apertures = {0.0f};
        camera->m_focusDistances = {1.0f};
    }
    camera->m_windowMins = settingKeys<AtVector2>(node, "screen_window_min", AI_TYPE_VECTOR2,
                                                  value(AiNodeGetVec2(node, AtString("screen_window_min"))));
    camera->m_windowMaxs = settingKeys<AtVector2>(node, "screen_window_max", AI_TYPE_VECTOR2,
                                                  value(AiNodeGetVec2(node, AtString("screen_window_max"))));
    const auto emptyWindow = [](const V2f &min, const V2f &max)
    { return !(min.x < max.x && min.y < max.y) || !finite(max.x - min.x) || !finite(max.y - min.y); };
    for (const V2f &min : camera->m_windowMins)
    {
        for (const V2f &max : camera->m_windowMaxs)
        {
            if (emptyWindow(min, max))
            {
                return fail("its screen window is empty");
            }
        }
    }
    camera->m_near = AiNodeGetFlt(node, AtString("near_clip"));
    camera->m_far = AiNodeGetFlt(node, AtString("far_clip"));
    if (!(camera->m_near >= 0.0f && camera->m_near < camera->m_far))
    {
        return fail("its clipping range is empty");
    }
    camera->m_shutter = {AiNodeGetFlt(node, AtString("shutter_start")),
                         AiNodeGetFlt(node, AtString("shutter_end"))};
    if (!finite(camera->m_shutter.start) || !finite(camera->m_shutter.end))
    {
        return fail("its shutter times are not finite");
    }
    if (camera->m_shutter.end < camera->m_shutter.start)
    {
        AiMsgWarning("[render] camera \"%s\": its shutter closes at %g before it opens at %g; rendered at %g",
                     AiNodeGetName(node), camera->m_shutter.end, camera->m_shutter.start,
                     camera->m_shutter.start);
        camera->m_shutter.end = camera->m_shutter.start;
    }
    camera->m_motionStart = AiNodeGetFlt(node, AtString("motion_start"));
    camera->m_motionEnd = AiNodeGetFlt(node, AtString("motion_end"));
    const AtString shutterType = AiNodeGetStr(node, AtString("shutter_type"));
    camera->m_shutterType =
        shutterType == "triangle" ? ShutterType::Triangle
        : shutterType == "curve" && shutterCurve(node, camera->m_curve, camera->m_curveIntegral)
            ? ShutterType::Curve
            : ShutterType::Box;
    camera->m_xres = xres;
    camera->m_yres = yres;
    camera->m_yScale = float(yres) / (float(xres) * pixelAspect);
    if (const char *problem = camera->rayProblem())
    {
        return fail(problem);
    }
    camera->m_still = camera->m_matrices.size() == 1 && camera->m_fovs.size() == 1 &&
                      camera->m_windowMins.size() == 1 && camera->m_windowMaxs.size() == 1 &&
                      camera->m_apertures.size() == 1 && camera->m_focusDistances.size() == 1;
    camera->m_stillRays = camera->rayMaker(camera->settingsAt(camera->m_shutter.start));

    const M44f m = camera->settingsAt(0.5f * (camera->m_shutter.start + camera->m_shutter.end)).matrix;
    m.multVecMatrix(V3f(0.0f), camera->m_position);
    m.multDirMatrix(V3f(1, 0, 0), camera->m_right);
    m.multDirMatrix(V3f(0, 1, 0), camera->m_up);
    m.multDirMatrix(V3f(0, 0, -1), camera->m_forward);
    camera->m_right.normalize();
    camera->m_up.normalize();
    camera->m_forward.normalize();
    return camera;
}

namespace
{

/// The largest absolute value among `keys`, through `magnitude`.
template<typename T, typename Magnitude>
double largest(const std::vector<T> &keys, Magnitude magnitude)
{
    double most = 0.0;
    for (const T &key : keys)
    {
        most = std::max(most, double(magnitude(key)));
    }
    return most;
}

} // namespace

const char *Camera::rayProblem() const
{
    // Bounds on every component of every ray, over all keys: settings between keys are blends of the keys,
    // and a row vector p placed by a matrix has components within max|p| times the largest column sum of
    // the matrix's 3 by 3 plus its translation. In doubles, so that the bounds themselves do not overflow.
    const double scale = largest(m_matrices,
                                 [](const M44f &m)
                                 {
                                     double most = 0.0;
                                     for (int j = 0; j < 3; ++j)
                                     {
                                         most = std::max(most, double(std::abs(m[0][j])) + std::abs(m[1][j]) +
                                                                   std::abs(m[2][j]));
                                     }
                                     return most;
                                 });
    const double translation =
        largest(m_matrices,
                [](const M44f &m) {
                    return std::max({std::abs(m[3][0]), std::abs(m[3][1]), std::abs(m[3][2])});
                });
    const auto windowExtent = [&](const V2f &corner)
    { return std::max(double(std::abs(corner.x)), std::abs(corner.y) * double(m_yScale)); };
    const double window = std::max(largest(m_windowMins, windowExtent), largest(m_windowMaxs, windowExtent));
    double origin = window, direction = 1.0;
    if (m_perspective)
    {
        const double aperture = largest(m_apertures, [](float a) { return a; });
        const double tanHalfFov = std::tan(largest(m_fovs, [](float fov) { return fov; }) * M_PI / 360.0);
        // With a lens every focus distance is positive (checked before).
        const double focus =
            aperture > 0.0 ? *std::min_element(m_focusDistances.begin(), m_focusDistances.end()) : 1.0;
        origin = aperture;
        direction = std::max(1.0, window * tanHalfFov + aperture / focus);
    }
    if (!(scale * origin + translation <= maxCoordinate))
    {
        return "its position or lens puts the rays' origins beyond 1e18";
    }
    if (!(scale * direction <= maxCoordinate))
    {
        return "its screen window, fov or focus distance makes the rays' directions longer than 1e18";
    }
    if (!(m_near <= maxCoordinate))
    {
        return "its near clip is beyond 1e18";
    }
    return nullptr;
}

Camera::Settings Camera::settingsAt(float time) const
{
    Settings settings;
    settings.matrix = interpolate(m_matrices, time, m_motionStart, m_motionEnd);
    settings.fov = interpolate(m_fovs, time, m_motionStart, m_motionEnd);
    settings.windowMin = interpolate(m_windowMins, time, m_motionStart, m_motionEnd);
    settings.windowMax = interpolate(m_windowMaxs, time, m_motionStart, m_motionEnd);
    settings.aperture = interpolate(m_apertures, time, m_motionStart, m_motionEnd);
    settings.focus = interpolate(m_focusDistances, time, m_motionStart, m_motionEnd);
    settings.tanHalfFov = std::tan(settings.fov * pi / 360.0f);
    if (m_perspective && !(settings.aperture > 0.0f))
    {
        settings.matrix.multVecMatrix(V3f(0.0f), settings.pinhole);
    }
    return settings;
}

float Camera::shutterFraction(float u) const
{
    switch (m_shutterType)
    {
    case ShutterType::Triangle:
        return u < 0.5f ? std::sqrt(0.5f * u) : 1.0f - std::sqrt(0.5f * (1.0f - u));
    case ShutterType::Curve:
    {
        // The segment in which the integral reaches u of the whole, then the distance s into it at which
        // the integral of its openness y0 + k s reaches the rest a: y0 s + k s² / 2 = a, solved in the form
        // that keeps its precision as k goes to 0.
        const float target = u * m_curveIntegral.back();
        const size_t i =
            std::clamp(size_t(std::upper_bound(m_curveIntegral.begin(), m_curveIntegral.end(), target) -
                              m_curveIntegral.begin()),
                       size_t(1), m_curve.size() - 1);
        const V2f &p0 = m_curve[i - 1], &p1 = m_curve[i];
        const float width = p1.x - p0.x;
        if (!(width > 0.0f))
        {
            return p0.x;
        }
        const float a = std::max(0.0f, target - m_curveIntegral[i - 1]);
        const float k = (p1.y - p0.y) / width;
        const float root = std::sqrt(std::max(0.0f, p0.y * p0.y + 2.0f * k * a));
        const float s = p0.y + root > 0.0f ? 2.0f * a / (p0.y + root) : 0.0f;
        return std::clamp(p0.x + std::min(s, width), 0.0f, 1.0f);
    }
    default:
        return u;
    }
}

V2f Camera::lensPoint(const V2f &u) const
{
    if (!m_blades)
    {
        return concentricDisc(u);
    }
    // Evenly over the polygon inscribed in the unit circle: u.x picks a blade's triangle from the centre and
    // places the point across it with u.y. Curvature then pushes the point out towards the circle by how
    // far the polygon's edge falls short of it at the point's angle.
    const float sector = 2.0f * pi / float(m_blades);
    const float scaled = u.x * float(m_blades);
    const float blade = std::min(std::floor(scaled), float(m_blades - 1));
    const float along = std::sqrt(scaled - blade);
    const float a0 = m_apertureRotation + blade * sector, a1 = a0 + sector;
    const V2f edge = V2f(std::cos(a0), std::sin(a0)) * (1.0f - u.y) + V2f(std::cos(a1), std::sin(a1)) * u.y;
    const V2f point = edge * along;
    if (m_bladeCurvature == 0.0f)
    {
        return point;
    }
    const float edgeRadius = edge.length();
    return edgeRadius > 0.0f ? point * (1.0f + m_bladeCurvature * (1.0f / edgeRadius - 1.0f)) : point;
}

} // namespace AiRenderCore
