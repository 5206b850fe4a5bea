// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Arrays.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/Exception.h"

#include <sys/mman.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace TovlinArnold;

namespace
{

// What a shared array keeps alive: one copy of each data object it reads, sharing its storage.
using SharedData = std::vector<Tovlin::ConstDataPtr>;

// Deleting the vector gives up one reference to each copied data object. callbackData must be the
// SharedData pointer that sharedArray handed over.
void releaseSharedData(uint8_t, const void **, const void *callbackData)
{
    delete static_cast<const SharedData *>(callbackData);
}

AtArray *sharedArray(const Tovlin::Data *const *samples, uint8_t keys, uint32_t count, uint8_t type)
{
    auto copies = std::make_unique<SharedData>();
    copies->reserve(keys);
    std::array<const void *, std::numeric_limits<uint8_t>::max()> buffers;
    for (uint8_t key = 0; key < keys; ++key)
    {
        // The address is taken from the copy, which the array keeps alive, so the caller may drop
        // its own data afterwards.
        copies->push_back(boost::static_pointer_cast<const Tovlin::Data>(samples[key]->copy()));
        buffers[key] = Tovlin::address(copies->back().get());
    }
    // Until the array exists the unique_ptr owns the copies, so a null result frees them on
    // return.
    AtArray *array = AiArrayMakeShared(count, keys, type, buffers.data(), &releaseSharedData, copies.get());
    if (array)
    {
        // The renderer's callback deletes them.
        copies.release();
    }
    return array;
}

AtArray *copiedArray(const Tovlin::Data *const *samples, uint8_t keys, uint32_t count, uint8_t type)
{
    if (keys == 1)
    {
        return AiArrayConvert(count, 1, type, Tovlin::address(samples[0]));
    }
    AtArray *array = AiArrayAllocate(count, keys, type);
    // A failed allocation skips the loop, and the null goes back to the caller.
    for (uint8_t key = 0; array && key < keys; ++key)
    {
        AiArraySetKey(array, key, Tovlin::address(samples[key]));
    }
    return array;
}

void freeComputed(uint8_t, const void **, const void *storage)
{
    std::free(const_cast<void *>(storage));
}

} // namespace

uint32_t Detail::elementCount(size_t size)
{
    constexpr size_t maxElements = std::numeric_limits<uint32_t>::max();
    // The test has to come before the cast: 4294967296 elements would otherwise wrap to 0.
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

AtArray *Detail::makeDataArray(const Tovlin::Data *const *samples, uint8_t keys, uint8_t type)
{
    // The count comes from the first sample alone, so there must be at least one sample and the
    // others must have the same size. The result may be null; dataArray adds the check.
    const uint32_t count = elementCount(Tovlin::size(samples[0]));
    return ParameterAlgo::arraySharing() ? sharedArray(samples, keys, count, type)
                                         : copiedArray(samples, keys, count, type);
}

AtArray *Detail::dataArray(const char *parameter, const Tovlin::Data *data, uint8_t type)
{
    return ensureAllocated(makeDataArray(&data, 1, type), parameter, Tovlin::size(data));
}

void *Detail::allocateComputed(size_t bytes)
{
    // 2 << 20 is 2097152 bytes. A request for 524288 four-byte values reaches that size and gets
    // aligned storage; 524287 values still use malloc. Both kinds are released with free, which
    // freeComputed relies on.
    constexpr size_t hugePage = size_t(2) << 20;
    if (bytes < hugePage)
    {
        return std::malloc(bytes);
    }
    void *storage = nullptr;
    if (posix_memalign(&storage, hugePage, bytes) != 0)
    {
        return nullptr;
    }
    // This is only a hint to the kernel, so its result is ignored: the storage works with ordinary
    // pages too.
    madvise(storage, bytes, MADV_HUGEPAGE);
    return storage;
}

AtArray *Detail::adoptComputed(const char *parameter, size_t count, uint8_t keys, uint8_t type, void *storage)
{
    // The keys lie one after another in the storage: with 100 elements of 12 bytes, key 1 starts
    // at byte 1200 and key 2 at byte 2400.
    const size_t keyBytes = count * AiParamGetTypeSize(type);
    std::array<const void *, std::numeric_limits<uint8_t>::max()> buffers;
    for (uint8_t key = 0; key < keys; ++key)
    {
        buffers[key] = static_cast<const unsigned char *>(storage) + key * keyBytes;
    }
    AtArray *array =
        AiArrayMakeShared(elementCount(count), keys, type, buffers.data(), &freeComputed, storage);
    // Without an array nothing would call freeComputed later, so the storage is freed before
    // ensureAllocated throws.
    if (!array)
    {
        std::free(storage);
    }
    return ensureAllocated(array, parameter, count, keys);
}

void Detail::writeIdentity(uint32_t *__restrict out, size_t count)
{
    // A loop of a fixed trip count is vectorised at -O2 as well.
    constexpr size_t block = 8;
    size_t i = 0;
    // For a count of 19 the blocks write 0 to 15 and the loop after them writes 16 to 18; a count
    // below 8 uses that loop alone.
    for (; i + block <= count; i += block)
    {
        for (size_t j = 0; j < block; ++j)
        {
            out[i + j] = static_cast<uint32_t>(i + j);
        }
    }
    for (; i < count; ++i)
    {
        out[i] = static_cast<uint32_t>(i);
    }
}

// Returns a non-null array unchanged, so an allocation can be wrapped in the call. The message
// names the keys only when there are several, as in "(8 elements in each of 2 keys)".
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
