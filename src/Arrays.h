// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Tovlin/Data.h"

#include <ai.h>

#include <cstddef>
#include <cstdint>

// Every array the converters make comes from these helpers, so that none is ever used unchecked: an array the
// renderer cannot allocate throws Tovlin::Exception naming the parameter it was for and its element count.
//
// Arrays of data that already holds the renderer's element layout come from makeDataArray, the one place that
// decides whether the array shares the data's storage or copies it (ParameterAlgo::setArraySharing). A shared
// array owns a copy of each data object it reads: the copy shares the storage, so the storage stays alive,
// and stays shared, for as long as the array reads it. A host that modifies its data through writable() then
// finds the storage shared and gets storage of its own, leaving the array's unchanged. The renderer's
// callback releases the copies when the array is destroyed or takes storage of its own.
namespace TovlinArnold::Detail
{

/// `size` as the renderer's 32-bit element count of an array key. Throws Tovlin::Exception when it
/// does not fit, so that no array is ever made shorter than the data copied into it.
uint32_t elementCount(size_t size);

/// Writes 0, 1, ..., count - 1 to `out`, in blocks that compilers vectorise.
void writeIdentity(uint32_t *out, size_t count);

/// `array`, which ParameterAlgo::dataToArray made for `parameter` from data whose type it fits, so that null
/// can only mean a failed allocation of `count` elements and `keys` keys: then throws.
AtArray *ensureAllocated(AtArray *array, const char *parameter, size_t count, size_t keys = 1);

/// A new zeroed array of `count` elements and `keys` keys of `type`, for the parameter `parameter`.
AtArray *allocateArray(const char *parameter, size_t count, uint8_t keys, uint8_t type);

/// A new array of one key holding a copy of the `count` elements at `data`, for the parameter `parameter`.
AtArray *copyArray(const char *parameter, size_t count, uint8_t type, const void *data);

/// A new array of `keys` keys of `type`, key k reading the storage of `samples[k]`: shared with it when
/// arrays are shared, else copied. The samples have one element count, and their storage holds elements in
/// the layout of `type`. Null when the renderer cannot make the array; throws Tovlin::Exception when the
/// count does not fit an array key.
AtArray *makeDataArray(const Tovlin::Data *const *samples, uint8_t keys, uint8_t type);

/// makeDataArray of the one key `data`, for the parameter `parameter`: throws when it cannot be made.
AtArray *dataArray(const char *parameter, const Tovlin::Data *data, uint8_t type);

/// Storage for `bytes` bytes of an array the converters compute, left uninitialised (huge pages for big
/// arrays, so that it faults in quickly); null when memory runs out.
void *allocateComputed(size_t bytes);

/// A new array of `keys` keys of `count` elements of `type` reading `storage`, which allocateComputed gave
/// and which the array frees when the renderer lets go of it. Frees it and throws, naming `parameter`, when
/// the array cannot be made.
AtArray *adoptComputed(const char *parameter, size_t count, uint8_t keys, uint8_t type, void *storage);

/// A new array of `keys` keys of `count` elements of `type`, each a T (of the size of `type`), which `write`
/// writes, all keys one after another, into storage of its own: computed arrays are written once, never
/// zeroed first. Throws, naming `parameter`, when it cannot be allocated.
template<typename T, typename Write>
AtArray *computedArray(const char *parameter, size_t count, uint8_t keys, uint8_t type, Write write)
{
    const size_t bytes = size_t(elementCount(count)) * keys * sizeof(T);
    void *storage = allocateComputed(bytes);
    if (!storage && bytes)
    {
        ensureAllocated(nullptr, parameter, count, keys);
    }
    write(static_cast<T *>(storage));
    return adoptComputed(parameter, count, keys, type, storage);
}

} // namespace TovlinArnold::Detail
