// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// PointsPrimitive: a point cloud. Interpolation sizes: Constant and Uniform 1, Vertex, Varying and
// FaceVarying the point count.

#include "TovlinScene/Primitive.h"

namespace TovlinScene
{

class PointsPrimitive;
TOVLIN_DECLARE_PTR(PointsPrimitive)

class TOVLINSCENE_API PointsPrimitive : public Primitive
{
    TOVLIN_DECLARE_RUNTIME_TYPED(PointsPrimitive, Primitive)

public:
    /// Points at the positions `p` (copied into the Vertex variable "P"); no points when `p` is null.
    explicit PointsPrimitive(Tovlin::ConstV3fVectorDataPtr p);
    /// `numPoints` points without variables.
    explicit PointsPrimitive(std::size_t numPoints = 0);
    ~PointsPrimitive() override;

    std::size_t getNumPoints() const { return m_numPoints; }
    void setNumPoints(std::size_t numPoints) { m_numPoints = numPoints; }

    std::size_t interpolationSize(PrimitiveVariable::Interpolation interpolation) const override;

    /// Same variables and point count.
    bool isEqualTo(const Tovlin::Object *other) const override;
    /// After the primitive's: the point count as a 64-bit integer.
    void hash(Tovlin::MurmurHash &h) const override;

protected:
    PointsPrimitive(const PointsPrimitive &other) = default;

    Tovlin::ObjectPtr doCopy() const override;

private:
    std::size_t m_numPoints;
};

} // namespace TovlinScene
