// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ShutterCurve.h"

#include "Arrays.h"
#include "MessageContexts.h"
#include "Names.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/SplineData.h"

#include <boost/format.hpp>

#include <cmath>
#include <utility>
#include <vector>

using namespace TovlinArnold;

namespace
{

// A shutter curve of any basis but the linear one is sampled at this many evenly spaced positions.
const int g_shutterCurveSamples = 25;
// Bisection for a segment's parameter stops once the bracket is this narrow (single-precision epsilon).
const float g_bisectionTolerance = 1.1920929e-07f;
// Halving a bracket within [0, 1] reaches the tolerance within 24 rounds; the bound ends it whatever the
// input.
const int g_maxBisectionRounds = 64;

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

} // namespace

void Detail::setShutterCurveParameter(AtNode *node, const Tovlin::Data *value)
{
    const char *context = Detail::Contexts::shutterCurve;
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
    AiNodeSetArray(node, Detail::Names::shutterCurve,
                   Detail::copyArray("shutter_curve", curve.size(), AI_TYPE_VECTOR2, curve.data()));
}
