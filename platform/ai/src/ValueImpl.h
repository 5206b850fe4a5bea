// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The storage of one parameter value, shared by node types (defaults), nodes and user parameters.

#include "ArrayImpl.h"

#include <memory>

namespace AiInternal
{

/// A value of one parameter type. Single values of every type but MATRIX live in `scalar`, laid out
/// as array elements are (AtString, pointers and enum indices included); matrices in `matrix`. For
/// an array parameter `array` holds the array; for a single-value parameter it holds the motion keys,
/// when they were set, and is null otherwise.
struct Value
{
    alignas(16) unsigned char scalar[16] = {};
    std::unique_ptr<AtMatrix> matrix;
    ArrayPtr array;

    Value() = default;
    Value(Value &&) = default;
    Value &operator=(Value &&) = default;

    /// The single value's storage for `type`.
    void *address(uint8_t type)
    {
        return type == AI_TYPE_MATRIX ? static_cast<void *>(matrix.get()) : scalar;
    }
    const void *address(uint8_t type) const
    {
        return type == AI_TYPE_MATRIX ? static_cast<const void *>(matrix.get()) : scalar;
    }
};

/// The size of a single value of `type` in Value::scalar (or the matrix).
size_t scalarSize(uint8_t type);
/// A zero value of a parameter type: the identity for MATRIX, an empty array of `elementType` for
/// ARRAY.
Value zeroValue(uint8_t type, uint8_t elementType = AI_TYPE_NONE);
/// A deep copy of a value.
Value copyValue(const Value &value);
/// Whether two values of `type` hold the same thing.
bool sameValue(const Value &a, const Value &b, uint8_t type);
/// A value from a plug-in's default; takes over its array.
Value valueFromParamValue(uint8_t type, const AtParamValue &paramValue);
/// A view of a value as AtParamValue, pointing at its matrix or array.
AtParamValue paramValueFromValue(uint8_t type, const Value &value);

} // namespace AiInternal
