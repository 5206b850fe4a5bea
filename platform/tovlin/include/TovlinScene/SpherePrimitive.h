// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// SpherePrimitive: a sphere about the origin, optionally cut to the z range [zMin, zMax] (in units of the
// radius, -1 to 1 for the whole sphere) and swept to thetaMax degrees about z (360 for the whole sphere).
// Interpolation sizes: Constant and Uniform 1, Vertex, Varying and FaceVarying 4 (the corners of its
// parametric square).

#include "TovlinScene/Primitive.h"

namespace TovlinScene
{

class SpherePrimitive;
TOVLIN_DECLARE_PTR(SpherePrimitive)

class TOVLINSCENE_API SpherePrimitive : public Primitive
{
    TOVLIN_DECLARE_RUNTIME_TYPED(SpherePrimitive, Primitive)

public:
    explicit SpherePrimitive(float radius = 1, float zMin = -1, float zMax = 1, float thetaMax = 360);
    ~SpherePrimitive() override;

    float radius() const { return m_radius; }
    float zMin() const { return m_zMin; }
    float zMax() const { return m_zMax; }
    float thetaMax() const { return m_thetaMax; }
    void setRadius(float radius) { m_radius = radius; }
    void setZMin(float zMin) { m_zMin = zMin; }
    void setZMax(float zMax) { m_zMax = zMax; }
    void setThetaMax(float thetaMax) { m_thetaMax = thetaMax; }

    std::size_t interpolationSize(PrimitiveVariable::Interpolation interpolation) const override;

    /// Same variables, radius, z range and sweep.
    bool isEqualTo(const Tovlin::Object *other) const override;
    /// After the primitive's: the radius, zMin, zMax and thetaMax.
    void hash(Tovlin::MurmurHash &h) const override;

protected:
    SpherePrimitive(const SpherePrimitive &other) = default;

    Tovlin::ObjectPtr doCopy() const override;

private:
    float m_radius;
    float m_zMin;
    float m_zMax;
    float m_thetaMax;
};

} // namespace TovlinScene
