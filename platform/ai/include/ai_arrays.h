// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Arrays of typed elements with motion keys.
//
// An array holds `nelements` elements per key and `nkeys` keys (at least 1), stored contiguously:
// element j of key k is at index k * nelements + j, and the element accessors take that index, so one
// index addresses every key. Elements start as zeros (null strings, nodes and pointers). STRING
// elements are AtString values, NODE and POINTER elements pointers, BOOLEAN elements one byte.
//
// Ownership: an array belongs to its maker, who destroys it with AiArrayDestroy, until it is handed to a
// node with AiNodeSetArray; from then on the node owns it (AiArrayDestroy refuses it) and frees it when
// the parameter is replaced or the universe ends. Arrays need no active universe. Different arrays may
// be used from different threads at once.
//
// Shared arrays: AiArrayMakeShared makes an array that reads a host's buffers, one per key, without
// copying them. It reads like any other array through every getter, AiArrayGetKey, AiArrayMapConst and
// the scene writer. Anything that writes to it (AiArrayMap, AiArraySetKey, the element setters) first
// copies the buffers into storage of the array's own, so the host's buffers are never written;
// AiArrayCopy always gives storage of its own. The host's callback runs exactly once, as soon as the
// array no longer reads the buffers: when it takes storage of its own, or when it is destroyed
// (AiArrayDestroy, a node refusing it in AiNodeSetArray, its parameter overwritten, its node or the
// universe ended), whichever comes first, on the thread that does it. The host keeps the buffers
// unchanged and alive until then. AiArrayMapConst on an array of several keys whose buffers do not lie
// one after another gives a copy of them all, made once and freed with the array.
//
// Errors: an element accessor whose type does not match the array's, or whose index is out of range, is
// an error naming the caller's source position (the macros below pass it); a setter then writes nothing
// and a getter gives zero. INT and UINT accessors are interchangeable on INT and UINT arrays, but a
// negative value is refused (an error, nothing written) by a UINT array, and by an INT array while a
// UINT parameter holds it. The POINTER setter on a NODE array takes only null or a node of the active
// universe.

#include "ai_types.h"

/// A new array of `nelements` zero elements per key; null and an error for 0 keys, a type that arrays
/// cannot hold (see AiParamGetTypeSize) or too little memory.
AI_API AtArray *AiArrayAllocate(uint32_t nelements, uint8_t nkeys, uint8_t type);
/// A new array holding a copy of `nelements * nkeys` elements read from `data`, keys one after
/// another. Null and an error as for AiArrayAllocate, or when `data` is null with elements to copy.
AI_API AtArray *AiArrayConvert(uint32_t nelements, uint8_t nkeys, uint8_t type, const void *data);
/// Releases the buffers of a shared array: given the array's key count, its buffers (in key order) and
/// the callback data given to AiArrayMakeShared.
using AiArrayDestroyCB = void (*)(uint8_t nbuffers, const void **buffers, const void *callback_data);

/// A new array of `nelements` elements per key that reads `buffers[k]` for key k, without copying
/// them (see "Shared arrays" above); `callback`, when not null, is run once with `callback_data` when
/// the array stops reading them. The pointer array `buffers` itself is copied. Null and an error as
/// for AiArrayAllocate, or when `buffers` or one of its first `nkeys` buffers is null with elements to
/// read; the callback is not run then, and the buffers stay the caller's.
AI_API AtArray *AiArrayMakeShared(uint32_t nelements, uint8_t nkeys, uint8_t type, const void **buffers,
                                  AiArrayDestroyCB callback = nullptr, void *callback_data = nullptr);
/// A new array equal to `array`, with storage of its own, owned by the caller.
AI_API AtArray *AiArrayCopy(const AtArray *array);
/// Frees an array owned by the caller; null is ignored, an array owned by a node is refused.
AI_API void AiArrayDestroy(AtArray *array);
/// Copies `nelements` elements from `data` into key `key`; false and an error for a bad key or data.
AI_API bool AiArraySetKey(AtArray *array, uint8_t key, const void *data);
/// The first element of key `key`; null and an error for a bad key.
AI_API const void *AiArrayGetKey(const AtArray *array, uint8_t key);
/// All elements, keys one after another, for reading and writing in place; null for an empty array.
AI_API void *AiArrayMap(AtArray *array);
AI_API const void *AiArrayMapConst(const AtArray *array);
/// Ends access through AiArrayMap; kept for the API's shape, it does nothing.
AI_API void AiArrayUnmap(const AtArray *array);
AI_API uint32_t AiArrayGetNumElements(const AtArray *array);
AI_API uint8_t AiArrayGetNumKeys(const AtArray *array);
AI_API uint8_t AiArrayGetType(const AtArray *array);

/// \name Element setters, by index over all keys; false when nothing was written
/// @{
AI_API bool AiArraySetBoolFunc(AtArray *array, uint32_t i, bool value, const char *file, int line);
AI_API bool AiArraySetByteFunc(AtArray *array, uint32_t i, uint8_t value, const char *file, int line);
AI_API bool AiArraySetIntFunc(AtArray *array, uint32_t i, int value, const char *file, int line);
AI_API bool AiArraySetUIntFunc(AtArray *array, uint32_t i, unsigned value, const char *file, int line);
AI_API bool AiArraySetFltFunc(AtArray *array, uint32_t i, float value, const char *file, int line);
AI_API bool AiArraySetRGBFunc(AtArray *array, uint32_t i, AtRGB value, const char *file, int line);
AI_API bool AiArraySetRGBAFunc(AtArray *array, uint32_t i, AtRGBA value, const char *file, int line);
AI_API bool AiArraySetVecFunc(AtArray *array, uint32_t i, AtVector value, const char *file, int line);
AI_API bool AiArraySetVec2Func(AtArray *array, uint32_t i, AtVector2 value, const char *file, int line);
AI_API bool AiArraySetStrFunc(AtArray *array, uint32_t i, AtString value, const char *file, int line);
AI_API bool AiArraySetMtxFunc(AtArray *array, uint32_t i, AtMatrix value, const char *file, int line);
/// For POINTER and NODE arrays.
AI_API bool AiArraySetPtrFunc(AtArray *array, uint32_t i, void *value, const char *file, int line);
/// @}

/// \name Element getters, by index over all keys; zero on error
/// @{
AI_API bool AiArrayGetBoolFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API uint8_t AiArrayGetByteFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API int AiArrayGetIntFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API unsigned AiArrayGetUIntFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API float AiArrayGetFltFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API AtRGB AiArrayGetRGBFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API AtRGBA AiArrayGetRGBAFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API AtVector AiArrayGetVecFunc(const AtArray *array, uint32_t i, const char *file, int line);
AI_API AtVector2 AiArrayGetVec2Func(const AtArray *array, uint32_t i, const char *file, int line);
AI_API AtString AiArrayGetStrFunc(const AtArray *array, uint32_t i, const char *file, int line);
/// The zero matrix on error.
AI_API AtMatrix AiArrayGetMtxFunc(const AtArray *array, uint32_t i, const char *file, int line);
/// For POINTER and NODE arrays.
AI_API void *AiArrayGetPtrFunc(const AtArray *array, uint32_t i, const char *file, int line);
/// @}

#define AiArraySetBool(a, i, val) AiArraySetBoolFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetByte(a, i, val) AiArraySetByteFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetInt(a, i, val) AiArraySetIntFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetUInt(a, i, val) AiArraySetUIntFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetFlt(a, i, val) AiArraySetFltFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetRGB(a, i, val) AiArraySetRGBFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetRGBA(a, i, val) AiArraySetRGBAFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetVec(a, i, val) AiArraySetVecFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetVec2(a, i, val) AiArraySetVec2Func(a, i, val, __FILE__, __LINE__)
#define AiArraySetStr(a, i, val) AiArraySetStrFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetMtx(a, i, val) AiArraySetMtxFunc(a, i, val, __FILE__, __LINE__)
#define AiArraySetPtr(a, i, val) AiArraySetPtrFunc(a, i, val, __FILE__, __LINE__)

#define AiArrayGetBool(a, i) AiArrayGetBoolFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetByte(a, i) AiArrayGetByteFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetInt(a, i) AiArrayGetIntFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetUInt(a, i) AiArrayGetUIntFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetFlt(a, i) AiArrayGetFltFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetRGB(a, i) AiArrayGetRGBFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetRGBA(a, i) AiArrayGetRGBAFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetVec(a, i) AiArrayGetVecFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetVec2(a, i) AiArrayGetVec2Func(a, i, __FILE__, __LINE__)
#define AiArrayGetStr(a, i) AiArrayGetStrFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetMtx(a, i) AiArrayGetMtxFunc(a, i, __FILE__, __LINE__)
#define AiArrayGetPtr(a, i) AiArrayGetPtrFunc(a, i, __FILE__, __LINE__)
