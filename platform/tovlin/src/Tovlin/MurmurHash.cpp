// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/MurmurHash.h"

#include <algorithm>
#include <cstring>
#include <tuple>

using namespace Tovlin;

// MurmurHash3_x64_128 kept open: the bytes wait in m_buffer (m_length % bufferSize of them) until it fills,
// and are then mixed in 16-byte blocks; digest() mixes the waiting whole blocks and finishes with the partial
// block on a copy of the state, as the algorithm finishes its input.

namespace
{

constexpr uint64_t g_c1 = 0x87c37b91114253d5ull;
constexpr uint64_t g_c2 = 0x4cf5ad432745937full;

uint64_t rotl(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

uint64_t load64(const unsigned char *bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

uint64_t mixK1(uint64_t k1)
{
    return rotl(k1 * g_c1, 31) * g_c2;
}

uint64_t mixK2(uint64_t k2)
{
    return rotl(k2 * g_c2, 33) * g_c1;
}

uint64_t finalMix(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

void mixBlock(uint64_t &h1, uint64_t &h2, const unsigned char *block)
{
    h1 ^= mixK1(load64(block));
    h1 = rotl(h1, 27) + h2;
    h1 = h1 * 5 + 0x52dce729;
    h2 ^= mixK2(load64(block + 8));
    h2 = rotl(h2, 31) + h1;
    h2 = h2 * 5 + 0x38495ab5;
}

/// Mixes the whole blocks of `size` bytes (a multiple of 16).
void mixBlocks(uint64_t &h1, uint64_t &h2, const unsigned char *bytes, std::size_t size)
{
    uint64_t a = h1;
    uint64_t b = h2;
    for (const unsigned char *end = bytes + size; bytes != end; bytes += 16)
    {
        mixBlock(a, b, bytes);
    }
    h1 = a;
    h2 = b;
}

} // namespace

MurmurHash &MurmurHash::appendBlocks(const void *bytes, std::size_t size)
{
    // Called when the bytes fill the buffer: fill it, mix it, mix whole buffers' worth of the rest in place
    // and keep what remains.
    const auto *in = static_cast<const unsigned char *>(bytes);
    const std::size_t waiting = m_length % bufferSize;
    m_length += size;
    const std::size_t taken = bufferSize - waiting;
    std::memcpy(m_buffer + waiting, in, taken);
    mixBlocks(m_h1, m_h2, m_buffer, bufferSize);
    in += taken;
    size -= taken;
    const std::size_t whole = size - size % bufferSize;
    mixBlocks(m_h1, m_h2, in, whole);
    if (size > whole)
    {
        std::memcpy(m_buffer, in + whole, size - whole);
    }
    return *this;
}

MurmurHash &MurmurHash::append(const MurmurHash &other)
{
    const Digest digest = other.digest();
    appendPlain(digest.h1);
    return appendPlain(digest.h2);
}

MurmurHash &MurmurHash::append(const std::vector<bool> &values)
{
    appendPlain(uint64_t(values.size()));
    for (bool value : values)
    {
        append(value);
    }
    return *this;
}

MurmurHash::Digest MurmurHash::digest() const
{
    uint64_t h1 = m_h1;
    uint64_t h2 = m_h2;
    const std::size_t waiting = m_length % bufferSize;
    const std::size_t whole = waiting - waiting % 16;
    mixBlocks(h1, h2, m_buffer, whole);
    unsigned char tail[16] = {};
    std::memcpy(tail, m_buffer + whole, waiting - whole);
    if (waiting - whole > 8)
    {
        h2 ^= mixK2(load64(tail + 8));
    }
    if (waiting - whole > 0)
    {
        h1 ^= mixK1(load64(tail));
    }
    h1 ^= m_length;
    h2 ^= m_length;
    h1 += h2;
    h2 += h1;
    h1 = finalMix(h1);
    h2 = finalMix(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

std::string MurmurHash::toString() const
{
    const Digest digest = this->digest();
    static const char digits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i)
    {
        text[15 - i] = digits[(digest.h1 >> (4 * i)) & 15];
        text[31 - i] = digits[(digest.h2 >> (4 * i)) & 15];
    }
    return text;
}

bool MurmurHash::operator==(const MurmurHash &other) const
{
    const Digest a = digest();
    const Digest b = other.digest();
    return a.h1 == b.h1 && a.h2 == b.h2;
}

bool MurmurHash::operator<(const MurmurHash &other) const
{
    const Digest a = digest();
    const Digest b = other.digest();
    return std::tie(a.h1, a.h2) < std::tie(b.h1, b.h2);
}
