// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Spline<X, Y>: control points (x, y), kept in ascending order of x, and the cubic basis that joins them.

#include "Tovlin/CubicBasis.h"

#include <map>

namespace Tovlin
{

template<class X, class Y>
class Spline
{
public:
    typedef CubicBasis<X> Basis;
    typedef std::multimap<X, Y> PointContainer;

    Basis basis;
    PointContainer points;

    /// A spline of the linear basis without points.
    Spline() : basis(Basis::linear()) {}
    explicit Spline(const Basis &basis, const PointContainer &points = PointContainer())
        : basis(basis), points(points)
    {
    }

    bool operator==(const Spline &other) const { return basis == other.basis && points == other.points; }
    bool operator!=(const Spline &other) const { return !(*this == other); }
};

typedef Spline<float, float> Splineff;

} // namespace Tovlin
