// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/SpherePrimitive.h"

using namespace Tovlin;
using namespace TovlinScene;

SpherePrimitive::SpherePrimitive(float radius, float zMin, float zMax, float thetaMax)
    : m_radius(radius), m_zMin(zMin), m_zMax(zMax), m_thetaMax(thetaMax)
{
}

SpherePrimitive::~SpherePrimitive() = default;

// isPrimitiveVariableValid compares these sizes with the element count, so a Vertex variable needs
// 4 values, or 4 indices when indexed.
std::size_t SpherePrimitive::interpolationSize(PrimitiveVariable::Interpolation interpolation) const
{
    switch (interpolation)
    {
    case PrimitiveVariable::Constant:
    case PrimitiveVariable::Uniform:
        return 1;
    case PrimitiveVariable::Vertex:
    case PrimitiveVariable::Varying:
    case PrimitiveVariable::FaceVarying:
        return 4;
    default:
        return 0;
    }
}

// Floats are compared exactly, and the cast is reached once the base comparison has accepted
// `other`.
bool SpherePrimitive::isEqualTo(const Object *other) const
{
    if (!Primitive::isEqualTo(other))
    {
        return false;
    }
    const auto *sphere = static_cast<const SpherePrimitive *>(other);
    return m_radius == sphere->m_radius && m_zMin == sphere->m_zMin && m_zMax == sphere->m_zMax &&
           m_thetaMax == sphere->m_thetaMax;
}

// Covers the same four fields as isEqualTo; a new field must go into both, or unequal spheres
// would hash alike.
void SpherePrimitive::hash(MurmurHash &h) const
{
    Primitive::hash(h);
    h.append(m_radius).append(m_zMin).append(m_zMax).append(m_thetaMax);
}

// The copy constructor runs Primitive's, so the copy gets its own variable data.
ObjectPtr SpherePrimitive::doCopy() const
{
    return new SpherePrimitive(*this);
}
