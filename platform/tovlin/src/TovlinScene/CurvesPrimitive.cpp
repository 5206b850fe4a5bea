// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/CurvesPrimitive.h"

#include <boost/format.hpp>

using namespace Tovlin;
using namespace TovlinScene;

namespace
{

// Describes a set of curves by a vertex count per curve, a cubic basis shared by the whole set and
// a periodic flag. The constructor checks the basis first, then turns each count into a number of
// segments, adding up the vertex and varying totals that interpolationSize() later returns. Curves
// that do not divide into whole segments are rejected there, so numSegments() can repeat the
// calculation on stored counts.
const char *const g_context = "CurvesPrimitive";

void checkBasis(const CubicBasisf &basis)
{
    // The step is a divisor in segmentCount(), so this check must run before any curve is counted.
    if (basis.step == 0)
    {
        throw Exception(boost::str(boost::format("%s: the basis has a step of 0.") % g_context));
    }
    if (basis.numCoefficients() == 0)
    {
        throw Exception(boost::str(boost::format("%s: the basis has no non-zero coefficient.") % g_context));
    }
}

/// The segment count of a curve of `numVertices` vertices; throws when they form no whole number of segments.
unsigned segmentCount(int numVertices, const CubicBasisf &basis, bool periodic, std::size_t curveIndex)
{
    const long n = numVertices;
    const long k = basis.numCoefficients();
    const long step = basis.step;
    // A non-periodic curve spends k vertices on its first segment and step more on each further
    // one: with k = 4 and step = 3, 7 vertices give (7 - 4) / 3 + 1 = 2 segments, and 8 are
    // refused. A periodic curve wraps around, so each segment costs just step vertices: 6 give 2.
    // Testing n < k first keeps n - k from being negative in the remainder.
    if (periodic ? (n < 1 || n % step) : (n < k || (n - k) % step))
    {
        throw Exception(boost::str(
            boost::format("%s: curve %d has %d vertices, which a %s curve of a basis of %d "
                          "coefficients and step %d cannot form into whole segments.") %
            g_context % curveIndex % numVertices % (periodic ? "periodic" : "non-periodic") % k % step));
    }
    return unsigned(periodic ? n / step : (n - k) / step + 1);
}

} // namespace

CurvesPrimitive::CurvesPrimitive()
    : m_verticesPerCurve(new IntVectorData), m_basis(CubicBasisf::linear()), m_periodic(false),
      m_numVertices(0), m_numVaryings(0)
{
}

CurvesPrimitive::CurvesPrimitive(ConstIntVectorDataPtr verticesPerCurve, const CubicBasisf &basis,
                                 bool periodic, ConstV3fVectorDataPtr p)
    : m_basis(basis), m_periodic(periodic), m_numVertices(0), m_numVaryings(0)
{
    if (!verticesPerCurve)
    {
        throw Exception(boost::str(boost::format("%s: verticesPerCurve is null.") % g_context));
    }
    checkBasis(basis);
    const std::vector<int> &counts = verticesPerCurve->readable();
    for (std::size_t i = 0; i < counts.size(); ++i)
    {
        const unsigned segments = segmentCount(counts[i], basis, periodic, i);
        m_numVertices += std::size_t(counts[i]);
        // Varying values sit at segment ends. An open curve of 2 segments has 3 ends; in a
        // periodic one the last end is the first again, leaving 2.
        m_numVaryings += periodic ? segments : segments + 1;
    }
    // Stored only once each curve has passed, as a copy separate from the caller's array, so that
    // the totals stay in line with it.
    m_verticesPerCurve = verticesPerCurve->copy();
    if (p)
    {
        variables["P"] = PrimitiveVariable(PrimitiveVariable::Vertex, p->copy());
    }
}

CurvesPrimitive::~CurvesPrimitive() = default;

unsigned CurvesPrimitive::numSegments(std::size_t curveIndex) const
{
    const std::vector<int> &counts = m_verticesPerCurve->readable();
    if (curveIndex >= counts.size())
    {
        throw Exception(
            boost::str(boost::format("%s::numSegments: curve index %d is out of range (%d curves).") %
                       g_context % curveIndex % counts.size()));
    }
    return segmentCount(counts[curveIndex], m_basis, m_periodic, curveIndex);
}

std::size_t CurvesPrimitive::interpolationSize(PrimitiveVariable::Interpolation interpolation) const
{
    switch (interpolation)
    {
    case PrimitiveVariable::Constant:
        return 1;
    case PrimitiveVariable::Uniform:
        return numCurves();
    case PrimitiveVariable::Vertex:
        return m_numVertices;
    case PrimitiveVariable::Varying:
    case PrimitiveVariable::FaceVarying:
        return m_numVaryings;
    default:
        return 0;
    }
}

bool CurvesPrimitive::isEqualTo(const Object *other) const
{
    if (!Primitive::isEqualTo(other))
    {
        return false;
    }
    const auto *curves = static_cast<const CurvesPrimitive *>(other);
    // The vertex and varying totals are left out because they follow from the counts, basis and
    // periodic flag compared here; hash() omits them for the same reason.
    return m_basis == curves->m_basis && m_periodic == curves->m_periodic &&
           m_verticesPerCurve->isEqualTo(curves->verticesPerCurve());
}

void CurvesPrimitive::hash(MurmurHash &h) const
{
    Primitive::hash(h);
    m_verticesPerCurve->hash(h);
    h.append(m_basis.matrix).append(uint32_t(m_basis.step)).append(m_periodic);
}

ObjectPtr CurvesPrimitive::doCopy() const
{
    return new CurvesPrimitive(*this);
}
