// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The loader's byte-lane kernels: blanks by table, and tests of 16 bytes at a time through the vector
// extensions of GCC and Clang, which give the machine's vector instructions. A lane of a mask is all ones
// where its test holds. The kernels that read lanes as the bytes of a 64-bit word take byte i of the text as
// bits 8i to 8i + 7 of the word, so they hold only on little-endian machines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the scene text loader reads bytes of text as the lanes of little-endian words");

namespace AiInternal
{
namespace SceneText
{

// Which bytes are blanks, by value: one look-up per byte in the loops over numbers.
inline constexpr std::array<bool, 256> g_blanks = []
{
    std::array<bool, 256> blanks{};
    for (const unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f'})
    {
        blanks[c] = true;
    }
    return blanks;
}();

inline bool isBlank(char c)
{
    return g_blanks[static_cast<unsigned char>(c)];
}

constexpr size_t g_laneCount = 16;
using ByteLanes = unsigned char __attribute__((vector_size(g_laneCount)));

inline ByteLanes lanesAt(const char *p)
{
    ByteLanes lanes;
    std::memcpy(&lanes, p, sizeof(lanes));
    return lanes;
}

inline ByteLanes blankLanes(ByteLanes bytes)
{
    return ByteLanes(bytes == ' ') | ByteLanes(ByteLanes(bytes - '\t') <= '\r' - '\t');
}

// How many times lanes of masks were set, over any number of masks: a count per lane, added up before it
// can overflow.
class LaneCount
{
public:
    void add(ByteLanes mask)
    {
        m_lanes -= mask;
        if (++m_steps == 255)
        {
            flush();
        }
    }

    size_t total()
    {
        flush();
        return m_total;
    }

private:
    void flush()
    {
        uint64_t halves[2];
        std::memcpy(halves, &m_lanes, sizeof(halves));
        // The bytes summed in pairs into 16-bit lanes, then those four by one product into the top lane.
        const uint64_t evenBytes = 0x00FF00FF00FF00FF;
        const uint64_t pairs = (halves[0] & evenBytes) + ((halves[0] >> 8) & evenBytes) +
                               (halves[1] & evenBytes) + ((halves[1] >> 8) & evenBytes);
        m_total += size_t((pairs * 0x0001000100010001) >> 48);
        m_lanes = ByteLanes{};
        m_steps = 0;
    }

    ByteLanes m_lanes{};
    unsigned m_steps = 0;
    size_t m_total = 0;
};

inline bool anyLane(ByteLanes mask)
{
    uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof(halves));
    return (halves[0] | halves[1]) != 0;
}

// The bits of a mask, lane i at bit i: the top bits of the bytes of each half gathered into its top byte
// by one product (each lands on a bit of its own, with no carries).
inline unsigned laneBits(ByteLanes mask)
{
    uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof(halves));
    const uint64_t tops = 0x8080808080808080;
    const uint64_t gather = 0x0002040810204081;
    return unsigned(((halves[0] & tops) * gather) >> 56) | unsigned(((halves[1] & tops) * gather) >> 56) << 8;
}

} // namespace SceneText
} // namespace AiInternal
