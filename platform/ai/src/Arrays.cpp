// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_arrays.h"
#include "ai_msg.h"

#include "ArrayImpl.h"

#include <new>
#include <type_traits>

namespace
{

bool isIntegerType(uint8_t type)
{
    return type == AI_TYPE_INT || type == AI_TYPE_UINT;
}

/// A new array; its elements are zeros when `zeroed`, else uninitialised for the caller to fill.
AtArray *allocate(const char *function, uint32_t nelements, uint8_t nkeys, uint8_t type, bool zeroed)
{
    if (nkeys == 0)
    {
        AiMsgError("%s: an array needs at least one key", function);
        return nullptr;
    }
    if (!AiInternal::isArrayType(type))
    {
        AiMsgError("%s: arrays cannot hold elements of type %s", function, AiParamGetTypeName(type));
        return nullptr;
    }
    try
    {
        auto *array = new AtArray;
        array->type = type;
        array->nkeys = nkeys;
        array->nelements = nelements;
        array->bytes.resize(array->totalElements() * array->elementSize());
        if (zeroed && !array->bytes.empty())
        {
            std::memset(array->bytes.data(), 0, array->bytes.size());
        }
        return array;
    }
    catch (const std::bad_alloc &)
    {
        AiMsgError("%s: out of memory for %u elements of %u keys", function, nelements, unsigned(nkeys));
        return nullptr;
    }
}

// The element `i` of `array` for an accessor of `type`, or null after reporting why there is none.
template<typename ArrayType>
auto elementFor(const char *function, ArrayType *array, uint32_t i, uint8_t type, const char *file, int line)
    -> decltype(array->element(0))
{
    if (!array)
    {
        AiMsgError("[%s:%d] %s: null array", file ? file : "?", line, function);
        return nullptr;
    }
    const bool typeMatches = array->type == type || (isIntegerType(type) && isIntegerType(array->type)) ||
                             (type == AI_TYPE_POINTER && array->type == AI_TYPE_NODE);
    if (!typeMatches)
    {
        AiMsgError("[%s:%d] %s: array of type %s", file ? file : "?", line, function,
                   AiParamGetTypeName(array->type));
        return nullptr;
    }
    if (i >= array->totalElements())
    {
        AiMsgError("[%s:%d] %s: index %u out of range (%u elements, %u keys)", file ? file : "?", line,
                   function, i, array->nelements, unsigned(array->nkeys));
        return nullptr;
    }
    return array->element(i);
}

template<typename T>
bool setElement(const char *function, AtArray *array, uint32_t i, uint8_t type, const T &value,
                const char *file, int line)
{
    unsigned char *element = elementFor(function, array, i, type, file, line);
    if (!element)
    {
        return false;
    }
    std::memcpy(element, &value, sizeof(T));
    return true;
}

template<typename T>
T getElement(const char *function, const AtArray *array, uint32_t i, uint8_t type, const char *file, int line)
{
    T value{};
    if (const unsigned char *element = elementFor(function, array, i, type, file, line))
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // Booleans copied in from host data may hold any byte.
            value = *element != 0;
        }
        else
        {
            std::memcpy(&value, element, sizeof(T));
        }
    }
    return value;
}

bool checkArray(const char *function, const AtArray *array)
{
    if (!array)
    {
        AiMsgError("%s: null array", function);
    }
    return array != nullptr;
}

} // namespace

namespace AiInternal
{

ArrayPtr adoptArray(AtArray *array)
{
    array->owned = true;
    return ArrayPtr(array);
}

ArrayPtr copyArray(const AtArray &array)
{
    ArrayPtr copy(new AtArray(array));
    copy->owned = true;
    return copy;
}

bool isArrayType(uint8_t type)
{
    return type == AI_TYPE_NONE || AiParamGetTypeSize(type) > 0;
}

bool compatibleElementTypes(uint8_t wanted, uint8_t given)
{
    return wanted == given || (isIntegerType(wanted) && isIntegerType(given));
}

} // namespace AiInternal

AtArray *AiArrayAllocate(uint32_t nelements, uint8_t nkeys, uint8_t type)
{
    return allocate("AiArrayAllocate", nelements, nkeys, type, true);
}

AtArray *AiArrayConvert(uint32_t nelements, uint8_t nkeys, uint8_t type, const void *data)
{
    if (!data && nelements > 0 && nkeys > 0)
    {
        AiMsgError("AiArrayConvert: null data");
        return nullptr;
    }
    AtArray *array = allocate("AiArrayConvert", nelements, nkeys, type, false);
    if (array && !array->bytes.empty())
    {
        std::memcpy(array->bytes.data(), data, array->bytes.size());
    }
    return array;
}

AtArray *AiArrayCopy(const AtArray *array)
{
    if (!checkArray("AiArrayCopy", array))
    {
        return nullptr;
    }
    auto *copy = new AtArray(*array);
    copy->owned = false;
    return copy;
}

void AiArrayDestroy(AtArray *array)
{
    if (!array)
    {
        return;
    }
    if (array->owned)
    {
        AiMsgError("AiArrayDestroy: the array belongs to a node");
        return;
    }
    delete array;
}

bool AiArraySetKey(AtArray *array, uint8_t key, const void *data)
{
    if (!checkArray("AiArraySetKey", array))
    {
        return false;
    }
    if (key >= array->nkeys)
    {
        AiMsgError("AiArraySetKey: key %u out of range (%u keys)", unsigned(key), unsigned(array->nkeys));
        return false;
    }
    const size_t keyBytes = size_t(array->nelements) * array->elementSize();
    if (keyBytes == 0)
    {
        return true;
    }
    if (!data)
    {
        AiMsgError("AiArraySetKey: null data");
        return false;
    }
    std::memcpy(array->bytes.data() + key * keyBytes, data, keyBytes);
    return true;
}

const void *AiArrayGetKey(const AtArray *array, uint8_t key)
{
    if (!checkArray("AiArrayGetKey", array))
    {
        return nullptr;
    }
    if (key >= array->nkeys)
    {
        AiMsgError("AiArrayGetKey: key %u out of range (%u keys)", unsigned(key), unsigned(array->nkeys));
        return nullptr;
    }
    return array->element(size_t(key) * array->nelements);
}

void *AiArrayMap(AtArray *array)
{
    if (!checkArray("AiArrayMap", array) || array->bytes.empty())
    {
        return nullptr;
    }
    return array->bytes.data();
}

const void *AiArrayMapConst(const AtArray *array)
{
    if (!checkArray("AiArrayMapConst", array) || array->bytes.empty())
    {
        return nullptr;
    }
    return array->bytes.data();
}

void AiArrayUnmap(const AtArray *array)
{
    checkArray("AiArrayUnmap", array);
}

uint32_t AiArrayGetNumElements(const AtArray *array)
{
    return checkArray("AiArrayGetNumElements", array) ? array->nelements : 0;
}

uint8_t AiArrayGetNumKeys(const AtArray *array)
{
    return checkArray("AiArrayGetNumKeys", array) ? array->nkeys : 0;
}

uint8_t AiArrayGetType(const AtArray *array)
{
    return checkArray("AiArrayGetType", array) ? array->type : AI_TYPE_NONE;
}

#define AI_DEFINE_ARRAY_ACCESSORS(Name, Type, typeCode)                                                      \
    bool AiArraySet##Name##Func(AtArray *array, uint32_t i, Type value, const char *file, int line)          \
    {                                                                                                        \
        return setElement("AiArraySet" #Name, array, i, typeCode, value, file, line);                        \
    }                                                                                                        \
    Type AiArrayGet##Name##Func(const AtArray *array, uint32_t i, const char *file, int line)                \
    {                                                                                                        \
        return getElement<Type>("AiArrayGet" #Name, array, i, typeCode, file, line);                         \
    }

AI_DEFINE_ARRAY_ACCESSORS(Bool, bool, AI_TYPE_BOOLEAN)
AI_DEFINE_ARRAY_ACCESSORS(Byte, uint8_t, AI_TYPE_BYTE)
AI_DEFINE_ARRAY_ACCESSORS(Int, int, AI_TYPE_INT)
AI_DEFINE_ARRAY_ACCESSORS(UInt, unsigned, AI_TYPE_UINT)
AI_DEFINE_ARRAY_ACCESSORS(Flt, float, AI_TYPE_FLOAT)
AI_DEFINE_ARRAY_ACCESSORS(RGB, AtRGB, AI_TYPE_RGB)
AI_DEFINE_ARRAY_ACCESSORS(RGBA, AtRGBA, AI_TYPE_RGBA)
AI_DEFINE_ARRAY_ACCESSORS(Vec, AtVector, AI_TYPE_VECTOR)
AI_DEFINE_ARRAY_ACCESSORS(Vec2, AtVector2, AI_TYPE_VECTOR2)
AI_DEFINE_ARRAY_ACCESSORS(Str, AtString, AI_TYPE_STRING)
AI_DEFINE_ARRAY_ACCESSORS(Mtx, AtMatrix, AI_TYPE_MATRIX)
AI_DEFINE_ARRAY_ACCESSORS(Ptr, void *, AI_TYPE_POINTER)
