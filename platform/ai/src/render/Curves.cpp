// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// "curves": Embree's flat (ribbon), round (thick) and normal-oriented (oriented) curves of each basis.
// "radius" holds one value, one per curve, one per point, or one per segment end (as curves of a cubic
// basis carry their widths); the last are set on the control points that the segment ends follow. Embree
// has no oriented linear curves: those become oriented Bezier segments with their points a third apart,
// which keeps them straight and their normals interpolated along each segment. "points", "radius" and
// "orientations" may hold keys.

#include "Shading.h"

#include <algorithm>
#include <cstring>

namespace AiRenderCore
{

namespace
{

// Turns a "curves" node into an Embree geometry and a Curves shape that answers for hits on it.
// buildCurves splits the points into curves and segments, checks the counts, and fills one vertex
// buffer per time step, plus normals for oriented curves. controlRadii spreads "radius" over the
// control points, and linearToBezier rewrites oriented linear curves. The segments of all curves
// are numbered in one run, and that number is the primID from which Curves finds the curve and the
// place along it.
enum class Basis
{
    Bezier,
    BSpline,
    CatmullRom,
    Linear
};

// An unknown name falls back to Bezier.
Basis basisOf(const AtNode *node)
{
    const AtString basis = AiNodeGetStr(node, AtString("basis"));
    return basis == "b-spline"      ? Basis::BSpline
           : basis == "catmull-rom" ? Basis::CatmullRom
           : basis == "linear"      ? Basis::Linear
                                    : Basis::Bezier;
}

/// The number of segments of a curve of `points` points, or 0 when the basis cannot make whole segments.
uint32_t segmentCount(Basis basis, uint32_t points)
{
    // Bezier segments share their end points, so 7 points make 2 segments and 6 make none. The
    // other cubic bases move on by one point a segment, so 6 points make 3. The minimum is tested
    // first because the unsigned subtraction would wrap for short curves.
    switch (basis)
    {
    case Basis::Bezier:
        return points >= 4 && (points - 1) % 3 == 0 ? (points - 1) / 3 : 0;
    case Basis::Linear:
        return points >= 2 ? points - 1 : 0;
    default:
        return points >= 4 ? points - 3 : 0;
    }
}

/// The first control point of segment `segment`.
uint32_t segmentStart(Basis basis, uint32_t segment)
{
    // Bezier segment 1 starts at point 3, the last point of segment 0.
    return basis == Basis::Bezier ? 3 * segment : segment;
}

RTCGeometryType geometryType(Basis basis, AtString mode)
{
    const bool thick = mode == "thick", oriented = mode == "oriented";
    switch (basis)
    {
    case Basis::Bezier:
        return oriented ? RTC_GEOMETRY_TYPE_NORMAL_ORIENTED_BEZIER_CURVE
               : thick  ? RTC_GEOMETRY_TYPE_ROUND_BEZIER_CURVE
                        : RTC_GEOMETRY_TYPE_FLAT_BEZIER_CURVE;
    case Basis::BSpline:
        return oriented ? RTC_GEOMETRY_TYPE_NORMAL_ORIENTED_BSPLINE_CURVE
               : thick  ? RTC_GEOMETRY_TYPE_ROUND_BSPLINE_CURVE
                        : RTC_GEOMETRY_TYPE_FLAT_BSPLINE_CURVE;
    case Basis::CatmullRom:
        return oriented ? RTC_GEOMETRY_TYPE_NORMAL_ORIENTED_CATMULL_ROM_CURVE
               : thick  ? RTC_GEOMETRY_TYPE_ROUND_CATMULL_ROM_CURVE
                        : RTC_GEOMETRY_TYPE_FLAT_CATMULL_ROM_CURVE;
    default:
        // No oriented case exists here; buildCurves passes Bezier as the basis for oriented linear
        // curves.
        return thick ? RTC_GEOMETRY_TYPE_ROUND_LINEAR_CURVE : RTC_GEOMETRY_TYPE_FLAT_LINEAR_CURVE;
    }
}

// Where one curve begins in the lists. `firstVarying` counts segment ends, segments + 1 for each
// curve: Bezier curves of 7 and 4 points have firstPoint 0 and 7, firstVarying 0 and 3, and 2 and
// 1 segments.
struct CurveRange
{
    uint32_t firstPoint, firstVarying, segments;
};

class Curves : public Shape
{
public:
    using Shape::Shape;

    void surface(const Hit &hit, SurfacePoint &point) const override
    {
        const uint32_t curve = segmentCurves[hit.primID];
        if (uvs)
        {
            // With "uvs" the whole curve has a single coordinate.
            point.uv = V2f(uvs[curve].x, uvs[curve].y);
        }
        else
        {
            const CurveRange &range = curves[curve];
            const uint32_t segment = hit.primID - firstSegments[curve];
            // Without "uvs", u runs from 0 to 1 along the whole curve: hit.u = 0.5 in segment 1 of
            // 2 gives (1 + 0.5) / 2 = 0.75.
            point.uv = V2f((float(segment) + hit.u) / float(range.segments), hit.v);
        }
    }

    bool weights(const Hit &hit, uint8_t category, uint32_t count, Weights &w) const override
    {
        const uint32_t curve = segmentCurves[hit.primID];
        const CurveRange &range = curves[curve];
        const uint32_t segment = hit.primID - firstSegments[curve];
        if (category == AI_USERDEF_UNIFORM && count == curves.size())
        {
            w.assign({{curve, 1.0f}});
            return true;
        }
        if (category != AI_USERDEF_VARYING)
        {
            return false;
        }
        uint32_t first, second;
        if (count == points)
        {
            const uint32_t start = range.firstPoint + segmentStart(basis, segment);
            const bool interior = basis == Basis::BSpline || basis == Basis::CatmullRom;
            first = start + (interior ? 1 : 0);
            second = start + (basis == Basis::Bezier ? 3 : interior ? 2 : 1);
        }
        else if (count == varyingCount)
        {
            first = range.firstVarying + segment;
            second = first + 1;
        }
        else
        {
            return false;
        }
        w.assign({{first, 1.0f - hit.u}, {second, hit.u}});
        return true;
    }

    Basis basis = Basis::Bezier;
    uint32_t points = 0, varyingCount = 0, segments = 0;
    std::vector<CurveRange> curves;
    // The number of each curve's first segment; subtracting it from primID gives the segment
    // within the curve.
    std::vector<uint32_t> firstSegments;
    // The curve of each segment, indexed by primID.
    std::vector<uint32_t> segmentCurves;
    // One coordinate per curve, or null. The data is not copied and must stay valid while the
    // shape is in use.
    const AtVector2 *uvs = nullptr;
};

/// The radius of each control point, or an empty list when "radius" fits none of the counts.
std::vector<float> controlRadii(const Curves &curves, Basis basis, const float *radius, uint32_t count)
{
    // The layout is chosen by `count` alone, so buildCurves can test it once with any values and
    // then call this for each time step. The points and varyingCount of `curves` must be set
    // before.
    std::vector<float> radii(curves.points);
    for (uint32_t c = 0; c < curves.curves.size(); ++c)
    {
        const CurveRange &range = curves.curves[c];
        // The curve's number of points: up to the next curve's first point, or to the end of the
        // list for the last curve.
        const uint32_t n = (c + 1 < curves.curves.size() ? curves.curves[c + 1].firstPoint : curves.points) -
                           range.firstPoint;
        float *out = radii.data() + range.firstPoint;
        if (count == curves.points)
        {
            std::copy(radius + range.firstPoint, radius + range.firstPoint + n, out);
        }
        else if (count == curves.varyingCount)
        {
            const float *ends = radius + range.firstVarying;
            if (basis == Basis::Bezier)
            {
                for (uint32_t i = 0; i < n; ++i)
                {
                    // The limit keeps the last point in the last segment. With 7 points and 2
                    // segments, point 6 gets s = 1 and t = 1 and so takes ends[2]; without the
                    // limit it would read ends[3], past the curve's values.
                    const uint32_t s = std::min(i / 3, range.segments - 1);
                    const float t = float(i - 3 * s) / 3.0f;
                    out[i] = ends[s] + (ends[s + 1] - ends[s]) * t;
                }
            }
            else if (basis == Basis::Linear)
            {
                std::copy(ends, ends + n, out);
            }
            else
            {
                for (uint32_t i = 0; i < n; ++i)
                {
                    // These bases have two more control points than segment ends, so point i takes
                    // end i - 1 and the outer points repeat the nearest end. With 5 points and 2
                    // segments the ends used are 0, 0, 1, 2, 2. This agrees with the points that
                    // weights() picks for the ends.
                    out[i] = ends[std::clamp(int(i) - 1, 0, int(range.segments))];
                }
            }
        }
        else if (count == curves.curves.size())
        {
            std::fill(out, out + n, radius[c]);
        }
        else if (count == 1)
        {
            std::fill(out, out + n, radius[0]);
        }
        else
        {
            return {};
        }
    }
    return radii;
}

/// The control points of one time step in Embree's form: positions with radii, and normals for oriented
/// curves (oriented linear curves as straight Bezier segments).
struct StepPoints
{
    std::vector<V3f> positions;
    std::vector<float> radii;
    std::vector<V3f> normals;
};

/// Oriented linear curves as straight Bezier segments: the points of each segment a third apart.
void linearToBezier(const Curves &curves, StepPoints &points)
{
    // Built apart from `points`, as the old points are still read while the new ones are written.
    StepPoints bezier;
    for (const CurveRange &range : curves.curves)
    {
        // The loop includes the curve's last point. Each segment adds its start and the two points
        // inside it, and the last pass adds only the end, so 3 points become 7.
        for (uint32_t s = 0; s <= range.segments; ++s)
        {
            const uint32_t i = range.firstPoint + s;
            const int steps = s < range.segments ? 3 : 1;
            for (int k = 0; k < steps; ++k)
            {
                // For ends at x = 0 and 3 the points are 0, 1, 2 and 3. Even spacing makes the
                // position linear in the curve's parameter, so hit.u means the same as on the
                // linear segment.
                const float t = float(k) / 3.0f;
                // For k = 0 the point blends with itself, which avoids reading past the list at
                // the last point of the last curve.
                const uint32_t j = k ? i + 1 : i;
                bezier.positions.push_back(points.positions[i] +
                                           (points.positions[j] - points.positions[i]) * t);
                bezier.normals.push_back(points.normals[i] + (points.normals[j] - points.normals[i]) * t);
                bezier.radii.push_back(points.radii[i] + (points.radii[j] - points.radii[i]) * t);
            }
        }
    }
    points = std::move(bezier);
}

/// The curves of a node: the points, first varying value and segments of each, checked against its
/// points and radii; false after a warning when they do not fit.
bool curveRanges(const AtNode *node, const KeyedArray<AtVector> &points, const KeyedArray<float> &radius,
                 Curves &curves)
{
    uint32_t curveCount = 0;
    const uint32_t *numPoints = arrayData<uint32_t>(node, "num_points", AI_TYPE_UINT, curveCount);
    if (!numPoints || !points.data || !radius.data)
    {
        warnSkipped(node, "it has no \"num_points\", \"points\" or \"radius\"");
        return false;
    }
    curves.basis = basisOf(node);
    uint64_t firstPoint = 0, firstVarying = 0, segments = 0;
    for (uint32_t c = 0; c < curveCount; ++c)
    {
        const uint32_t count = segmentCount(curves.basis, numPoints[c]);
        if (!count)
        {
            warnSkipped(node,
                        "curve " + std::to_string(c) + " has a number of points that its basis cannot use");
            return false;
        }
        curves.curves.push_back({uint32_t(firstPoint), uint32_t(firstVarying), count});
        curves.firstSegments.push_back(uint32_t(segments));
        firstPoint += numPoints[c];
        firstVarying += count + 1;
        segments += count;
        if (firstPoint > points.count)
        {
            break;
        }
    }
    if (firstPoint != points.count)
    {
        warnSkipped(node, "\"num_points\" does not add up to the length of \"points\"");
        return false;
    }
    curves.points = points.count;
    curves.varyingCount = uint32_t(firstVarying);
    curves.segments = uint32_t(segments);
    if (controlRadii(curves, curves.basis, radius.data, radius.count).empty())
    {
        warnSkipped(node, "\"radius\" has " + std::to_string(radius.count) +
                              " values, which fits no count of its curves");
        return false;
    }
    return true;
}

/// The curves' keyed arrays and the form in which Embree takes them.
struct CurveInputs
{
    KeyedArray<AtVector> points;
    KeyedArray<float> radius;
    KeyedArray<AtVector> orientations;
    bool oriented = false;
    /// The basis of Embree's curves: oriented linear curves as straight Bezier segments.
    Basis embreeBasis = Basis::Bezier;
};

/// The control points of time step `s` in world space, with radii and normals, in Embree's basis; false
/// after a warning when one is unusable.
bool stepPoints(const AtNode *node, const ShapeContext &context, const Curves &curves,
                const CurveInputs &inputs, size_t s, StepPoints &step)
{
    std::vector<float> stepRadius(inputs.radius.count);
    const KeyPosition radiusKey = context.steps.key(s, inputs.radius.keys);
    for (uint32_t i = 0; i < inputs.radius.count; ++i)
    {
        stepRadius[i] = inputs.radius.at(i, radiusKey);
    }
    step.radii = controlRadii(curves, curves.basis, stepRadius.data(), inputs.radius.count);
    step.positions.resize(curves.points);
    const KeyPosition pointKey = context.steps.key(s, inputs.points.keys);
    for (uint32_t i = 0; i < curves.points; ++i)
    {
        context.matrix[s].multVecMatrix(inputs.points.at(i, pointKey), step.positions[i]);
        step.radii[i] *= context.radiusScale[s];
        if (!inRange(step.positions[i], step.radii[i]))
        {
            warnSkipped(node,
                        "it has points that are not finite or beyond 1e18, or radii that are not positive");
            return false;
        }
    }
    step.normals.clear();
    if (inputs.oriented)
    {
        step.normals.resize(curves.points);
        const KeyPosition normalKey = context.steps.key(s, inputs.orientations.keys);
        for (uint32_t i = 0; i < curves.points; ++i)
        {
            context.normalMatrix[s].multDirMatrix(inputs.orientations.at(i, normalKey), step.normals[i]);
            if (!inRange(step.normals[i]) || !(step.normals[i].length() > 0.0f))
            {
                step.normals[i] = context.camera.forward();
            }
        }
    }
    if (inputs.embreeBasis != curves.basis)
    {
        linearToBezier(curves, step);
    }
    return true;
}

/// The vertex (and for oriented curves, normal) buffers of every time step; false after a warning when a
/// point or radius is unusable.
bool setControlPoints(const AtNode *node, const ShapeContext &context, const Curves &curves,
                      const CurveInputs &inputs, RTCGeometry geometry)
{
    StepPoints step;
    for (size_t s = 0; s < context.steps.count(); ++s)
    {
        if (!stepPoints(node, context, curves, inputs, s, step))
        {
            return false;
        }
        float *vertices = static_cast<float *>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, unsigned(s), RTC_FORMAT_FLOAT4, 16, step.positions.size()));
        for (size_t i = 0; i < step.positions.size(); ++i)
        {
            vertices[4 * i] = step.positions[i].x;
            vertices[4 * i + 1] = step.positions[i].y;
            vertices[4 * i + 2] = step.positions[i].z;
            vertices[4 * i + 3] = step.radii[i];
        }
        if (inputs.oriented)
        {
            void *buffer = rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_NORMAL, unsigned(s),
                                                   RTC_FORMAT_FLOAT3, 12, step.normals.size());
            std::memcpy(buffer, step.normals.data(), 12 * step.normals.size());
        }
    }
    return true;
}

/// The first control point of every segment in Embree's index buffer, and the curve of each segment.
void setSegments(Curves &curves, Basis embreeBasis, RTCGeometry geometry)
{
    uint32_t *indices = static_cast<uint32_t *>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, 4, curves.segments));
    uint32_t bezierFirst = 0;
    for (uint32_t c = 0; c < curves.curves.size(); ++c)
    {
        const CurveRange &range = curves.curves[c];
        const uint32_t first = embreeBasis == curves.basis ? range.firstPoint : bezierFirst;
        for (uint32_t s = 0; s < range.segments; ++s)
        {
            indices[curves.firstSegments[c] + s] = first + segmentStart(embreeBasis, s);
            curves.segmentCurves.push_back(c);
        }
        bezierFirst += 3 * range.segments + 1;
    }
}

} // namespace

BuiltShape buildCurves(const AtNode *node, const ShapeContext &context)
{
    auto curves = std::make_unique<Curves>(node);
    CurveInputs inputs;
    inputs.points = keyedArray<AtVector>(node, "points", AI_TYPE_VECTOR);
    inputs.radius = keyedArray<float>(node, "radius", AI_TYPE_FLOAT);
    if (!curveRanges(node, inputs.points, inputs.radius, *curves))
    {
        return {};
    }
    AtString mode = AiNodeGetStr(node, AtString("mode"));
    inputs.orientations = keyedArray<AtVector>(node, "orientations", AI_TYPE_VECTOR);
    if (mode == "oriented" && inputs.orientations.count != curves->points)
    {
        AiMsgWarning("[render] curves \"%s\": \"orientations\" does not hold one normal per point; rendered "
                     "as ribbons",
                     AiNodeGetName(node));
        mode = AtString("ribbon");
    }
    inputs.oriented = mode == "oriented";
    inputs.embreeBasis = inputs.oriented && curves->basis == Basis::Linear ? Basis::Bezier : curves->basis;

    RTCGeometry geometry = rtcNewGeometry(context.device, geometryType(inputs.embreeBasis, mode));
    setTimeSteps(geometry, context.steps);
    if (!setControlPoints(node, context, *curves, inputs, geometry))
    {
        rtcReleaseGeometry(geometry);
        return {};
    }
    setSegments(*curves, inputs.embreeBasis, geometry);
    uint32_t uvCount = 0;
    const AtVector2 *uvs = arrayData<AtVector2>(node, "uvs", AI_TYPE_VECTOR2, uvCount);
    curves->uvs = uvCount == curves->curves.size() ? uvs : nullptr;
    return {std::move(curves), geometry};
}

} // namespace AiRenderCore
