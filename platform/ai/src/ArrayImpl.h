// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The array representation shared by the modules that store arrays.

#include "ai_arrays.h"

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace AiInternal
{

/// The allocator of array storage. Its value-less construct() leaves bytes uninitialised, so that
/// resizing the storage of an array about to be overwritten by a copy does not first fill it with
/// zeros. Blocks of a huge page or more are aligned to huge pages and marked for them, so that the
/// first touch of a big array faults in 2 MiB at a time rather than 4 KiB.
template<typename T>
struct ArrayStorageAllocator : std::allocator<T>
{
    static constexpr std::size_t hugePageSize = std::size_t(2) << 20;

    template<typename U>
    struct rebind
    {
        using other = ArrayStorageAllocator<U>;
    };

    using std::allocator<T>::allocator;

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePageSize)
        {
            return std::allocator<T>::allocate(n);
        }
        void *block = nullptr;
        if (posix_memalign(&block, hugePageSize, bytes) != 0)
        {
            throw std::bad_alloc();
        }
        madvise(block, bytes, MADV_HUGEPAGE);
        return static_cast<T *>(block);
    }

    void deallocate(T *p, std::size_t n)
    {
        if (n * sizeof(T) < hugePageSize)
        {
            std::allocator<T>::deallocate(p, n);
        }
        else
        {
            std::free(p);
        }
    }

    template<typename U>
    void construct(U *p)
    {
        ::new (static_cast<void *>(p)) U;
    }

    template<typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

} // namespace AiInternal

struct AtArray
{
    uint8_t type = AI_TYPE_NONE;
    uint8_t nkeys = 1;
    uint32_t nelements = 0;
    /// Set once a node or a node type holds the array; AiArrayDestroy then refuses it.
    bool owned = false;
    /// nkeys * nelements elements of AiParamGetTypeSize(type) bytes, keys one after another.
    std::vector<unsigned char, AiInternal::ArrayStorageAllocator<unsigned char>> bytes;

    size_t elementSize() const { return AiParamGetTypeSize(type); }
    size_t totalElements() const { return size_t(nelements) * nkeys; }
    unsigned char *element(size_t i) { return bytes.data() + i * elementSize(); }
    const unsigned char *element(size_t i) const { return bytes.data() + i * elementSize(); }
};

namespace AiInternal
{

struct ArrayDeleter
{
    void operator()(AtArray *array) const { delete array; }
};

/// An array held by a node or a node type.
using ArrayPtr = std::unique_ptr<AtArray, ArrayDeleter>;

/// Takes an array over for a node or node type and marks it owned.
ArrayPtr adoptArray(AtArray *array);
/// A copy of an array, owned as the original is not.
ArrayPtr copyArray(const AtArray &array);
/// Whether arrays may hold elements of this type.
bool isArrayType(uint8_t type);
/// Whether elements of type `given` may be stored where `wanted` is declared: the same type, or INT
/// and UINT either way.
bool compatibleElementTypes(uint8_t wanted, uint8_t given);

} // namespace AiInternal
