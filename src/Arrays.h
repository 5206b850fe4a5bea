// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <ai.h>

#include <cstddef>
#include <cstdint>

// Every array the converters make comes from these helpers, so that none is ever used unchecked: an array the
// renderer cannot allocate throws Tovlin::Exception naming the parameter it was for and its element count.
namespace TovlinArnold::Detail
{

/// `size` as the renderer's 32-bit element count of an array key. Throws Tovlin::Exception when it
/// does not fit, so that no array is ever made shorter than the data copied into it.
uint32_t elementCount(size_t size);

/// A new zeroed array of `count` elements and `keys` keys of `type`, for the parameter `parameter`.
AtArray *allocateArray(const char *parameter, size_t count, uint8_t keys, uint8_t type);

/// A new array of one key holding a copy of the `count` elements at `data`, for the parameter `parameter`.
AtArray *copyArray(const char *parameter, size_t count, uint8_t type, const void *data);

/// `array`, which ParameterAlgo::dataToArray made for `parameter` from data whose type it fits, so that null
/// can only mean a failed allocation of `count` elements and `keys` keys: then throws.
AtArray *ensureAllocated(AtArray *array, const char *parameter, size_t count, size_t keys = 1);

} // namespace TovlinArnold::Detail
