// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Calls generic code with data cast to its concrete class, for the vector and single-value data classes of
// the object model, and builds new vector data like existing data. Private to TovlinScene.

#include "Tovlin/VectorTypedData.h"

#include <utility>
#include <vector>

namespace TovlinScene
{

namespace Detail
{

/// `function(typed)` with `data` cast to its vector data class, or `otherwise()` when `data` is null or no
/// vector data. Both must return the same type.
template<class F, class G>
auto dispatchVectorData(const Tovlin::Data *data, F &&function, G &&otherwise)
{
    using namespace Tovlin;
    switch (data ? data->typeId() : InvalidTypeId)
    {
    case BoolVectorDataTypeId:
        return function(static_cast<const BoolVectorData *>(data));
    case IntVectorDataTypeId:
        return function(static_cast<const IntVectorData *>(data));
    case UIntVectorDataTypeId:
        return function(static_cast<const UIntVectorData *>(data));
    case FloatVectorDataTypeId:
        return function(static_cast<const FloatVectorData *>(data));
    case DoubleVectorDataTypeId:
        return function(static_cast<const DoubleVectorData *>(data));
    case StringVectorDataTypeId:
        return function(static_cast<const StringVectorData *>(data));
    case V2fVectorDataBaseTypeId:
        return function(static_cast<const V2fVectorDataBase *>(data));
    case V3fVectorDataBaseTypeId:
        return function(static_cast<const V3fVectorDataBase *>(data));
    case V2fVectorDataTypeId:
        return function(static_cast<const V2fVectorData *>(data));
    case V3fVectorDataTypeId:
        return function(static_cast<const V3fVectorData *>(data));
    case V2iVectorDataTypeId:
        return function(static_cast<const V2iVectorData *>(data));
    case V3iVectorDataTypeId:
        return function(static_cast<const V3iVectorData *>(data));
    case Color3fVectorDataTypeId:
        return function(static_cast<const Color3fVectorData *>(data));
    case Color4fVectorDataTypeId:
        return function(static_cast<const Color4fVectorData *>(data));
    case M44fVectorDataTypeId:
        return function(static_cast<const M44fVectorData *>(data));
    case M44dVectorDataTypeId:
        return function(static_cast<const M44dVectorData *>(data));
    default:
        return otherwise();
    }
}

/// `function(typed)` with `data` cast to its single-value data class, or `otherwise()` when `data` is null or
/// no single-value data. Both must return the same type.
template<class F, class G>
auto dispatchSimpleData(const Tovlin::Data *data, F &&function, G &&otherwise)
{
    using namespace Tovlin;
    switch (data ? data->typeId() : InvalidTypeId)
    {
    case BoolDataTypeId:
        return function(static_cast<const BoolData *>(data));
    case IntDataTypeId:
        return function(static_cast<const IntData *>(data));
    case UIntDataTypeId:
        return function(static_cast<const UIntData *>(data));
    case FloatDataTypeId:
        return function(static_cast<const FloatData *>(data));
    case DoubleDataTypeId:
        return function(static_cast<const DoubleData *>(data));
    case StringDataTypeId:
        return function(static_cast<const StringData *>(data));
    case V2fDataTypeId:
        return function(static_cast<const V2fData *>(data));
    case V2iDataTypeId:
        return function(static_cast<const V2iData *>(data));
    case V3fDataTypeId:
        return function(static_cast<const V3fData *>(data));
    case V3iDataTypeId:
        return function(static_cast<const V3iData *>(data));
    case Color3fDataTypeId:
        return function(static_cast<const Color3fData *>(data));
    case Color4fDataTypeId:
        return function(static_cast<const Color4fData *>(data));
    case M44fDataTypeId:
        return function(static_cast<const M44fData *>(data));
    case M44dDataTypeId:
        return function(static_cast<const M44dData *>(data));
    default:
        return otherwise();
    }
}

/// True for the vector data classes.
inline bool isVectorData(const Tovlin::Data *data)
{
    return dispatchVectorData(
        data, [](const auto *) { return true; }, [] { return false; });
}

/// New data of the class of `prototype` holding `values`.
template<class E>
Tovlin::DataPtr makeLike(const Tovlin::TypedData<std::vector<E>> *, std::vector<E> &&values)
{
    return new Tovlin::TypedData<std::vector<E>>(std::move(values));
}

/// New data of the class and interpretation of `prototype` holding `values`.
template<class E>
Tovlin::DataPtr makeLike(const Tovlin::GeometricTypedData<std::vector<E>> *prototype, std::vector<E> &&values)
{
    return new Tovlin::GeometricTypedData<std::vector<E>>(std::move(values), prototype->getInterpretation());
}

} // namespace Detail

} // namespace TovlinScene
