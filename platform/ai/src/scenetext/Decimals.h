// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Plain decimals ("-12.5", "0.037", "7") read without a loop over their bytes, by arithmetic on 8 bytes at a
// time and on byte lanes, and as numbers of the element types: floats of up to 15 digits by one division of
// exact doubles, integers of up to 18 digits exactly. Other texts go to std::from_chars.

#include "ByteLanes.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace AiInternal
{
namespace SceneText
{

// A plain decimal as far as it goes: digits with an optional minus sign and at most one point. Holds where
// it stops, the first 18 digits, how many digits there are and how many of them follow the point.
struct PlainDecimal
{
    const char *end = nullptr;
    uint64_t digits = 0;
    size_t count = 0;
    size_t decimals = 0;
    bool negative = false;
    bool point = false;
};

// Reads a plain decimal from `p` on, byte by byte.
inline PlainDecimal scanPlainDecimal(const char *p, const char *end)
{
    PlainDecimal decimal;
    decimal.negative = p < end && *p == '-';
    p += decimal.negative;
    const char *point = nullptr;
    for (; p < end; ++p)
    {
        const unsigned digit = unsigned(*p - '0');
        if (digit <= 9)
        {
            decimal.digits = ++decimal.count <= 18 ? decimal.digits * 10 + digit : decimal.digits;
        }
        else if (*p == '.' && !point)
        {
            point = p;
        }
        else
        {
            break;
        }
    }
    decimal.end = p;
    decimal.decimals = point ? size_t(p - point - 1) : 0;
    decimal.point = point != nullptr;
    return decimal;
}

// The value of 8 decimal digits, the first in the lowest byte: pairs, then fours, then all eight summed by
// products.
inline uint64_t eightDigitsValue(uint64_t chunk)
{
    chunk = ((chunk & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    chunk = ((chunk & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return ((chunk & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

// The value of the `count` (at most 16) decimal digits at `p`; 8 bytes from p on must be readable.
__attribute__((always_inline)) inline uint64_t digitsValue(const char *p, size_t count)
{
    uint64_t first;
    std::memcpy(&first, p, sizeof(first));
    // The digits move to the top bytes; the zeros shifted in below read as leading zeros.
    if (count <= 8)
    {
        return count ? eightDigitsValue(first << (8 * (8 - count))) : 0;
    }
    uint64_t last;
    std::memcpy(&last, p + count - 8, sizeof(last));
    return eightDigitsValue(first << (8 * (16 - count))) * 100000000 + eightDigitsValue(last);
}

// The bytes of `chunk` that are no digit: 0x80 in each, zero elsewhere. Each byte is set apart from the
// digits' range by its own subtraction, which cannot borrow from the next byte.
inline uint64_t nonDigitBytes(uint64_t chunk)
{
    const uint64_t tops = 0x8080808080808080;
    const uint64_t offsets = chunk ^ 0x3030303030303030;
    return (offsets | ((offsets | tops) - 0x0A0A0A0A0A0A0A0A)) & tops;
}

// Reads a word at `digits` (after its sign) of at most 8 bytes that is a plain decimal, by arithmetic on
// those 8 bytes; false for any other word. 9 bytes from `digits` on must be readable. Without
// `pointAllowed` (for integers) a point ends the word as any other byte does, and the word's end waits for
// no second look at it.
template<bool pointAllowed>
__attribute__((always_inline)) inline bool shortPlainDecimal(const char *digits, PlainDecimal &decimal)
{
    uint64_t chunk;
    std::memcpy(&chunk, digits, sizeof(chunk));
    const uint64_t others = nonDigitBytes(chunk);
    const unsigned first = others ? unsigned(__builtin_ctzll(others)) / 8 : 8;
    decimal.point = pointAllowed && first < 8 && digits[first] == '.';
    // The point's byte cleared, for the word's end.
    const uint64_t ends = decimal.point ? others & (others - 1) : others;
    const unsigned last = ends ? unsigned(__builtin_ctzll(ends)) / 8 : 8;
    if (!isBlank(digits[last]))
    {
        return false;
    }
    decimal.end = digits + last;
    decimal.count = last - decimal.point;
    decimal.decimals = decimal.point ? last - first - 1 : 0;
    if (decimal.point)
    {
        // The digits before the point move up a byte, over it, so that all lie one after another.
        const uint64_t before = (uint64_t(1) << (8 * first)) - 1;
        chunk = (chunk & before) << 8 | (chunk & ~before << 8);
    }
    decimal.digits = last ? eightDigitsValue(chunk << (8 * (8 - last))) : 0;
    return true;
}

// The text a quick decimal needs after its start: its 16 bytes looked at, and 8 more that a chunk of its
// digits may be read with.
constexpr size_t g_quickDecimalBytes = 32;

// Reads a word at `p` that is a plain decimal ending at a blank within 16 bytes (after a minus sign),
// without a loop over its bytes; its end is null for any other word, which scanPlainDecimal then reads.
// g_quickDecimalBytes from p on must be readable. `pointAllowed` as for shortPlainDecimal.
template<bool pointAllowed>
__attribute__((always_inline)) inline PlainDecimal quickPlainDecimal(const char *p)
{
    static const uint64_t powersOfTen[] = {1,
                                           10,
                                           100,
                                           1000,
                                           10000,
                                           100000,
                                           1000000,
                                           10000000,
                                           100000000,
                                           1000000000,
                                           10000000000,
                                           100000000000,
                                           1000000000000,
                                           10000000000000,
                                           100000000000000,
                                           1000000000000000};
    PlainDecimal decimal;
    decimal.negative = *p == '-';
    const char *digits = p + decimal.negative;
    if (shortPlainDecimal<pointAllowed>(digits, decimal))
    {
        return decimal;
    }
    const unsigned others = laneBits(ByteLanes(ByteLanes(lanesAt(digits) - '0') > 9)) | 1u << g_laneCount;
    const unsigned first = unsigned(__builtin_ctz(others));
    decimal.point = pointAllowed && first < g_laneCount && digits[first] == '.';
    const unsigned last = decimal.point ? unsigned(__builtin_ctz(others & ~((2u << first) - 1))) : first;
    if (last < g_laneCount && isBlank(digits[last]))
    {
        decimal.end = digits + last;
        decimal.count = last - decimal.point;
        decimal.decimals = decimal.point ? last - first - 1 : 0;
        decimal.digits = digitsValue(digits, first) * powersOfTen[decimal.decimals] +
                         digitsValue(digits + first + 1, decimal.decimals);
    }
    return decimal;
}

// A plain decimal of at most 15 digits ("-12.5", "0.037", "7") as a float: its digits and its power of ten
// are exact doubles, so their quotient is rounded once to double and once more to float; the double has
// more than twice the float's digits and two bits, so that the second rounding gives the float nearest to
// the decimal, as from_chars reads it. False for other decimals.
inline bool shortDecimalValue(const PlainDecimal &decimal, float &value)
{
    static const double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimal.count - 1 >= 15)
    {
        return false;
    }
    const float magnitude = float(double(int64_t(decimal.digits)) / powersOfTen[decimal.decimals]);
    // The sign set by its bit, with no branch to mispredict on values of either sign.
    uint32_t bits;
    std::memcpy(&bits, &magnitude, sizeof(bits));
    bits |= uint32_t(decimal.negative) << 31;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

// A plain decimal without point of 1 to 18 digits as an integer of `Scalar` type; false when it is not
// one or does not fit.
template<typename Scalar>
bool integerValue(const PlainDecimal &decimal, Scalar &value)
{
    // A count of 0 wraps round to fail the one test of 1 to 18.
    if (decimal.point || decimal.count - 1 >= 18)
    {
        return false;
    }
    const long long wide = decimal.negative ? -(long long)decimal.digits : (long long)decimal.digits;
    // INT takes what UINT holds too, as renderer files do for seeds, and UINT what INT holds, as the
    // renderer writes ids: the 32 bits are kept.
    const bool word = std::is_same_v<Scalar, int32_t> || std::is_same_v<Scalar, uint32_t>;
    const long long lowest = word ? -2147483648LL : 0;
    const long long highest = word ? 4294967295LL : (long long)std::numeric_limits<Scalar>::max();
    if (wide < lowest || wide > highest)
    {
        return false;
    }
    value = Scalar(uint32_t(wide));
    return true;
}

// The value of a plain decimal as a number of `Scalar` type, when it reads by the quick route.
template<typename Scalar>
bool plainValue(const PlainDecimal &decimal, Scalar &value)
{
    if constexpr (std::is_floating_point_v<Scalar>)
    {
        return shortDecimalValue(decimal, value);
    }
    else
    {
        return integerValue(decimal, value);
    }
}

// Parses one number of `Scalar` type from a word; false when it is not one or does not fit. Floats that
// are no short plain decimal are read by from_chars.
template<typename Scalar>
bool parseNumber(std::string_view word, Scalar &value)
{
    const char *end = word.data() + word.size();
    const PlainDecimal decimal = scanPlainDecimal(word.data(), end);
    if (decimal.end == end && plainValue(decimal, value))
    {
        return true;
    }
    if constexpr (std::is_floating_point_v<Scalar>)
    {
        const std::from_chars_result result = std::from_chars(word.data(), end, value);
        return result.ec == std::errc() && result.ptr == end;
    }
    else
    {
        return false;
    }
}

} // namespace SceneText
} // namespace AiInternal
