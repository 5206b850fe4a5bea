// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// SplineffData: data holding a Spline<float, float>. Its size() is 1 and it has no address(). Its value
// hashes as the basis matrix and step, the point count as a 64-bit integer, then each point's x and y.

#include "Tovlin/Spline.h"
#include "Tovlin/TypedData.h"

namespace Tovlin
{

template<>
struct ValueTraits<Splineff>
{
    static std::size_t size(const Splineff &) { return 1; }
    static const void *address(const Splineff &) { return nullptr; }
    static bool equal(const Splineff &a, const Splineff &b) { return a == b; }
    static Splineff duplicate(const Splineff &value) { return value; }
    static void hash(MurmurHash &h, const Splineff &value)
    {
        h.append(value.basis.matrix).append(uint32_t(value.basis.step)).append(uint64_t(value.points.size()));
        for (const auto &[x, y] : value.points)
        {
            h.append(x).append(y);
        }
    }
    static constexpr bool keepHash = true;
};

TOVLIN_DECLARE_TYPED_DATA(SplineffData, Splineff)

} // namespace Tovlin
