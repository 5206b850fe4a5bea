// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/CurvesAlgo.h"

#include "DataDispatch.h"

#include <boost/format.hpp>

#include <type_traits>

using namespace Tovlin;
using namespace TovlinScene;

namespace
{

const char *const g_context = "CurvesAlgo::resamplePrimitiveVariable";
// Indexed by the enum value in interpolationName(), so the order must follow
// PrimitiveVariable::Interpolation from Invalid to FaceVarying.
const char *const g_interpolationNames[] = {"Invalid", "Constant", "Uniform",
                                            "Vertex",  "Varying",  "FaceVarying"};

typedef PrimitiveVariable::Interpolation Interpolation;

const char *interpolationName(Interpolation interpolation)
{
    // The range test keeps a value cast from an arbitrary integer from reading past the table;
    // error messages then say "unknown".
    return interpolation >= PrimitiveVariable::Invalid && interpolation <= PrimitiveVariable::FaceVarying
               ? g_interpolationNames[interpolation]
               : "unknown";
}

// Curves hold Varying and FaceVarying values at the same points, and interpolationSize() gives the
// same count for both, so the two are interchangeable here.
bool isVaryingLike(Interpolation interpolation)
{
    return interpolation == PrimitiveVariable::Varying || interpolation == PrimitiveVariable::FaceVarying;
}

bool isAlongCurve(Interpolation interpolation)
{
    return interpolation == PrimitiveVariable::Vertex || isVaryingLike(interpolation);
}

/// Element types whose values are blended with the basis weights; the others take the value of the vertex of
/// largest weight.
template<class T>
struct IsBlended : std::is_floating_point<T>
{
};

// The component type decides: V2f is blended, while V2i takes the value of one vertex because
// weighted sums are not whole numbers in general.
template<class S>
struct IsBlended<Imath::Vec2<S>> : std::is_floating_point<S>
{
};

template<class S>
struct IsBlended<Imath::Vec3<S>> : std::is_floating_point<S>
{
};

template<class S>
struct IsBlended<Imath::Color3<S>> : std::is_floating_point<S>
{
};

template<class S>
struct IsBlended<Imath::Color4<S>> : std::is_floating_point<S>
{
};

template<class S>
struct IsBlended<Imath::Matrix44<S>> : std::is_floating_point<S>
{
};

/// One point along a curve: the vertices of its segment and their weights there.
struct CurvePoint
{
    // Only the first `count` entries are set; the rest stay uninitialised and must not be read.
    std::size_t vertices[4];
    float weights[4];
    unsigned count;
};

template<class Values>
typename Values::value_type evaluate(const Values &values, const CurvePoint &point)
{
    typedef typename Values::value_type Value;
    // The test must be made at compile time: strings, for one, cannot be multiplied by a float, so
    // the blending branch must not be instantiated for them.
    if constexpr (IsBlended<Value>::value)
    {
        // Starting from the first product avoids needing a zero value for each type. It relies on
        // `count` being at least 1, which the curves' constructor ensures by refusing a basis
        // without coefficients.
        Value result = values[point.vertices[0]] * point.weights[0];
        for (unsigned c = 1; c < point.count; ++c)
        {
            result = result + values[point.vertices[c]] * point.weights[c];
        }
        return result;
    }
    else
    {
        unsigned nearest = 0;
        for (unsigned c = 1; c < point.count; ++c)
        {
            // The strict comparison keeps the earliest vertex on a tie. For B-spline weights of
            // 1/6, 4/6, 1/6 and 0 the second vertex is chosen.
            if (point.weights[c] > point.weights[nearest])
            {
                nearest = c;
            }
        }
        return values[point.vertices[nearest]];
    }
}

/// The point of a segment starting at vertex `start` of a curve of `numVertices` vertices from `firstVertex`
/// on.
CurvePoint curvePoint(std::size_t firstVertex, std::size_t numVertices, std::size_t start,
                      unsigned numCoefficients, const float weights[4], bool periodic)
{
    CurvePoint point;
    point.count = numCoefficients;
    for (unsigned c = 0; c < numCoefficients; ++c)
    {
        // On a periodic curve the last segments wrap to the first vertices: with 4 vertices, 4
        // coefficients and a start of 3, the segment uses vertices 3, 0, 1 and 2. The offset is
        // added after the modulo, so wrapping stays within this curve.
        point.vertices[c] = firstVertex + (periodic ? (start + c) % numVertices : start + c);
        point.weights[c] = weights[c];
    }
    return point;
}

/// Calls `visit` with each point where a Varying value sits, in order: the start of every segment,
/// and the end of the last on open curves.
template<class Visit>
void forEachVaryingPoint(const CurvesPrimitive *curves, const Canceller *canceller, Visit &&visit)
{
    const CubicBasisf &basis = curves->basis();
    const unsigned numCoefficients = basis.numCoefficients();
    const bool periodic = curves->periodic();
    float startWeights[4];
    float endWeights[4];
    // The weights depend only on the position within a segment, so one evaluation at each end
    // serves every segment of every curve.
    basis.coefficients(0.0f, startWeights);
    basis.coefficients(1.0f, endWeights);

    const std::vector<int> &vertexCounts = curves->verticesPerCurve()->readable();
    std::size_t firstVertex = 0;
    for (std::size_t curve = 0; curve < vertexCounts.size(); ++curve)
    {
        Canceller::check(canceller);
        const std::size_t numVertices = std::size_t(vertexCounts[curve]);
        // The curves' constructor has checked that every count forms whole segments.
        const std::size_t segments =
            periodic ? numVertices / basis.step : (numVertices - numCoefficients) / basis.step + 1;
        // An open curve of 7 vertices with 4 coefficients and a step of 3 has (7 - 4) / 3 + 1 = 2
        // segments, starting at vertices 0 and 3. With the end point added below, it yields 3
        // values.
        for (std::size_t segment = 0; segment < segments; ++segment)
        {
            visit(curvePoint(firstVertex, numVertices, segment * basis.step, numCoefficients, startWeights,
                             periodic));
        }
        // A periodic curve ends where it starts, so its last end point would repeat the first
        // value. The number of visits thus matches the Varying size that the curves report.
        if (!periodic)
        {
            visit(curvePoint(firstVertex, numVertices, (segments - 1) * basis.step, numCoefficients,
                             endWeights, periodic));
        }
        // The vertices of all curves lie one after another in one array, so the next curve begins
        // where this one ends.
        firstVertex += numVertices;
    }
}

/// How many values of `interpolation` each curve holds.
std::vector<std::size_t> valuesPerCurve(const CurvesPrimitive *curves, Interpolation interpolation)
{
    const std::vector<int> &vertexCounts = curves->verticesPerCurve()->readable();
    // The initial 1 is the right count for Uniform; the branches below replace it for the
    // interpolations that run along a curve.
    std::vector<std::size_t> counts(vertexCounts.size(), 1);
    for (std::size_t curve = 0; curve < counts.size(); ++curve)
    {
        if (interpolation == PrimitiveVariable::Vertex)
        {
            counts[curve] = std::size_t(vertexCounts[curve]);
        }
        else if (isVaryingLike(interpolation))
        {
            // Must agree with forEachVaryingPoint(): one value for each segment start, plus the
            // end of an open curve.
            counts[curve] = curves->numSegments(curve) + (curves->periodic() ? 0 : 1);
        }
    }
    return counts;
}

/// Each curve's value (the first value for all when not `perCurve`) repeated counts[curve] times.
template<class Values>
std::vector<typename Values::value_type> repeat(const Values &values, bool perCurve,
                                                const std::vector<std::size_t> &counts,
                                                const Canceller *canceller)
{
    std::vector<typename Values::value_type> result;
    for (std::size_t curve = 0; curve < counts.size(); ++curve)
    {
        Canceller::check(canceller);
        // Uniform values {a, b} with counts {3, 2} become {a, a, a, b, b}. There is no bounds
        // check, so checkSize() must have run first.
        result.insert(result.end(), counts[curve], values[perCurve ? curve : 0]);
    }
    return result;
}

Exception unsupportedType(const Data *data)
{
    return Exception(
        boost::str(boost::format("%s: cannot resample data of type \"%s\".") % g_context % data->typeName()));
}

DataPtr vertexToVarying(const CurvesPrimitive *curves, const Data *data, const Canceller *canceller)
{
    return Detail::dispatchVectorData(
        data,
        [&](const auto *typed) -> DataPtr
        {
            const auto &values = typed->readable();
            std::vector<typename std::decay_t<decltype(values)>::value_type> result;
            // The visits below add exactly this many values, so the vector does not have to grow.
            result.reserve(curves->interpolationSize(PrimitiveVariable::Varying));
            forEachVaryingPoint(curves, canceller,
                                [&](const CurvePoint &point) { result.push_back(evaluate(values, point)); });
            return Detail::makeLike(typed, std::move(result));
        },
        [data]() -> DataPtr { throw unsupportedType(data); });
}

DataPtr repeatValues(const CurvesPrimitive *curves, const Data *data, bool perCurve,
                     Interpolation interpolation, const Canceller *canceller)
{
    const std::vector<std::size_t> counts = valuesPerCurve(curves, interpolation);
    // Constant data may be an array of one value or a single-value object. The array classes are
    // tried first, the single-value classes next, and only data in neither group is refused.
    return Detail::dispatchVectorData(
        data,
        [&](const auto *typed) -> DataPtr
        { return Detail::makeLike(typed, repeat(typed->readable(), perCurve, counts, canceller)); },
        [&]() -> DataPtr
        {
            return Detail::dispatchSimpleData(
                data,
                [&](const auto *typed) -> DataPtr
                {
                    typedef std::decay_t<decltype(typed->readable())> Value;
                    // Wrapping the single value in an array of one lets the same repeat() serve
                    // both forms; the result is then built as the array class for that value type.
                    const std::vector<Value> values(1, typed->readable());
                    return new typename VectorDataType<Value>::Type(repeat(values, false, counts, canceller));
                },
                [data]() -> DataPtr { throw unsupportedType(data); });
        });
}

// Guards the unchecked indexing in evaluate() and repeat(), which would read out of bounds if the
// data held too few values.
void checkSize(const CurvesPrimitive *curves, const Data *data, Interpolation interpolation)
{
    const std::size_t expected = curves->interpolationSize(interpolation);
    if (Tovlin::size(data) != expected)
    {
        throw Exception(
            boost::str(boost::format("%s: the %s variable holds %d values, but the curves need %d.") %
                       g_context % interpolationName(interpolation) % Tovlin::size(data) % expected));
    }
}

} // namespace

void TovlinScene::CurvesAlgo::resamplePrimitiveVariable(const CurvesPrimitive *curves,
                                                        PrimitiveVariable &variable,
                                                        Interpolation interpolation,
                                                        const Canceller *canceller)
{
    const Interpolation source = variable.interpolation;
    // Comes before the null checks, so a request that changes nothing succeeds even without curves
    // or data.
    if (source == interpolation)
    {
        return;
    }
    if (!curves || !variable.data)
    {
        throw Exception(boost::str(boost::format("%s: %s.") % g_context %
                                   (curves ? "the variable has no data" : "no curves were given")));
    }

    // The values already sit at the right points, so only the label changes. With the linear basis
    // this includes Vertex: an open curve of 5 vertices has 4 segments and thus 5 Varying values.
    // It is the sole case in which Varying data can become Vertex data.
    const bool relabel =
        isAlongCurve(source) && isAlongCurve(interpolation) &&
        ((isVaryingLike(source) && isVaryingLike(interpolation)) || curves->basis() == CubicBasisf::linear());
    const bool vertexToVaryingLike = source == PrimitiveVariable::Vertex && isVaryingLike(interpolation);
    // Constant and Uniform values can only be spread to more elements. The lower bound rules out
    // Constant as a target, since several Uniform values do not reduce to one.
    const bool repetition = (source == PrimitiveVariable::Constant || source == PrimitiveVariable::Uniform) &&
                            interpolation >= PrimitiveVariable::Uniform &&
                            interpolation <= PrimitiveVariable::FaceVarying;
    if (!relabel && !vertexToVaryingLike && !repetition)
    {
        throw Exception(boost::str(boost::format("%s: cannot resample from %s to %s interpolation.") %
                                   g_context % interpolationName(source) % interpolationName(interpolation)));
    }

    DataPtr data = variable.expandedData();
    // Checked against the source interpolation, and for relabelling too, so mismatched data is
    // never passed on under a new name.
    checkSize(curves, data.get(), source);
    if (!relabel)
    {
        data = vertexToVaryingLike ? vertexToVarying(curves, data.get(), canceller)
                                   : repeatValues(curves, data.get(), source == PrimitiveVariable::Uniform,
                                                  interpolation, canceller);
    }
    // The variable is first modified here, after the steps that throw or may be cancelled, so a
    // failure leaves it as it was. The indices are dropped because the new data already holds the
    // expanded values.
    variable.interpolation = interpolation;
    variable.data = data;
    variable.indices = nullptr;
}
