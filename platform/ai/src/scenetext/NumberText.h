// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The decimal text of numbers as std::to_chars writes it (for a float, the shortest text that reads back as
// the same float), inline and without branches that depend on the value, because the scene writer formats
// tens of millions of numbers in one loop.
//
// Integers below 10^8 in magnitude are written from eight digits worked out at once. std::to_chars writes
// floats of magnitudes from 0.001 up to 100000, the values of most scenes, in fixed notation; there the text
// is worked out by exact integer arithmetic, after a quicker test for values of three decimals or fewer.
// Other values go to std::to_chars itself. A hand-run test compares the two over every float.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace AiInternal
{
namespace SceneText
{
namespace NumberText
{

constexpr float g_lowestFixed = 0.001f;
constexpr float g_highestFixed = 100000.0f;

// Up to 10^11, which only the power of two below the range, 2^-10, would need.
constexpr uint64_t g_powersOfTen[] = {1,       10,       100,       1000,       10000,       100000,
                                      1000000, 10000000, 100000000, 1000000000, 10000000000, 100000000000};

// The fewest decimals t whose step 10^-t is no wider than the interval of reals that read back as a float
// m * 2^-s of the range (m of 24 bits, s from 7 to 33): the interval is 2^-s wide, or 3/4 of that at a power
// of two, whose float below is half as far as the one above. Then the interval holds at least one number of
// t decimals and, being narrower than ten steps, at most one of t - 1 decimals. Indexed by s.
struct DecimalCounts
{
    uint8_t regular[34];
    uint8_t powerOfTwo[34];
};

constexpr DecimalCounts decimalCounts()
{
    DecimalCounts counts{};
    for (int s = 0; s < 34; ++s)
    {
        int t = 0;
        while (g_powersOfTen[t] < uint64_t(1) << s)
        {
            ++t;
        }
        counts.regular[s] = uint8_t(t);
        t = 0;
        while (3 * g_powersOfTen[t] < uint64_t(4) << s)
        {
            ++t;
        }
        counts.powerOfTwo[s] = uint8_t(t);
    }
    return counts;
}

constexpr DecimalCounts g_decimalCounts = decimalCounts();

// Every number of the range has at most this many decimals at its step.
constexpr int g_mostDecimals = 10;
// The bytes writeFixed may store beyond its start: five digits, the point and ten decimals.
constexpr size_t g_fixedRoom = 5 + 1 + g_mostDecimals;

// The eight decimal digits of x < 10^8, the first in the lowest byte, each as its value 0 to 9: the halves
// of four digits, then their pairs, then the digits, are split in lanes of one 64-bit word.
[[gnu::always_inline]] inline uint64_t digitBytes(uint64_t x)
{
    const uint64_t fours = x / 10000 | (x % 10000) << 32;
    const uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007F;
    const uint64_t pairs = ((fours - 100 * hundreds) << 16) + hundreds;
    const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
    return tens + ((pairs - 10 * tens) << 8);
}

constexpr uint64_t g_zeroDigits = 0x3030303030303030;

// Integers below this are written by writeDigits.
constexpr uint64_t g_digitsEnd = 100000000;

// Writes n < 10^8 without leading zeros (0 as "0"). Stores 8 bytes from `first`; gives the end of the text.
[[gnu::always_inline]] inline char *writeDigits(char *first, uint64_t n)
{
    const uint64_t digits = digitBytes(n);
    const int leadingZeros = std::min(7, __builtin_ctzll(digits | uint64_t(1) << 63) >> 3);
    const uint64_t text = (digits + g_zeroDigits) >> (8 * leadingZeros);
    std::memcpy(first, &text, 8);
    return first + 8 - leadingZeros;
}

// Writes n / 10^10, n < 10^15, in fixed notation: its integer digits without leading zeros (at least one),
// then the point and its decimals without trailing zeros, when it has any. Stores up to g_fixedRoom bytes
// from `first`; gives the end of the text.
[[gnu::always_inline]] inline char *writeFixed(char *first, uint64_t n)
{
    // Digit 0 is always 0, digits 1 to 5 the integer ones, 6 to 15 the decimals.
    const uint64_t head = digitBytes(n / 100000000);
    const uint64_t tail = digitBytes(n % 100000000);
    const int leadingZeros = std::min(5, __builtin_ctzll(head | uint64_t(1) << 63) >> 3);
    const uint64_t headDecimals = head >> 48;
    const int lastNonZero = tail           ? 8 + ((63 - __builtin_clzll(tail | 1)) >> 3)
                            : headDecimals ? 6 + ((63 - __builtin_clzll(headDecimals | 1)) >> 3)
                                           : 5;
    const int decimals = lastNonZero - 5;
    const uint64_t headText = head + g_zeroDigits;
    const uint64_t tailText = tail + g_zeroDigits;
    // Whole words stored over each other, so that nothing is read back from memory.
    const uint64_t integerText = headText >> (8 * leadingZeros);
    std::memcpy(first, &integerText, 8);
    char *const point = first + 6 - leadingZeros;
    *point = '.';
    const uint64_t decimalText = headText >> 48 | tailText << 16;
    const uint16_t lastDecimalsText = uint16_t(tailText >> 48);
    std::memcpy(point + 1, &decimalText, 8);
    std::memcpy(point + 9, &lastDecimalsText, 2);
    return point + (decimals ? decimals + 1 : 0);
}

// Writes the shortest text of `magnitude`, positive and within [g_lowestFixed, g_highestFixed).
//
// The value is m * 2^-s exactly. The reals that read back as it lie within half a gap to either neighbouring
// float, the ends included when m is even (reading rounds halves to even); in units of 2^-(s + 2) its ends
// are 4m - 2 (4m - 1 at a power of two) and 4m + 2. At t decimals (g_decimalCounts) the numbers of the
// interval are the integers [low, high] in steps of 10^-t. When a multiple of ten lies among them it is the
// only one and the shortest text; otherwise all have t decimals, and the shortest text is the one nearest
// the value (an even one for a tie), which is at most one step outside [low, high].
[[gnu::always_inline]] inline char *writeShortestFixed(char *first, float magnitude)
{
    uint32_t bits;
    std::memcpy(&bits, &magnitude, sizeof(bits));
    const uint32_t fraction = bits & 0x7FFFFF;
    const uint64_t m = fraction | 0x800000;
    const int s = 150 - int(bits >> 23);
    const bool powerOfTwo = fraction == 0;
    const int decimals = powerOfTwo ? g_decimalCounts.powerOfTwo[s] : g_decimalCounts.regular[s];
    const uint64_t scale = g_powersOfTen[decimals];
    const uint64_t lowEnd = (4 * m - (powerOfTwo ? 1 : 2)) * scale;
    const uint64_t highEnd = (4 * m + 2) * scale;
    const int shift = s + 2;
    // An odd m excludes the ends, which moves each end a unit inwards before rounding.
    const uint64_t odd = m & 1;
    const uint64_t low = (lowEnd + odd + (uint64_t(1) << shift) - 1) >> shift;
    const uint64_t high = (highEnd - odd) >> shift;
    const uint64_t highTens = high / 10;
    const bool holdsMultipleOfTen = highTens > (low - 1) / 10;
    // m * scale / 2^s rounded to the nearest integer, halves to even.
    const uint64_t scaled = m * scale;
    const uint64_t half = uint64_t(1) << (s - 1);
    const uint64_t nearest = std::min(high, std::max(low, (scaled + half - 1 + ((scaled >> s) & 1)) >> s));
    // Chosen by a mask rather than a branch, which random values would take at random.
    const uint64_t tensMask = 0 - uint64_t(holdsMultipleOfTen);
    const uint64_t digits = (highTens * 10 & tensMask) | (nearest & ~tensMask);
    return writeFixed(first, digits * g_powersOfTen[g_mostDecimals - decimals]);
}

// Magnitudes below this are tried first by writeThousandths.
constexpr float g_thousandthsEnd = 8192.0f;

// Writes `magnitude`, within [g_lowestFixed, g_thousandthsEnd), when it is the float that a number k / 1000
// of at most three decimals reads back as, and gives the end of the text; gives null otherwise. Such values,
// common in modelled scenes, cost one division instead of the search of writeShortestFixed.
//
// Below 8192 floats are closer together than 0.001: no other number of three decimals or fewer reads back as
// the same float, so k / 1000 is the shortest text, and k is the integer nearest 1000 times the value (an
// exact product). The double k / 1000 rounds to the same float as the decimal itself: the decimal is never
// halfway between two floats, and lies farther from such a point than the double's error.
[[gnu::always_inline]] inline char *writeThousandths(char *first, float magnitude)
{
    const uint64_t k = uint64_t(double(magnitude) * 1000 + 0.5);
    if (float(double(k) / 1000) != magnitude)
    {
        return nullptr;
    }
    // Digit 0 is always 0, digits 1 to 4 the integer ones, 5 to 7 the decimals.
    const uint64_t digits = digitBytes(k);
    const int leadingZeros = std::min(4, __builtin_ctzll(digits | uint64_t(1) << 63) >> 3);
    const uint64_t decimalDigits = digits >> 40;
    const int decimals = decimalDigits ? ((63 - __builtin_clzll(decimalDigits | 1)) >> 3) + 1 : 0;
    const uint64_t text = digits + g_zeroDigits;
    const uint64_t integerText = text >> (8 * leadingZeros);
    std::memcpy(first, &integerText, 8);
    char *const point = first + 5 - leadingZeros;
    *point = '.';
    const uint32_t decimalText = uint32_t(text >> 40);
    std::memcpy(point + 1, &decimalText, 4);
    return point + (decimals ? decimals + 1 : 0);
}

} // namespace NumberText

/// Writes the decimal text of `value` at `first`, as std::to_chars(first, last, value) does; gives the end of
/// the text. With at least 9 bytes of room it takes the fast path for every value of magnitude below 10^8.
inline char *formatInteger(char *first, char *last, long long value)
{
    using namespace NumberText;
    const unsigned long long magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value) : value;
    if (magnitude < g_digitsEnd && last - first >= 9)
    {
        *first = '-';
        return writeDigits(first + (value < 0), magnitude);
    }
    return std::to_chars(first, last, value).ptr;
}

/// The longest text formatFloat writes: "-1.17549435e-38".
constexpr size_t g_longestFloatText = 15;

/// Writes the shortest decimal text that reads back as `value` at `first`: the text of
/// std::to_chars(first, last, value). Gives the end of the text. With at least g_longestFloatText + 2 bytes
/// of room, it takes the fast path for every value of the fixed range.
inline char *formatFloat(char *first, char *last, float value)
{
    using namespace NumberText;
    const float magnitude = std::fabs(value);
    if (magnitude >= g_lowestFixed && magnitude < g_highestFixed && size_t(last - first) > g_fixedRoom)
    {
        *first = '-';
        first += std::signbit(value);
        char *const end = magnitude < g_thousandthsEnd ? writeThousandths(first, magnitude) : nullptr;
        return end ? end : writeShortestFixed(first, magnitude);
    }
    if (magnitude == 0)
    {
        // "0" or "-0".
        *first = '-';
        first += std::signbit(value);
        *first = '0';
        return first + 1;
    }
    return std::to_chars(first, last, value).ptr;
}

} // namespace SceneText
} // namespace AiInternal
