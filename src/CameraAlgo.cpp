// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/CameraAlgo.h"

#include "ConverterRegistration.h"
#include "RendererLimits.h"
#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/Exception.h"
#include "Tovlin/InternedString.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/SplineData.h"

#include <boost/format.hpp>

#include <cmath>
#include <utility>

using namespace TovlinArnold;

namespace
{

// The converters register before the module's names are made.
const Detail::ConverterRegistration<TovlinScene::Camera, CameraAlgo::convert, CameraAlgo::convert>
    g_registration;

const AtString g_perspCameraArnoldString("persp_camera");
const AtString g_orthoCameraArnoldString("ortho_camera");
const AtString g_fovArnoldString("fov");
const AtString g_nearClipArnoldString("near_clip");
const AtString g_farClipArnoldString("far_clip");
const AtString g_shutterCurveArnoldString("shutter_curve");
const AtString g_shutterStartArnoldString("shutter_start");
const AtString g_shutterEndArnoldString("shutter_end");
const AtString g_screenWindowMinArnoldString("screen_window_min");
const AtString g_screenWindowMaxArnoldString("screen_window_max");
const AtString g_apertureSizeArnoldString("aperture_size");
const AtString g_focusDistanceArnoldString("focus_distance");
const AtString g_motionStartArnoldString("motion_start");
const AtString g_motionEndArnoldString("motion_end");

// A shutter curve of any basis but the linear one is sampled at this many evenly spaced positions.
const int g_shutterCurveSamples = 25;
// Bisection for a segment's parameter stops once the bracket is this narrow (single-precision epsilon).
const float g_bisectionTolerance = 1.1920929e-07f;
// Halving a bracket within [0, 1] reaches the tolerance within 24 rounds; the bound ends it whatever the
// input.
const int g_maxBisectionRounds = 64;

using Camera = TovlinScene::Camera;
using CameraSamples = std::vector<const Camera *>;

// Shutter curve
// =============

// One coordinate of a cubic segment as a polynomial in t: a3 t^3 + a2 t^2 + a1 t + a0.
struct Cubic
{
    float a3, a2, a1, a0;

    float operator()(float t) const { return a3 * t * t * t + a2 * t * t + a1 * t + a0; }
};

// The polynomial of a segment whose control values are `values` (slots past the coefficient count are 0).
Cubic cubic(const Imath::M44f &m, const float values[4])
{
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int row = 0; row < 4; ++row)
    {
        for (int j = 0; j < 4; ++j)
        {
            a[row] += m[row][j] * values[j];
        }
    }
    return Cubic{a[0], a[1], a[2], a[3]};
}

float weight(const Imath::M44f &m, int j, float t)
{
    return m[0][j] * t * t * t + m[1][j] * t * t + m[2][j] * t + m[3][j];
}

float segmentEnd(const Imath::M44f &m, const float values[4])
{
    float end = 0.0f;
    for (int j = 0; j < 4; ++j)
    {
        end += (m[0][j] + m[1][j] + m[2][j] + m[3][j]) * values[j];
    }
    return end;
}

bool strictlyInsideUnit(float t)
{
    return t > 0.0f && t < 1.0f;
}

// Where to search for x(t) = target: before the first turning point of x(t) when the target lies below the
// curve there and halfway between the turning points, after the second when it lies above the curve at both
// of those, and else anywhere in [0, 1].
std::pair<float, float> bracket(const Cubic &x, float target)
{
    const float a = 3.0f * x.a3;
    const float b = 2.0f * x.a2;
    const float c = x.a1;
    const float discriminant = b * b - 4.0f * a * c;
    if (discriminant < 0.0f)
    {
        return {0.0f, 1.0f};
    }
    const float root = std::sqrt(discriminant);
    const float sign = a > 0.0f ? 1.0f : -1.0f;
    const float t1 = (-b - sign * root) / (2.0f * a);
    const float t2 = (sign * root - b) / (2.0f * a);
    if (!strictlyInsideUnit(t1) || !strictlyInsideUnit(t2))
    {
        return {0.0f, 1.0f};
    }
    const float tm = (t1 + t2) * 0.5f;
    if (target < x(tm) && target < x(t1))
    {
        return {0.0f, t1};
    }
    if (target > x(tm) && target > x(t2))
    {
        return {t2, 1.0f};
    }
    return {0.0f, 1.0f};
}

// The parameter t in [0, 1] at which x(t) reaches `target`.
float solve(const Cubic &x, float target)
{
    auto [low, high] = bracket(x, target);
    float mid = low;
    for (int round = 0; round < g_maxBisectionRounds; ++round)
    {
        mid = (low + high) * 0.5f;
        if (target < x(mid))
        {
            high = mid;
        }
        else
        {
            low = mid;
        }
        if (std::fabs(low - high) <= g_bisectionTolerance)
        {
            break;
        }
    }
    return mid;
}

void checkPointCount(size_t pointCount, int coefficients, unsigned step)
{
    if (step == 0)
    {
        throw Tovlin::Exception("Spline basis has a step of 0, so its segments cannot be found.");
    }
    const size_t needed = static_cast<size_t>(coefficients);
    if (pointCount < needed)
    {
        throw Tovlin::Exception(boost::str(boost::format("Spline has less than %i points.") % coefficients));
    }
    if ((pointCount - needed) % step != 0)
    {
        throw Tovlin::Exception("Spline has excess points (but not enough for an extra segment).");
    }
}

// The spline's y where its x is `x`: the first segment whose end lies beyond x (the last segment at
// t = 1 when none does), solved for t.
float evaluate(const std::vector<std::pair<float, float>> &points, const Tovlin::CubicBasisf &basis,
               int coefficients, float x)
{
    const Imath::M44f &m = basis.matrix;
    size_t start = 0;
    size_t bound = static_cast<size_t>(coefficients) + basis.step - 1;
    float xs[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float t = 1.0f;
    while (true)
    {
        for (int j = 0; j < coefficients; ++j)
        {
            xs[j] = points[start + j].first;
        }
        if (x < segmentEnd(m, xs))
        {
            t = solve(cubic(m, xs), x);
            break;
        }
        if (points.size() <= bound)
        {
            break;
        }
        start += basis.step;
        bound += basis.step;
    }

    float y = 0.0f;
    for (int j = 0; j < coefficients; ++j)
    {
        y += weight(m, j, t) * points[start + j].second;
    }
    return y;
}

float clampUnit(float v)
{
    if (v < 0.0f)
    {
        return 0.0f;
    }
    return v > 1.0f ? 1.0f : v;
}

std::vector<AtVector2> copiedCurve(const Tovlin::Splineff &spline)
{
    std::vector<AtVector2> curve;
    curve.reserve(spline.points.size());
    for (const auto &[x, y] : spline.points)
    {
        curve.emplace_back(clampUnit(x), clampUnit(y));
    }
    return curve;
}

std::vector<AtVector2> sampledCurve(const Tovlin::Splineff &spline)
{
    const int coefficients = static_cast<int>(spline.basis.numCoefficients());
    checkPointCount(spline.points.size(), coefficients, spline.basis.step);
    const std::vector<std::pair<float, float>> points(spline.points.begin(), spline.points.end());

    std::vector<AtVector2> curve;
    curve.reserve(g_shutterCurveSamples);
    for (int i = 0; i < g_shutterCurveSamples; ++i)
    {
        const float x = static_cast<float>(i) / static_cast<float>(g_shutterCurveSamples - 1);
        curve.emplace_back(clampUnit(x), clampUnit(evaluate(points, spline.basis, coefficients, x)));
    }
    return curve;
}

void setShutterCurveParameter(AtNode *node, const Tovlin::Data *value)
{
    const char *context = "setShutterCurveParameter";
    if (!value)
    {
        Tovlin::msg(Tovlin::Msg::Warning, context, "Missing value (expected SplineffData).");
        return;
    }
    const auto *splineData = Tovlin::runTimeCast<Tovlin::SplineffData>(value);
    if (!splineData)
    {
        Tovlin::msg(Tovlin::Msg::Warning, context,
                    boost::format("Unsupported value type \"%s\" (expected SplineffData).") %
                        value->typeName());
        return;
    }

    const Tovlin::Splineff &spline = splineData->readable();
    const std::vector<AtVector2> curve =
        spline.basis == Tovlin::CubicBasisf::linear() ? copiedCurve(spline) : sampledCurve(spline);
    AiNodeSetArray(node, g_shutterCurveArnoldString,
                   AiArrayConvert(Detail::elementCount(curve.size()), 1, AI_TYPE_VECTOR2, curve.data()));
}

// Camera
// ======

bool isPerspective(const Camera *camera)
{
    return camera->getProjection() == "perspective";
}

AtString nodeType(const std::string &projection)
{
    if (projection == "perspective")
    {
        return g_perspCameraArnoldString;
    }
    if (projection == "orthographic")
    {
        return g_orthoCameraArnoldString;
    }
    return AtString(projection.c_str());
}

void setExtraParameters(AtNode *node, const Tovlin::CompoundDataMap &parameters)
{
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    const Tovlin::InternedString mesh("mesh");
    for (const auto &[name, data] : parameters)
    {
        const AtString arnoldName(name.c_str());
        if (name == mesh || !AiNodeEntryLookUpParameter(entry, arnoldName))
        {
            continue;
        }
        if (arnoldName == g_shutterCurveArnoldString)
        {
            setShutterCurveParameter(node, data.get());
        }
        else
        {
            ParameterAlgo::setParameter(node, arnoldName, data.get());
        }
    }
}

// Makes the node and writes what never takes motion keys; null when the renderer cannot make the node.
AtNode *convertCommon(const Camera *camera, const std::string &nodeName, const AtNode *parentNode)
{
    const std::string projection = camera->getProjection();
    const AtString type = nodeType(projection);
    AtNode *node = AiNode(nullptr, type, AtString(nodeName.c_str()), parentNode);
    if (!node)
    {
        Tovlin::msg(Tovlin::Msg::Warning, "CameraAlgo::convert",
                    boost::format("Unable to create a node of type \"%s\" for projection \"%s\".") %
                        type.c_str() % projection);
        return nullptr;
    }

    const Imath::V2f clippingPlanes = camera->getClippingPlanes();
    AiNodeSetFlt(node, g_nearClipArnoldString, clippingPlanes.x);
    AiNodeSetFlt(node, g_farClipArnoldString, clippingPlanes.y);
    const Imath::V2f shutter = camera->getShutter();
    AiNodeSetFlt(node, g_shutterStartArnoldString, shutter.x);
    AiNodeSetFlt(node, g_shutterEndArnoldString, shutter.y);

    setExtraParameters(node, camera->parameters());
    return node;
}

// In degrees, from the frustum's width.
float fieldOfView(const Camera *camera)
{
    const Imath::Box2f frustum = camera->frustum();
    const float halfWidth = (frustum.max.x - frustum.min.x) * 0.5f;
    const float halfAngle = std::atan(halfWidth);
    const float degreesTimesPi = (halfAngle + halfAngle) * 180.0f;
    return static_cast<float>(static_cast<double>(degreesTimesPi) / 3.141592653589793);
}

float apertureSize(const Camera *camera)
{
    if (camera->getFStop() <= 0.0f)
    {
        return 0.0f;
    }
    return camera->getFocalLength() * 0.5f * camera->getFocalLengthWorldScale() / camera->getFStop();
}

float focusDistance(const Camera *camera)
{
    return camera->getFocusDistance();
}

// The frustum, normalised to a width of 2 for perspective cameras, with y scaled by the image aspect.
Imath::Box2f screenWindow(const Camera *camera)
{
    Imath::Box2f window = camera->frustum();
    if (isPerspective(camera))
    {
        const float scale = 1.0f / ((window.max.x - window.min.x) * 0.5f);
        window.min *= scale;
        window.max *= scale;
    }
    const Imath::V2i resolution = camera->getResolution();
    const float aspect =
        camera->getPixelAspectRatio() * static_cast<float>(resolution.x) / static_cast<float>(resolution.y);
    window.min.y *= aspect;
    window.max.y *= aspect;
    return window;
}

// True when every value compares equal to the first; a NaN equals nothing.
template<typename T>
bool allEqualToFirst(const std::vector<T> &values)
{
    for (size_t i = 1; i < values.size(); ++i)
    {
        if (!(values[i] == values[0]))
        {
            return false;
        }
    }
    return true;
}

uint8_t keyCount(const CameraSamples &samples)
{
    return static_cast<uint8_t>(samples.size());
}

// Writes a plain value when the samples agree and one key per sample otherwise.
void setAnimatedFloat(AtNode *node, AtString name, const CameraSamples &samples,
                      float (*getter)(const Camera *))
{
    std::vector<float> values;
    values.reserve(samples.size());
    for (const Camera *sample : samples)
    {
        values.push_back(getter(sample));
    }
    if (allEqualToFirst(values))
    {
        AiNodeSetFlt(node, name, values.front());
        return;
    }
    AiNodeSetArray(node, name, AiArrayConvert(1, keyCount(samples), AI_TYPE_FLOAT, values.data()));
}

void setAnimatedScreenWindow(AtNode *node, const CameraSamples &samples)
{
    std::vector<Imath::Box2f> windows;
    windows.reserve(samples.size());
    for (const Camera *sample : samples)
    {
        windows.push_back(screenWindow(sample));
    }
    if (allEqualToFirst(windows))
    {
        const Imath::Box2f &window = windows.front();
        AiNodeSetVec2(node, g_screenWindowMinArnoldString, window.min.x, window.min.y);
        AiNodeSetVec2(node, g_screenWindowMaxArnoldString, window.max.x, window.max.y);
        return;
    }
    std::vector<AtVector2> mins;
    std::vector<AtVector2> maxs;
    for (const Imath::Box2f &window : windows)
    {
        mins.emplace_back(window.min.x, window.min.y);
        maxs.emplace_back(window.max.x, window.max.y);
    }
    AiNodeSetArray(node, g_screenWindowMinArnoldString,
                   AiArrayConvert(1, keyCount(samples), AI_TYPE_VECTOR2, mins.data()));
    AiNodeSetArray(node, g_screenWindowMaxArnoldString,
                   AiArrayConvert(1, keyCount(samples), AI_TYPE_VECTOR2, maxs.data()));
}

// Both forms: a single camera is a set of one sample, whose values are all plain.
AtNode *convertSamples(const CameraSamples &samples, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    if (isPerspective(samples.front()))
    {
        setAnimatedFloat(node, g_fovArnoldString, samples, fieldOfView);
        setAnimatedFloat(node, g_apertureSizeArnoldString, samples, apertureSize);
        setAnimatedFloat(node, g_focusDistanceArnoldString, samples, focusDistance);
    }
    setAnimatedScreenWindow(node, samples);
    return node;
}

} // namespace

AtNode *CameraAlgo::convert(const TovlinScene::Camera *camera, const std::string &nodeName,
                            const AtNode *parentNode)
{
    return convertSamples({camera}, nodeName, parentNode);
}

AtNode *CameraAlgo::convert(const std::vector<const TovlinScene::Camera *> &samples, float motionStart,
                            float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    if (samples.empty())
    {
        return nullptr;
    }
    Detail::ensureMotionKeyCount(samples.size());

    AtNode *node = convertSamples(samples, nodeName, parentNode);
    if (node)
    {
        AiNodeSetFlt(node, g_motionStartArnoldString, motionStart);
        AiNodeSetFlt(node, g_motionEndArnoldString, motionEnd);
    }
    return node;
}
