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

/// `array`, which ParameterAlgo::dataToArray made for `parameter` from data whose type it fits, so that null
/// can only mean a failed allocation of `count` elements and `keys` keys: then throws.
AtArray *ensureAllocated(AtArray *array, const char *parameter, size_t count, size_t keys = 1);

} // namespace TovlinArnold::Detail
