// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Arrays.h"

#include "Tovlin/Exception.h"

#include <limits>
#include <string>

using namespace TovlinArnold;

uint32_t Detail::elementCount(size_t size)
{
    constexpr size_t maxElements = std::numeric_limits<uint32_t>::max();
    if (size > maxElements)
    {
        throw Tovlin::Exception("Too many elements (" + std::to_string(size) +
                                "): the renderer takes at most " + std::to_string(maxElements) +
                                " elements per array key.");
    }
    return static_cast<uint32_t>(size);
}

AtArray *Detail::allocateArray(const char *parameter, size_t count, uint8_t keys, uint8_t type)
{
    return ensureAllocated(AiArrayAllocate(elementCount(count), keys, type), parameter, count, keys);
}

AtArray *Detail::copyArray(const char *parameter, size_t count, uint8_t type, const void *data)
{
    return ensureAllocated(AiArrayConvert(elementCount(count), 1, type, data), parameter, count);
}

AtArray *Detail::ensureAllocated(AtArray *array, const char *parameter, size_t count, size_t keys)
{
    if (array)
    {
        return array;
    }
    std::string message = "Unable to allocate the array for parameter \"" + std::string(parameter) + "\" (" +
                          std::to_string(count) + " elements";
    if (keys > 1)
    {
        message += " in each of " + std::to_string(keys) + " keys";
    }
    throw Tovlin::Exception(message + ").");
}
