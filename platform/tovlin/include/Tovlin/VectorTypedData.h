// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Data holding a std::vector of values. Elements are stored contiguously (address() gives the first), except
// for BoolVectorData, whose std::vector<bool> packs them into bits.
//
// V2fVectorData and V3fVectorData are geometric (GeometricTypedData.h) and derive from the plain
// V2fVectorDataBase and V3fVectorDataBase, so code that only needs the values of any vector of V2f or V3f
// asks for the base (a V3fVectorData is an instance of V3fVectorDataBase).

#include "Tovlin/GeometricTypedData.h"
#include "Tovlin/SimpleTypedData.h"

#include <string>
#include <vector>

namespace Tovlin
{

TOVLIN_DECLARE_TYPED_DATA(BoolVectorData, std::vector<bool>)
TOVLIN_DECLARE_TYPED_DATA(IntVectorData, std::vector<int>)
TOVLIN_DECLARE_TYPED_DATA(UIntVectorData, std::vector<unsigned int>)
TOVLIN_DECLARE_TYPED_DATA(FloatVectorData, std::vector<float>)
TOVLIN_DECLARE_TYPED_DATA(DoubleVectorData, std::vector<double>)
TOVLIN_DECLARE_TYPED_DATA(StringVectorData, std::vector<std::string>)
TOVLIN_DECLARE_TYPED_DATA(V2fVectorDataBase, std::vector<Imath::V2f>)
TOVLIN_DECLARE_TYPED_DATA(V3fVectorDataBase, std::vector<Imath::V3f>)
TOVLIN_DECLARE_TYPED_DATA(V2iVectorData, std::vector<Imath::V2i>)
TOVLIN_DECLARE_TYPED_DATA(V3iVectorData, std::vector<Imath::V3i>)
TOVLIN_DECLARE_TYPED_DATA(Color3fVectorData, std::vector<Imath::Color3f>)
TOVLIN_DECLARE_TYPED_DATA(Color4fVectorData, std::vector<Imath::Color4f>)
TOVLIN_DECLARE_TYPED_DATA(M44fVectorData, std::vector<Imath::M44f>)
TOVLIN_DECLARE_TYPED_DATA(M44dVectorData, std::vector<Imath::M44d>)

TOVLIN_DECLARE_GEOMETRIC_TYPED_DATA(V2fVectorData, std::vector<Imath::V2f>)
TOVLIN_DECLARE_GEOMETRIC_TYPED_DATA(V3fVectorData, std::vector<Imath::V3f>)

/// The data class that holds a std::vector<T>: TypedData<std::vector<T>>, or its geometric form for V2f and
/// V3f.
template<class T>
struct VectorDataType
{
    typedef TypedData<std::vector<T>> Type;
};

template<>
struct VectorDataType<Imath::V2f>
{
    typedef V2fVectorData Type;
};

template<>
struct VectorDataType<Imath::V3f>
{
    typedef V3fVectorData Type;
};

} // namespace Tovlin
