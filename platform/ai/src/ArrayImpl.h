// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The array representation shared by the modules that store arrays.

#include "ai_arrays.h"

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <mutex>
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

using ArrayStorage = std::vector<unsigned char, ArrayStorageAllocator<unsigned char>>;

/// The host's buffers that a shared array reads, one per key. Destroying it runs the host's callback.
struct SharedBuffers
{
    std::vector<const void *> buffers;
    AiArrayDestroyCB callback = nullptr;
    void *callbackData = nullptr;
    /// Every key copied one after another, made once for AiArrayMapConst when the buffers lie apart.
    std::once_flag joinOnce;
    ArrayStorage joined;

    SharedBuffers() = default;
    SharedBuffers(const SharedBuffers &) = delete;
    SharedBuffers &operator=(const SharedBuffers &) = delete;
    ~SharedBuffers();
};

} // namespace AiInternal

/// Elements are read through element() and keyData(), which see the array's own storage and a
/// host's buffers alike; anything that writes calls takeOwnStorage() first.
struct AtArray
{
    uint8_t type = AI_TYPE_NONE;
    uint8_t nkeys = 1;
    uint32_t nelements = 0;
    /// Set once a node or a node type holds the array; AiArrayDestroy then refuses it.
    bool owned = false;
    /// Set while a UINT parameter holds the array, or by the scene loader once it has found no negative
    /// element in an INT array it made for one (so that AiNodeSetArray need not look again): its elements
    /// may not become negative.
    bool nonNegative = false;
    /// Set while the array reads host buffers that do not lie one after another.
    bool scattered = false;
    /// The array's own elements, nkeys * nelements of elementSize() bytes, keys one after another;
    /// empty while the array reads a host's buffers.
    AiInternal::ArrayStorage bytes;
    /// Element 0 of all keys lying one after another: bytes.data(), or the host's first buffer when
    /// its buffers lie so. Null for an empty or scattered array.
    const unsigned char *data = nullptr;
    /// The host's buffers of a shared array, until it is destroyed or takes storage of its own.
    std::unique_ptr<AiInternal::SharedBuffers> shared;

    AtArray() = default;
    AtArray(const AtArray &) = delete;
    AtArray &operator=(const AtArray &) = delete;

    size_t elementSize() const { return AiParamGetTypeSize(type); }
    size_t totalElements() const { return size_t(nelements) * nkeys; }
    /// Element `i` over all keys, for reading.
    const unsigned char *element(size_t i) const
    {
        return scattered ? scatteredElement(i) : data + i * elementSize();
    }
    /// The first element of key `key`, for reading.
    const unsigned char *keyData(size_t key) const
    {
        return scattered ? static_cast<const unsigned char *>(shared->buffers[key])
                         : data + key * nelements * elementSize();
    }
    /// Gives a shared array storage of its own, a copy of the host's buffers, and releases them.
    /// False after reporting an error for `function` when memory runs out; nothing changes then.
    bool takeOwnStorage(const char *function);

private:
    const unsigned char *scatteredElement(size_t i) const
    {
        return static_cast<const unsigned char *>(shared->buffers[i / nelements]) +
               (i % nelements) * elementSize();
    }
};

namespace AiInternal
{

struct ArrayDeleter
{
    void operator()(AtArray *array) const { delete array; }
};

/// An array held by a node or a node type.
using ArrayPtr = std::unique_ptr<AtArray, ArrayDeleter>;

/// A new array of the caller's whose elements are left uninitialised, for a caller that writes every one
/// of them: no pass of zeros touches its pages first. Null after reporting an error for `function` (as
/// AiArrayAllocate reports it) on a bad shape or when memory runs out.
AtArray *allocateUninitialised(const char *function, uint32_t nelements, uint8_t nkeys, uint8_t type);
/// Takes an array over for a node or node type and marks it owned.
ArrayPtr adoptArray(AtArray *array);
/// A copy of an array with storage of its own, owned as the original is not.
ArrayPtr copyArray(const AtArray &array);
/// The index of the first negative INT element of `array`, or totalElements() when there is none.
size_t firstNegative(const AtArray &array);
/// The index of the first element of a NODE array that is neither null nor a node of `universe`, or
/// totalElements() when there is none.
size_t firstNonNode(const AtUniverse &universe, const AtArray &array);
/// Whether arrays may hold elements of this type.
bool isArrayType(uint8_t type);
/// Whether elements of type `given` may be stored where `wanted` is declared: the same type, or INT
/// and UINT either way.
bool compatibleElementTypes(uint8_t wanted, uint8_t given);

} // namespace AiInternal
