// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/PointsPrimitive.h"

using namespace Tovlin;
using namespace TovlinScene;

// Represents a set of points by its count, with positions as the optional variable "P". The count
// is taken from the positions here, a null pointer giving 0 points and no "P", or is given
// directly to the other constructor, which sets no positions. It then sizes the per-point
// interpolations, while Uniform has one value for the whole set.
PointsPrimitive::PointsPrimitive(ConstV3fVectorDataPtr p) : m_numPoints(p ? p->readable().size() : 0)
{
    if (p)
    {
        variables["P"] = PrimitiveVariable(PrimitiveVariable::Vertex, p->copy());
    }
}

PointsPrimitive::PointsPrimitive(std::size_t numPoints) : m_numPoints(numPoints) {}

PointsPrimitive::~PointsPrimitive() = default;

std::size_t PointsPrimitive::interpolationSize(PrimitiveVariable::Interpolation interpolation) const
{
    switch (interpolation)
    {
    case PrimitiveVariable::Constant:
    case PrimitiveVariable::Uniform:
        return 1;
    case PrimitiveVariable::Vertex:
    case PrimitiveVariable::Varying:
    case PrimitiveVariable::FaceVarying:
        return m_numPoints;
    default:
        return 0;
    }
}

bool PointsPrimitive::isEqualTo(const Object *other) const
{
    // The count is compared separately because a primitive built from a number alone has no "P" to
    // show it. The base comparison must come first, as it guards the cast.
    return Primitive::isEqualTo(other) &&
           m_numPoints == static_cast<const PointsPrimitive *>(other)->m_numPoints;
}

void PointsPrimitive::hash(MurmurHash &h) const
{
    Primitive::hash(h);
    h.append(uint64_t(m_numPoints));
}

ObjectPtr PointsPrimitive::doCopy() const
{
    return new PointsPrimitive(*this);
}
