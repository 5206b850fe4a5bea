// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ValueImpl.h"

namespace
{

// Creates, copies, compares and converts parameter values. Small values travel as raw bytes
// through store and load, while matrices and arrays sit behind owning pointers in Value.
// valueFromParamValue starts from zeroValue and overwrites it with what the AtParamValue holds;
// paramValueFromValue goes the other way but only lends its matrix and array pointers. sameValue
// compares arrays through sameArray, then the matrix or the scalar bytes.
bool sameArray(const AtArray *a, const AtArray *b)
{
    if (!a || !b)
    {
        // Two null arrays are equal; a null and a non-null one differ.
        return a == b;
    }
    if (a->type != b->type || a->nkeys != b->nkeys || a->nelements != b->nelements)
    {
        return false;
    }
    // The cast widens the product to size_t before it can overflow 32 bits. When it is 0 the loop
    // does not run, so keyData is not called for empty arrays.
    const size_t keyBytes = size_t(a->nelements) * a->elementSize();
    for (size_t key = 0; keyBytes && key < a->nkeys; ++key)
    {
        // Bytes are compared, not numbers: 0.0f and -0.0f differ, and NaNs with the same bits are
        // equal.
        if (std::memcmp(a->keyData(key), b->keyData(key), keyBytes) != 0)
        {
            return false;
        }
    }
    return true;
}

// T must fit the 16 bytes of `scalar`, and load must use the type that was stored.
template<typename T>
void store(AiInternal::Value &value, const T &v)
{
    std::memcpy(value.scalar, &v, sizeof(T));
}

template<typename T>
T load(const AiInternal::Value &value)
{
    T v;
    std::memcpy(&v, value.scalar, sizeof(T));
    return v;
}

} // namespace

namespace AiInternal
{

size_t scalarSize(uint8_t type)
{
    switch (type)
    {
    case AI_TYPE_ENUM:
        return sizeof(int);
    case AI_TYPE_CLOSURE:
        return sizeof(void *);
    case AI_TYPE_ARRAY:
        // An array's contents are in Value::array, so sameValue compares no scalar bytes for it.
        return 0;
    default:
        return AiParamGetTypeSize(type);
    }
}

Value zeroValue(uint8_t type, uint8_t elementType)
{
    // Value's initialiser already zeroes `scalar`, so the remaining types need nothing more.
    Value value;
    if (type == AI_TYPE_MATRIX)
    {
        value.matrix.reset(new AtMatrix(AiM4Identity()));
    }
    else if (type == AI_TYPE_ARRAY)
    {
        value.array = adoptArray(AiArrayAllocate(0, 1, elementType));
    }
    return value;
}

Value copyValue(const Value &value)
{
    Value copy;
    // All 16 bytes are copied, so the type need not be known. A pointer held there is copied as a
    // pointer, and both values then refer to the same object.
    std::memcpy(copy.scalar, value.scalar, sizeof(copy.scalar));
    if (value.matrix)
    {
        copy.matrix.reset(new AtMatrix(*value.matrix));
    }
    if (value.array)
    {
        copy.array = copyArray(*value.array);
    }
    return copy;
}

bool sameValue(const Value &a, const Value &b, uint8_t type)
{
    // This comes first for every type, since a single value may keep motion keys in `array`.
    if (!sameArray(a.array.get(), b.array.get()))
    {
        return false;
    }
    if (type == AI_TYPE_MATRIX)
    {
        // Both values must hold a matrix here, as those from zeroValue(AI_TYPE_MATRIX) do.
        return *a.matrix == *b.matrix;
    }
    return std::memcmp(a.scalar, b.scalar, scalarSize(type)) == 0;
}

Value valueFromParamValue(uint8_t type, const AtParamValue &paramValue)
{
    Value value = zeroValue(type);
    switch (type)
    {
    case AI_TYPE_BYTE:
        store(value, paramValue.BYTE());
        break;
    case AI_TYPE_INT:
    case AI_TYPE_ENUM:
        store(value, paramValue.INT());
        break;
    case AI_TYPE_UINT:
        store(value, paramValue.UINT());
        break;
    case AI_TYPE_BOOLEAN:
        store(value, paramValue.BOOL());
        break;
    case AI_TYPE_FLOAT:
        store(value, paramValue.FLT());
        break;
    case AI_TYPE_RGB:
        store(value, paramValue.RGB());
        break;
    case AI_TYPE_RGBA:
        store(value, paramValue.RGBA());
        break;
    case AI_TYPE_VECTOR:
        store(value, paramValue.VEC());
        break;
    case AI_TYPE_VECTOR2:
        store(value, paramValue.VEC2());
        break;
    case AI_TYPE_STRING:
        store(value, paramValue.STR());
        break;
    case AI_TYPE_POINTER:
    case AI_TYPE_NODE:
        store(value, paramValue.PTR());
        break;
    case AI_TYPE_MATRIX:
        // Without a source matrix the identity from zeroValue stays.
        if (paramValue.pMTX())
        {
            *value.matrix = *paramValue.pMTX();
        }
        break;
    case AI_TYPE_ARRAY:
        if (paramValue.ARRAY())
        {
            // Replaces the empty array from zeroValue, which remains when the source is null.
            value.array = adoptArray(paramValue.ARRAY());
        }
        break;
    default:
        break;
    }
    return value;
}

AtParamValue paramValueFromValue(uint8_t type, const Value &value)
{
    AtParamValue paramValue;
    switch (type)
    {
    case AI_TYPE_BYTE:
        paramValue.BYTE() = load<uint8_t>(value);
        break;
    case AI_TYPE_INT:
    case AI_TYPE_ENUM:
        paramValue.INT() = load<int>(value);
        break;
    case AI_TYPE_UINT:
        paramValue.UINT() = load<unsigned>(value);
        break;
    case AI_TYPE_BOOLEAN:
        paramValue.BOOL() = load<bool>(value);
        break;
    case AI_TYPE_FLOAT:
        paramValue.FLT() = load<float>(value);
        break;
    case AI_TYPE_RGB:
        paramValue.RGB() = load<AtRGB>(value);
        break;
    case AI_TYPE_RGBA:
        paramValue.RGBA() = load<AtRGBA>(value);
        break;
    case AI_TYPE_VECTOR:
        paramValue.VEC() = load<AtVector>(value);
        break;
    case AI_TYPE_VECTOR2:
        paramValue.VEC2() = load<AtVector2>(value);
        break;
    case AI_TYPE_STRING:
        paramValue.STR() = load<AtString>(value);
        break;
    case AI_TYPE_POINTER:
    case AI_TYPE_NODE:
        paramValue.PTR() = load<void *>(value);
        break;
    case AI_TYPE_MATRIX:
        // Borrowed, as is the array below: the result must not be used after `value` is destroyed
        // or changed.
        paramValue.pMTX() = value.matrix.get();
        break;
    case AI_TYPE_ARRAY:
        paramValue.ARRAY() = value.array.get();
        break;
    default:
        break;
    }
    return paramValue;
}

} // namespace AiInternal
