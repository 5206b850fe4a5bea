// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// CurvesPrimitive: a set of curves sharing one cubic basis, each open or (when periodic) closed.
//
// A curve of n vertices has, for a basis of k coefficients and step s, (n - k) / s + 1 segments when open and
// n / s when periodic (the last segments wrap round to the first vertices). Interpolation sizes: Constant 1,
// Uniform the curve count, Vertex the sum of the vertex counts, Varying and FaceVarying the sum over the
// curves of segments + 1 (open) or segments (periodic). The constructor takes a copy of its arrays and throws
// Tovlin::Exception for vertex counts the basis cannot form into whole segments.

#include "TovlinScene/Primitive.h"

#include "Tovlin/CubicBasis.h"

namespace TovlinScene
{

class CurvesPrimitive;
TOVLIN_DECLARE_PTR(CurvesPrimitive)

class TOVLINSCENE_API CurvesPrimitive : public Primitive
{
    TOVLIN_DECLARE_RUNTIME_TYPED(CurvesPrimitive, Primitive)

public:
    /// No curves, linear basis, open.
    CurvesPrimitive();
    /// Curves of the given vertex counts. A non-null `p` becomes the Vertex variable "P". Throws
    /// Tovlin::Exception when `verticesPerCurve` is null, the basis has a step of 0 or no non-zero
    /// coefficient, or a vertex count gives no whole number of segments: an open curve needs k + a multiple
    /// of s vertices, a periodic curve a positive multiple of s.
    explicit CurvesPrimitive(Tovlin::ConstIntVectorDataPtr verticesPerCurve,
                             const Tovlin::CubicBasisf &basis = Tovlin::CubicBasisf::linear(),
                             bool periodic = false, Tovlin::ConstV3fVectorDataPtr p = nullptr);
    ~CurvesPrimitive() override;

    const Tovlin::IntVectorData *verticesPerCurve() const { return m_verticesPerCurve.get(); }
    const Tovlin::CubicBasisf &basis() const { return m_basis; }
    bool periodic() const { return m_periodic; }
    std::size_t numCurves() const { return m_verticesPerCurve->readable().size(); }
    /// The segment count of curve `curveIndex`; throws Tovlin::Exception when there is no such curve.
    unsigned numSegments(std::size_t curveIndex) const;

    std::size_t interpolationSize(PrimitiveVariable::Interpolation interpolation) const override;

    /// Same variables, vertex counts, basis and periodicity.
    bool isEqualTo(const Tovlin::Object *other) const override;
    /// After the primitive's: the hash of verticesPerCurve(), the basis matrix, the basis step as a 32-bit
    /// integer, then periodic().
    void hash(Tovlin::MurmurHash &h) const override;

protected:
    CurvesPrimitive(const CurvesPrimitive &other) = default;

    Tovlin::ObjectPtr doCopy() const override;

private:
    Tovlin::ConstIntVectorDataPtr m_verticesPerCurve;
    Tovlin::CubicBasisf m_basis;
    bool m_periodic;
    std::size_t m_numVertices;
    std::size_t m_numVaryings;
};

} // namespace TovlinScene
