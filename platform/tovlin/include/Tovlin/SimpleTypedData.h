// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Data holding one single value: a number, a string, an Imath vector, colour or matrix. A default-constructed
// value is false, zero or empty; vectors and colours are all zero and matrices are the identity.

#include "Tovlin/TypedData.h"

#include <Imath/ImathColor.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <string>

namespace Tovlin
{

template<class S>
struct DefaultValue<Imath::Vec2<S>>
{
    static Imath::Vec2<S> get() { return Imath::Vec2<S>(S(0)); }
};

template<class S>
struct DefaultValue<Imath::Vec3<S>>
{
    static Imath::Vec3<S> get() { return Imath::Vec3<S>(S(0)); }
};

template<class S>
struct DefaultValue<Imath::Color3<S>>
{
    static Imath::Color3<S> get() { return Imath::Color3<S>(S(0)); }
};

template<class S>
struct DefaultValue<Imath::Color4<S>>
{
    static Imath::Color4<S> get() { return Imath::Color4<S>(S(0)); }
};

TOVLIN_DECLARE_TYPED_DATA(BoolData, bool)
TOVLIN_DECLARE_TYPED_DATA(IntData, int)
TOVLIN_DECLARE_TYPED_DATA(UIntData, unsigned int)
TOVLIN_DECLARE_TYPED_DATA(FloatData, float)
TOVLIN_DECLARE_TYPED_DATA(DoubleData, double)
TOVLIN_DECLARE_TYPED_DATA(StringData, std::string)
TOVLIN_DECLARE_TYPED_DATA(V2fData, Imath::V2f)
TOVLIN_DECLARE_TYPED_DATA(V2iData, Imath::V2i)
TOVLIN_DECLARE_TYPED_DATA(V3fData, Imath::V3f)
TOVLIN_DECLARE_TYPED_DATA(V3iData, Imath::V3i)
TOVLIN_DECLARE_TYPED_DATA(Color3fData, Imath::Color3f)
TOVLIN_DECLARE_TYPED_DATA(Color4fData, Imath::Color4f)
TOVLIN_DECLARE_TYPED_DATA(M44fData, Imath::M44f)
TOVLIN_DECLARE_TYPED_DATA(M44dData, Imath::M44d)

} // namespace Tovlin
