// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// MurmurHash: a 128-bit hash of a stream of values, the same in every process, on every run and every
// machine, so that it can name content (an object to instance, a cache entry) beyond one process.
//
// The algorithm is fixed: the hash is MurmurHash3_x64_128 (Austin Appleby's public-domain hash, seed 0) of
// the bytes appended so far, in the order they were appended, as if they had been given in one piece. h1()
// and h2() are its two 64-bit halves; toString() writes the 32 lower-case hex digits of h1 then of h2. How
// each value becomes bytes:
// - append(bytes, size) adds the bytes as they are;
// - numbers (bool as one byte 0 or 1, 32- and 64-bit integers, float, double) add their little-endian bytes,
//   and Imath vectors, colours and matrices their components in order, each as a number (so the hash of a
//   float is that of its bits: 0 and -0 differ, a NaN equals the same NaN);
// - a string adds its length as a 64-bit integer, then its bytes;
// - a vector adds its element count as a 64-bit integer, then each element as above;
// - another MurmurHash adds its h1() then its h2(), as 64-bit integers.
//
// A MurmurHash is a small value (copying it copies the state); one object is used by one thread at a time.

#include "Tovlin/Export.h"

#include <Imath/ImathColor.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace Tovlin
{

class TOVLIN_API MurmurHash
{
public:
    /// The hash of no bytes (h1() and h2() both 0).
    MurmurHash() = default;

    /// Adds `size` bytes from `bytes`.
    MurmurHash &append(const void *bytes, std::size_t size)
    {
        // Small values that do not fill the buffer wait there without a call. An empty range may come with
        // a null pointer (an empty vector's data()), which memcpy must not see.
        const std::size_t waiting = m_length % bufferSize;
        if (waiting + size < bufferSize)
        {
            if (size)
            {
                std::memcpy(m_buffer + waiting, bytes, size);
            }
            m_length += size;
            return *this;
        }
        return appendBlocks(bytes, size);
    }

    MurmurHash &append(bool value)
    {
        const unsigned char byte = value ? 1 : 0;
        return append(&byte, 1);
    }
    MurmurHash &append(int32_t value) { return appendPlain(value); }
    MurmurHash &append(uint32_t value) { return appendPlain(value); }
    MurmurHash &append(int64_t value) { return appendPlain(value); }
    MurmurHash &append(uint64_t value) { return appendPlain(value); }
    MurmurHash &append(float value) { return appendPlain(value); }
    MurmurHash &append(double value) { return appendPlain(value); }
    MurmurHash &append(const Imath::V2f &value) { return appendPlain(value); }
    MurmurHash &append(const Imath::V2i &value) { return appendPlain(value); }
    MurmurHash &append(const Imath::V3f &value) { return appendPlain(value); }
    MurmurHash &append(const Imath::V3i &value) { return appendPlain(value); }
    MurmurHash &append(const Imath::Color3f &value) { return appendPlain(value); }
    MurmurHash &append(const Imath::Color4f &value) { return appendPlain(value); }
    MurmurHash &append(const Imath::M44f &value) { return appendPlain(value); }
    MurmurHash &append(const Imath::M44d &value) { return appendPlain(value); }
    MurmurHash &append(const std::string &value)
    {
        appendPlain(uint64_t(value.size()));
        return append(value.data(), value.size());
    }
    /// Adds the text of a C string, as a std::string of it.
    MurmurHash &append(const char *value) { return append(std::string(value)); }
    /// Adds the digest of `other` (its h1() and h2()), not its bytes.
    MurmurHash &append(const MurmurHash &other);

    template<class T>
    MurmurHash &append(const std::vector<T> &values)
    {
        appendPlain(uint64_t(values.size()));
        if constexpr (isPlain<T>)
        {
            return append(values.data(), values.size() * sizeof(T));
        }
        else
        {
            for (const T &value : values)
            {
                append(value);
            }
            return *this;
        }
    }
    MurmurHash &append(const std::vector<bool> &values);

    /// The two 64-bit halves of a hash.
    struct Digest
    {
        uint64_t h1;
        uint64_t h2;
    };
    /// The hash of the bytes appended so far, both halves at once.
    Digest digest() const;
    /// The first and second 64-bit halves of the hash of the bytes appended so far (each works out the
    /// digest: digest() gives both for the price of one).
    uint64_t h1() const { return digest().h1; }
    uint64_t h2() const { return digest().h2; }
    /// h1() and h2() as 32 lower-case hex digits.
    std::string toString() const;

    bool operator==(const MurmurHash &other) const;
    bool operator!=(const MurmurHash &other) const { return !(*this == other); }
    /// Orders by h1(), then h2().
    bool operator<(const MurmurHash &other) const;

private:
    // The types whose bytes are their numbers, without padding.
    template<class T>
    static constexpr bool isPlain =
        std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> ||
        std::is_same_v<T, uint64_t> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
        std::is_same_v<T, Imath::V2f> || std::is_same_v<T, Imath::V2i> || std::is_same_v<T, Imath::V3f> ||
        std::is_same_v<T, Imath::V3i> || std::is_same_v<T, Imath::Color3f> ||
        std::is_same_v<T, Imath::Color4f> || std::is_same_v<T, Imath::M44f> || std::is_same_v<T, Imath::M44d>;

    // Whole types of numbers without padding; the machines this library builds for are little-endian.
    template<class T>
    MurmurHash &appendPlain(const T &value)
    {
        static_assert(isPlain<T>);
        return append(&value, sizeof(T));
    }

    // The bytes not yet mixed wait in a buffer of whole blocks, mixed when it fills: appends of a few bytes
    // then cost a copy, and the mixing reads blocks written long before rather than just written in pieces.
    static constexpr std::size_t bufferSize = 128;

    MurmurHash &appendBlocks(const void *bytes, std::size_t size);

    uint64_t m_h1 = 0;
    uint64_t m_h2 = 0;
    uint64_t m_length = 0;
    unsigned char m_buffer[bufferSize];
};

} // namespace Tovlin
