// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// SplineffData: data holding a Spline<float, float>. Its size() is 1 and it has no address().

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
};

TOVLIN_DECLARE_TYPED_DATA(SplineffData, Splineff)

} // namespace Tovlin
