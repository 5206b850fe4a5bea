// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The scene text loader. It works in two steps: parsing reads the whole text into a list of node blocks,
// checking every value against the parameter it is for (built-in, or declared earlier in the block), and
// stops at the first error; only then does committing make the nodes, resolve references by name and set
// the values through the public setters. Parsing is parallel: one quick pass splits the text into blocks,
// which are parsed at once, and within a block a big numeric array is parsed in chunks, found by one quick
// pass over its values. One thread instead reads a regular file a chunk at a time and parses the blocks that
// end in each. The quick passes look at 16 bytes at a time, and plain decimals are read without a loop over
// their bytes.

#include "ai_msg.h"
#include "ai_node_entry.h"
#include "ai_nodes.h"
#include "ai_scene.h"
#include "ai_user_params.h"

#include "ArrayImpl.h"
#include "Parallel.h"
#include "SceneText.h"
#include "UniverseImpl.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace
{

using namespace AiInternal::SceneText;

// Numeric arrays of more scalars than this are parsed in parallel, in blocks of lines of about this size.
constexpr size_t g_parallelScalars = 65536;
constexpr size_t g_blockBytes = size_t(1) << 20;
// One thread reads a regular file in chunks of this size.
constexpr size_t g_chunkBytes = size_t(4) << 20;

// The first error of a text: where and what. Thrown by the parser, caught by AiSceneLoad.
struct SyntaxError
{
    size_t line;
    size_t column;
    std::string message;
};

std::string quotedForMessage(std::string_view text)
{
    std::string out;
    appendQuoted(out, text);
    return out;
}

// Which bytes are blanks, by value: one look-up per byte in the loops over numbers.
const std::array<bool, 256> g_blanks = []
{
    std::array<bool, 256> blanks{};
    for (const unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f'})
    {
        blanks[c] = true;
    }
    return blanks;
}();

bool isBlank(char c)
{
    return g_blanks[static_cast<unsigned char>(c)];
}

// The quick scans look at 16 bytes at a time, through the vector extensions of GCC and Clang, which give
// the machine's vector instructions; a lane of a mask is all ones where the test holds.
constexpr size_t g_laneCount = 16;
using ByteLanes = unsigned char __attribute__((vector_size(g_laneCount)));

ByteLanes lanesAt(const char *p)
{
    ByteLanes lanes;
    std::memcpy(&lanes, p, sizeof(lanes));
    return lanes;
}

ByteLanes blankLanes(ByteLanes bytes)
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

bool anyLane(ByteLanes mask)
{
    uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof(halves));
    return (halves[0] | halves[1]) != 0;
}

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
PlainDecimal scanPlainDecimal(const char *p, const char *end)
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

// The bits of a mask, lane i at bit i: the top bits of the bytes of each half gathered into its top byte
// by one product (each lands on a bit of its own, with no carries).
unsigned laneBits(ByteLanes mask)
{
    uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof(halves));
    const uint64_t tops = 0x8080808080808080;
    const uint64_t gather = 0x0002040810204081;
    return unsigned(((halves[0] & tops) * gather) >> 56) | unsigned(((halves[1] & tops) * gather) >> 56) << 8;
}

// The value of 8 decimal digits, the first in the lowest byte: pairs, then fours, then all eight summed by
// products.
uint64_t eightDigitsValue(uint64_t chunk)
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
uint64_t nonDigitBytes(uint64_t chunk)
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
bool shortDecimalValue(const PlainDecimal &decimal, float &value)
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
    // INT takes what UINT holds too, as renderer files do for seeds; the bits are kept.
    const long long lowest = std::is_same_v<Scalar, int32_t> ? -2147483648LL : 0;
    const long long highest =
        std::is_same_v<Scalar, int32_t> ? 4294967295LL : (long long)std::numeric_limits<Scalar>::max();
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

// A token: a bare word, or the unescaped text of a quoted one.
struct Token
{
    std::string_view bare;
    std::string text;
    bool quoted = false;
    size_t line = 0;
    size_t column = 0;

    std::string_view value() const { return quoted ? std::string_view(text) : bare; }
    bool is(std::string_view word) const { return !quoted && bare == word; }
    std::string shown() const { return quotedForMessage(value()); }
};

// A position in the text, with its line; cheap to copy, so that the parser can look ahead.
class Cursor
{
public:
    /// A cursor at `begin`, which is on line `line`, starting at `lineStart`.
    Cursor(const char *begin, const char *end, size_t line, const char *lineStart)
        : m_p(begin), m_end(end), m_lineStart(lineStart), m_line(line)
    {
    }

    size_t line() const { return m_line; }
    size_t column() const { return size_t(m_p - m_lineStart) + 1; }
    const char *position() const { return m_p; }
    size_t remaining() const { return size_t(m_end - m_p); }

    [[noreturn]] void fail(const std::string &message) const { throw SyntaxError{m_line, column(), message}; }

    /// Skips blanks, line ends and comments; false at the end of the text.
    bool skipToToken()
    {
        while (m_p < m_end)
        {
            const char c = *m_p;
            if (c == '\n')
            {
                newLine(++m_p);
            }
            else if (isBlank(c))
            {
                ++m_p;
            }
            else if (c == '#')
            {
                skipComment();
            }
            else
            {
                return true;
            }
        }
        return false;
    }

    /// Skips blanks and a comment up to the line end; whether a token follows on this line.
    bool tokenOnThisLine()
    {
        while (m_p < m_end && *m_p != '\n' && isBlank(*m_p))
        {
            ++m_p;
        }
        if (m_p < m_end && *m_p == '#')
        {
            skipComment();
        }
        return m_p < m_end && *m_p != '\n';
    }

    /// The next token; an error at the end of the text, naming what was expected. A bare "}" always ends a
    /// block, as the parallel split of the text takes it, so it is an error too unless `mayEndBlock`.
    Token next(const char *expected, bool mayEndBlock = false)
    {
        if (!skipToToken())
        {
            fail(std::string("unexpected end of file, expected ") + expected);
        }
        Token token;
        token.line = m_line;
        token.column = column();
        if (*m_p == '"')
        {
            token.quoted = true;
            readQuoted(token.text);
        }
        else
        {
            token.bare = std::string_view(m_p, size_t(bareEnd() - m_p));
            if (token.bare == "}" && !mayEndBlock)
            {
                fail(std::string("unexpected \"}\"") + (*expected ? ", expected " : "") + expected);
            }
            m_p += token.bare.size();
        }
        return token;
    }

    /// The next bare word, for numbers; quoted text is given with its quotes, so that it fails to parse.
    std::string_view nextWord(const char *expected)
    {
        if (!skipToToken())
        {
            fail(std::string("unexpected end of file, expected ") + expected);
        }
        const char *start = m_p;
        m_p = bareEnd();
        return std::string_view(start, size_t(m_p - start));
    }

    /// Reads the next word when it is a number of `Scalar` type by the quick route of a plain decimal, in
    /// one pass over its bytes; false otherwise, at the word or at the end of the text.
    template<typename Scalar>
    bool nextPlainNumber(Scalar &value)
    {
        if (!skipToToken())
        {
            return false;
        }
        PlainDecimal decimal;
        if (remaining() >= g_quickDecimalBytes)
        {
            decimal = quickPlainDecimal<std::is_floating_point_v<Scalar>>(m_p);
        }
        if (!decimal.end)
        {
            decimal = scanPlainDecimal(m_p, m_end);
            if (decimal.end < m_end && !isBlank(*decimal.end))
            {
                return false;
            }
        }
        if (!plainValue(decimal, value))
        {
            return false;
        }
        m_p = decimal.end;
        return true;
    }

    /// Reads up to `count` numbers of `Scalar` type into `out` while they read by the quick route of a plain
    /// decimal, and returns how many it read. The position is kept in a local, which the compiler holds in a
    /// register; the blank that ends a number is passed over without a test, and the line ends passed are
    /// counted once at the end. Stops before a comment, before a word that does not read so, and where the
    /// text left is too short for the quick route, so that nextPlainNumber goes on from there.
    template<typename Scalar>
    size_t readPlainNumbers(Scalar *out, size_t count)
    {
        if (remaining() < g_quickDecimalBytes)
        {
            return 0;
        }
        const char *quickEnd = m_end - g_quickDecimalBytes;
        const char *p = m_p;
        size_t read = 0;
        for (; read < count; ++read)
        {
            // A quick decimal ends at a blank: the number before this one, at p, did.
            p += read != 0;
            while (isBlank(*p) && p < quickEnd)
            {
                ++p;
            }
            if (p >= quickEnd)
            {
                break;
            }
            const PlainDecimal decimal = quickPlainDecimal<std::is_floating_point_v<Scalar>>(p);
            if (!decimal.end || !plainValue(decimal, out[read]))
            {
                break;
            }
            p = decimal.end;
        }
        moveOver(p);
        return read;
    }

    const char *textEnd() const { return m_end; }

    /// The position after the first line end at least `bytes` after `from`, or the end of the text.
    const char *lineEndAfter(const char *from, size_t bytes) const
    {
        const char *p = std::find(bytes < size_t(m_end - from) ? from + bytes : m_end, m_end, '\n');
        return p < m_end ? p + 1 : m_end;
    }

    /// A cursor at `lineStart`, the start of line `line` of the same text.
    Cursor atLineStart(const char *lineStart, size_t line) const
    {
        Cursor cursor = *this;
        cursor.m_p = lineStart;
        cursor.m_lineStart = lineStart;
        cursor.m_line = line;
        return cursor;
    }

    /// Moves back to the start of a word just read by nextWord (on the same line).
    void backTo(std::string_view word) { m_p = word.data(); }

private:
    // Moves to `p`, after the position, counting the line ends passed.
    void moveOver(const char *p)
    {
        LaneCount lineEnds;
        const char *q = m_p;
        for (; size_t(p - q) >= g_laneCount; q += g_laneCount)
        {
            lineEnds.add(ByteLanes(lanesAt(q) == '\n'));
        }
        m_line += lineEnds.total() + size_t(std::count(q, p, '\n'));
        const char *lastLineEnd =
            std::find(std::make_reverse_iterator(p), std::make_reverse_iterator(m_p), '\n').base();
        m_lineStart = lastLineEnd > m_p ? lastLineEnd : m_lineStart;
        m_p = p;
    }

    void newLine(const char *start)
    {
        ++m_line;
        m_lineStart = start;
    }

    void skipComment()
    {
        while (m_p < m_end && *m_p != '\n')
        {
            ++m_p;
        }
    }

    const char *bareEnd() const
    {
        const char *p = m_p;
        while (p < m_end && !isBlank(*p))
        {
            ++p;
        }
        return p;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
        {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f')
        {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F')
        {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Reads a quoted text at the position, undoing its escapes; raw line ends are part of the text.
    // Unknown escapes are kept as they are.
    void readQuoted(std::string &text)
    {
        const Cursor start = *this;
        ++m_p;
        while (m_p < m_end && *m_p != '"')
        {
            const char c = *m_p++;
            if (c == '\n')
            {
                newLine(m_p);
            }
            if (c != '\\' || m_p == m_end)
            {
                text += c;
                continue;
            }
            const char e = *m_p++;
            switch (e)
            {
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case '"':
            case '\\':
                text += e;
                break;
            case 'x':
                if (m_end - m_p >= 2 && hexDigit(m_p[0]) >= 0 && hexDigit(m_p[1]) >= 0)
                {
                    text += char(hexDigit(m_p[0]) * 16 + hexDigit(m_p[1]));
                    m_p += 2;
                    break;
                }
                [[fallthrough]];
            default:
                text += '\\';
                --m_p;
            }
        }
        if (m_p == m_end)
        {
            start.fail("unterminated string");
        }
        ++m_p;
    }

    const char *m_p;
    const char *m_end;
    const char *m_lineStart;
    size_t m_line;
};

// A part of the text that holds whole blocks, with the line it starts on.
struct TextRange
{
    const char *begin;
    const char *end;
    size_t line;
    const char *lineStart;
};

// The end of a quoted text starting at `quote`, read as the cursor reads it (\\ and \" are escapes).
const char *quotedEnd(const char *quote, const char *end)
{
    const char *p = quote + 1;
    while (p < end && *p != '"')
    {
        p += *p == '\\' && p + 1 < end && (p[1] == '"' || p[1] == '\\') ? 2 : 1;
    }
    return p < end ? p + 1 : end;
}

// A '"', '#' or '}' byte of the text, for the block split, with the line ends before it in its slice.
struct Mark
{
    const char *at;
    size_t lines;
};

// A slice of the text, for the block split: its marks and how many line ends it has.
struct SplitSlice
{
    std::vector<Mark> marks;
    size_t lines = 0;
};

SplitSlice findMarks(const char *begin, const char *end)
{
    SplitSlice slice;
    const auto byBytes = [&slice](const char *from, const char *to)
    {
        for (const char *p = from; p < to; ++p)
        {
            const char c = *p;
            if (c == '"' || c == '#' || c == '}')
            {
                slice.marks.push_back({p, slice.lines});
            }
            slice.lines += c == '\n';
        }
    };
    LaneCount lines;
    const char *p = begin;
    for (; size_t(end - p) >= g_laneCount; p += g_laneCount)
    {
        const ByteLanes bytes = lanesAt(p);
        if (anyLane(ByteLanes(bytes == '"') | ByteLanes(bytes == '#') | ByteLanes(bytes == '}')))
        {
            slice.lines += lines.total();
            lines = LaneCount();
            byBytes(p, p + g_laneCount);
        }
        else
        {
            lines.add(ByteLanes(bytes == '\n'));
        }
    }
    slice.lines += lines.total();
    byBytes(p, end);
    return slice;
}

// Splits the text after every bare "}" token, reading quotes and comments as the cursor does, so that each
// part holds one block (or stray text) and parses alone exactly as it would within the whole text. Slices
// of the text are searched for quotes, comment signs and braces, and their line ends counted, in parallel;
// then those marks are read in order, so that the one pass over everything is quick and parallel. Each mark
// knows its line, so that no line ends are counted again. `begin` is on line `firstLine`, which starts at
// `lineBegin`.
std::vector<TextRange> blockRanges(const char *lineBegin, const char *begin, const char *end,
                                   size_t firstLine)
{
    const size_t size = size_t(end - begin);
    std::vector<SplitSlice> slices((size + g_blockBytes - 1) / g_blockBytes);
    AiInternal::parallelFor(slices.size(),
                            [&](size_t i)
                            {
                                const size_t first = i * g_blockBytes;
                                slices[i] =
                                    findMarks(begin + first, begin + std::min(size, first + g_blockBytes));
                            });
    std::vector<const char *> starts = {begin};
    std::vector<size_t> lines = {firstLine};
    const char *p = begin;  // the text before p is read
    size_t linesBefore = 0; // the line ends of the slices before slice i
    for (size_t i = 0; i < slices.size(); linesBefore += slices[i++].lines)
    {
        for (const Mark &mark : slices[i].marks)
        {
            const char *at = mark.at;
            if (at < p)
            {
                continue;
            }
            p = at + 1;
            if (at != begin && !isBlank(at[-1]))
            {
                continue;
            }
            if (*at == '"')
            {
                p = quotedEnd(at, end);
            }
            else if (*at == '#')
            {
                p = std::find(at, end, '\n');
            }
            else if (p == end || isBlank(*p))
            {
                starts.push_back(p);
                lines.push_back(firstLine + linesBefore + mark.lines);
            }
        }
    }
    std::vector<TextRange> ranges;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const char *lineStart = starts[i];
        while (lineStart > lineBegin && lineStart[-1] != '\n')
        {
            --lineStart;
        }
        ranges.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : end, lines[i], lineStart});
    }
    return ranges;
}

struct ArrayDestroyer
{
    void operator()(AtArray *array) const { AiArrayDestroy(array); }
};
using ArrayHandle = std::unique_ptr<AtArray, ArrayDestroyer>;

// What a parameter takes, as the setters see it.
struct Target
{
    uint8_t type = AI_TYPE_NONE;
    uint8_t elementType = AI_TYPE_NONE;
    const std::vector<AtString> *enumNames = nullptr;
    bool isName = false;
};

// One parameter line of a block, checked and ready to set.
struct ParsedParam
{
    enum Kind
    {
        Declare,
        Single,
        Array
    };
    Kind kind = Single;
    AtString name;
    size_t line = 0;
    uint8_t type = AI_TYPE_NONE;
    /// Declare: the declaration text.
    std::string declaration;
    /// Single: the value laid out as an array element (enum index, AtString), or the matrix.
    alignas(16) unsigned char scalar[16] = {};
    AtMatrix matrix{};
    /// Array: the array (NODE arrays are filled when references are resolved).
    ArrayHandle array;
    /// NODE values: the referenced names, empty for NULL.
    std::vector<std::optional<std::string>> nodeNames;
};

struct ParsedNode
{
    const AtNodeEntry *entry = nullptr;
    AtString name;
    /// The node this block updates (an options-kind node of that name), or null for a new node.
    AtNode *existing = nullptr;
    std::vector<ParsedParam> params;
};

// A user parameter declared earlier in a block.
struct Declared
{
    uint8_t type;
    uint8_t elementType;
};

std::string typeLabel(const Target &target)
{
    return target.type == AI_TYPE_ARRAY ? std::string("ARRAY ") + AiParamGetTypeName(target.elementType)
                                        : AiParamGetTypeName(target.type);
}

// Reads the next number of `Scalar` type into `value`; an error names the word when it is not one.
template<typename Scalar>
void readNumber(Cursor &cursor, Scalar &value, uint8_t type)
{
    if (cursor.nextPlainNumber(value))
    {
        return;
    }
    const std::string_view word = cursor.nextWord("a value");
    if (!parseNumber(word, value))
    {
        cursor.backTo(word);
        cursor.fail(std::string("invalid ") + AiParamGetTypeName(type) + " value " + quotedForMessage(word));
    }
}

// Reads `count` numbers of `Scalar` type into `out`: runs of plain decimals by the quick route, anything
// else a word at a time. An error names the first word that is not a number.
template<typename Scalar>
void readNumbers(Cursor &cursor, Scalar *out, size_t count, uint8_t type)
{
    for (size_t i = 0; i < count;)
    {
        i += cursor.readPlainNumbers(out + i, count - i);
        if (i < count)
        {
            readNumber(cursor, out[i++], type);
        }
    }
}

// The words and line ends of [begin, end), read as Cursor::nextWord reads them: a word starts at a byte
// that is no blank, at `begin` or after a blank, and a comment from a '#' where a word would start to the
// line end. Stretches without '#' are counted 16 bytes at a time.
void countWords(const char *begin, const char *end, size_t &words, size_t &lines)
{
    LaneCount wordLanes;
    LaneCount lineLanes;
    for (const char *p = begin; p < end;)
    {
        if (p > begin && size_t(end - p) >= g_laneCount)
        {
            const ByteLanes bytes = lanesAt(p);
            if (!anyLane(ByteLanes(bytes == '#')))
            {
                wordLanes.add(~blankLanes(bytes) & blankLanes(lanesAt(p - 1)));
                lineLanes.add(ByteLanes(bytes == '\n'));
                p += g_laneCount;
                continue;
            }
        }
        const char c = *p;
        if (isBlank(c) || (p > begin && !isBlank(p[-1])))
        {
            lines += c == '\n';
            ++p;
        }
        else if (c == '#')
        {
            p = std::find(p, end, '\n');
        }
        else
        {
            ++words;
            ++p;
        }
    }
    words += wordLanes.total();
    lines += lineLanes.total();
}

// The bytes to count words in next: a block per thread, or as many as the rest needs, `missing` words, at
// the bytes per word of the `counted` bytes before, so that an array takes a round or two.
size_t roundBytes(size_t counted, size_t words, size_t missing)
{
    const double least = double(AiInternal::threadCount() * g_blockBytes);
    const double estimate = words ? double(counted) / double(words) * double(missing) : 0.0;
    return size_t(std::min(std::max(least, estimate), 1e18));
}

// Reads `count` numbers in parallel: the text after the cursor is cut into blocks of whole lines, whose
// words and lines are counted at once, a round of blocks at a time, until they hold enough words; then the
// blocks are parsed at once, each into its place. Errors are those of reading the numbers in order.
template<typename Scalar>
void readNumbersInParallel(Cursor &cursor, Scalar *out, size_t count, uint8_t type)
{
    struct Block
    {
        const char *begin;
        const char *end;
        size_t words = 0;
        size_t lines = 0;
    };
    std::vector<Block> blocks;
    size_t words = 0;
    const char *next = cursor.position();
    while (words < count && next < cursor.textEnd())
    {
        const size_t first = blocks.size();
        const size_t bytes = roundBytes(size_t(next - cursor.position()), words, count - words);
        for (const char *roundEnd = next + std::min(bytes, size_t(cursor.textEnd() - next)); next < roundEnd;)
        {
            const char *end = cursor.lineEndAfter(next, g_blockBytes);
            blocks.push_back({next, end});
            next = end;
        }
        AiInternal::parallelFor(blocks.size() - first,
                                [&](size_t i)
                                {
                                    Block &block = blocks[first + i];
                                    countWords(block.begin, block.end, block.words, block.lines);
                                });
        for (size_t i = first; i < blocks.size(); ++i)
        {
            words += blocks[i].words;
        }
    }
    // The blocks that hold the words, each with its cursor and the place of its first word.
    std::vector<Cursor> starts = {cursor};
    std::vector<size_t> offsets = {0};
    while (offsets.back() + blocks[starts.size() - 1].words < count && starts.size() < blocks.size())
    {
        const Block &previous = blocks[starts.size() - 1];
        starts.push_back(cursor.atLineStart(previous.end, starts.back().line() + previous.lines));
        offsets.push_back(offsets.back() + previous.words);
    }
    std::vector<std::optional<SyntaxError>> errors(starts.size());
    AiInternal::parallelFor(starts.size(),
                            [&](size_t i)
                            {
                                const bool last = i + 1 == starts.size();
                                const size_t n = last ? count - offsets[i] : blocks[i].words;
                                try
                                {
                                    readNumbers(starts[i], out + offsets[i], n, type);
                                }
                                catch (const SyntaxError &error)
                                {
                                    errors[i] = error;
                                }
                            });
    for (const std::optional<SyntaxError> &error : errors)
    {
        if (error)
        {
            throw *error;
        }
    }
    cursor = starts.back();
}

template<typename Scalar>
void readScalars(Cursor &cursor, void *out, size_t count, uint8_t type)
{
    auto *values = static_cast<Scalar *>(out);
    if (count > g_parallelScalars && AiInternal::threadCount() > 1)
    {
        readNumbersInParallel(cursor, values, count, type);
    }
    else
    {
        readNumbers(cursor, values, count, type);
    }
}

// Reads `count` elements of a numeric `type` into `out`; false for types that are not numeric.
bool readNumericElements(Cursor &cursor, uint8_t type, void *out, size_t count)
{
    const size_t scalars = count * componentCount(type);
    return visitScalarType(type,
                           [&](auto scalar)
                           {
                               using Scalar = decltype(scalar);
                               readScalars<Scalar>(cursor, out, scalars,
                                                   std::is_same_v<Scalar, float> ? AI_TYPE_FLOAT : type);
                           });
}

class Parser
{
public:
    Parser(const TextRange &range, std::vector<std::string> &warnings, const std::string &file)
        : m_cursor(range.begin, range.end, range.line, range.lineStart), m_warnings(warnings), m_file(file)
    {
    }

    std::vector<ParsedNode> parse()
    {
        std::vector<ParsedNode> nodes;
        while (m_cursor.skipToToken())
        {
            const Token type = m_cursor.next("a node type", true);
            if (type.is("{") || type.is("}"))
            {
                failAt(type, "expected a node type, found " + type.shown());
            }
            const Token brace = m_cursor.next("\"{\"", true);
            if (!brace.is("{"))
            {
                failAt(brace,
                       "expected \"{\" after the node type " + type.shown() + ", found " + brace.shown());
            }
            const AtNodeEntry *entry = AiNodeEntryLookUp(AtString(std::string(type.value()).c_str()));
            if (!entry)
            {
                warn(type.line, "unknown node type " + type.shown() + ": skipped");
                skipBlock();
                continue;
            }
            nodes.push_back(parseBlock(entry));
        }
        return nodes;
    }

private:
    [[noreturn]] static void failAt(const Token &token, const std::string &message)
    {
        throw SyntaxError{token.line, token.column, message};
    }

    void warn(size_t line, const std::string &message)
    {
        m_warnings.push_back("AiSceneLoad: " + m_file + ":" + std::to_string(line) + ": " + message);
    }

    void skipBlock()
    {
        while (!m_cursor.next("\"}\"", true).is("}"))
        {
        }
    }

    ParsedNode parseBlock(const AtNodeEntry *entry)
    {
        ParsedNode node;
        node.entry = entry;
        std::unordered_map<AtString, Declared> declared;
        for (;;)
        {
            const Token name = m_cursor.next("a parameter or \"}\"", true);
            if (name.is("}"))
            {
                break;
            }
            if (name.is("declare"))
            {
                parseDeclaration(node, declared, name);
                continue;
            }
            const AtString param(std::string(name.value()).c_str());
            Target target;
            if (!findTarget(entry, declared, param, target))
            {
                warn(name.line, std::string("node type \"") + entry->name.c_str() + "\" has no parameter " +
                                    name.shown() + ": skipped");
                skipValue();
                continue;
            }
            ParsedParam parsed = parseValue(target, name);
            if (target.isName && parsed.kind == ParsedParam::Single)
            {
                std::memcpy(&node.name, parsed.scalar, sizeof(AtString));
            }
            else
            {
                node.params.push_back(std::move(parsed));
            }
        }
        node.existing = existingNode(node);
        if (node.existing)
        {
            checkExistingDeclarations(node);
        }
        return node;
    }

    // The options-kind node of that name and type that the block updates, if there is one.
    static AtNode *existingNode(const ParsedNode &node)
    {
        if (node.entry->type != AI_NODE_OPTIONS || node.name.empty())
        {
            return nullptr;
        }
        AtNode *existing = AiNodeLookUpByName(nullptr, node.name);
        return existing && existing->entry == node.entry ? existing : nullptr;
    }

    // Declarations that the updated node already has are dropped when they are the same, errors if not.
    void checkExistingDeclarations(ParsedNode &node)
    {
        auto &params = node.params;
        for (auto it = params.begin(); it != params.end();)
        {
            const AtUserParamEntry *user =
                it->kind == ParsedParam::Declare ? node.existing->findUserParam(it->name) : nullptr;
            if (!user)
            {
                ++it;
                continue;
            }
            if (declarationText(*user) != it->declaration)
            {
                throw SyntaxError{it->line, 1,
                                  std::string("\"") + it->name.c_str() + "\" is already declared on node \"" +
                                      node.name.c_str() + "\" as " + declarationText(*user)};
            }
            it = params.erase(it);
        }
    }

    static bool findTarget(const AtNodeEntry *entry, const std::unordered_map<AtString, Declared> &declared,
                           AtString param, Target &target)
    {
        auto it = entry->paramIndices.find(param);
        if (it != entry->paramIndices.end())
        {
            const AtParamEntry &paramEntry = *entry->params[size_t(it->second)];
            target.type = paramEntry.type;
            target.elementType = paramEntry.elementType();
            target.enumNames = &paramEntry.enumNames;
            target.isName = it->second == 0;
            return true;
        }
        auto user = declared.find(param);
        if (user != declared.end())
        {
            target.type = user->second.type;
            target.elementType = user->second.elementType;
            return true;
        }
        return false;
    }

    static std::string lower(std::string_view word)
    {
        std::string text(word);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    static std::string upper(std::string_view word)
    {
        std::string text(word);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        return text;
    }

    // "declare NAME CATEGORY [ARRAY ]TYPE", as AiNodeDeclare takes it.
    void parseDeclaration(ParsedNode &node, std::unordered_map<AtString, Declared> &declared,
                          const Token &keyword)
    {
        const Token name = m_cursor.next("a parameter name");
        std::vector<Token> words;
        while (m_cursor.tokenOnThisLine())
        {
            words.push_back(m_cursor.next("a declaration"));
        }
        static const char *const categories[] = {"constant", "uniform", "varying", "indexed"};
        const std::string category = words.empty() ? "" : lower(words[0].value());
        const auto found = std::find(std::begin(categories), std::end(categories), category);
        const uint8_t type = words.size() < 2 ? AI_TYPE_NONE : typeFromWord(upper(words.back().value()));
        const bool array = words.size() == 3;
        const bool valid =
            (words.size() == 2 || (array && upper(words[1].value()) == "ARRAY" && category == "constant")) &&
            found != std::end(categories) && isDeclarableType(type);
        std::string text;
        for (const Token &word : words)
        {
            text += (text.empty() ? "" : " ") + std::string(word.value());
        }
        if (!valid || name.value().empty())
        {
            failAt(keyword, "malformed declaration " + quotedForMessage(text) + " of " + name.shown());
        }
        const AtString param(std::string(name.value()).c_str());
        const bool constant = category == "constant" && !array;
        const Declared declaration = constant ? Declared{type, AI_TYPE_NONE} : Declared{AI_TYPE_ARRAY, type};
        declare(node, declared, name, param, declaration);
        if (category == "indexed")
        {
            const std::string index = std::string(name.value()) + "idxs";
            declare(node, declared, name, AtString(index.c_str()), {AI_TYPE_ARRAY, AI_TYPE_UINT});
        }
        ParsedParam parsed;
        parsed.kind = ParsedParam::Declare;
        parsed.name = param;
        parsed.line = keyword.line;
        parsed.declaration = lower(category) + (array ? " ARRAY " : " ") + AiParamGetTypeName(type);
        node.params.push_back(std::move(parsed));
    }

    static bool isDeclarableType(uint8_t type)
    {
        return type != AI_TYPE_NONE && type != AI_TYPE_ARRAY && type != AI_TYPE_ENUM &&
               type != AI_TYPE_CLOSURE && type != AI_TYPE_USHORT && type != AI_TYPE_HALF &&
               AiParamGetTypeSize(type) > 0;
    }

    static void declare(const ParsedNode &node, std::unordered_map<AtString, Declared> &declared,
                        const Token &at, AtString param, Declared declaration)
    {
        if (node.entry->paramIndices.count(param))
        {
            failAt(at, std::string("\"") + param.c_str() + "\" is a built-in parameter of node type \"" +
                           node.entry->name.c_str() + "\"");
        }
        if (!declared.emplace(param, declaration).second)
        {
            failAt(at, std::string("\"") + param.c_str() + "\" is already declared");
        }
    }

    void expectLineEnd(const Token &param)
    {
        if (m_cursor.tokenOnThisLine())
        {
            const Token extra = m_cursor.next("", true);
            failAt(extra, "unexpected " + extra.shown() + " after the value of " + param.shown());
        }
    }

    // A header "COUNT KEYS TYPE" or "COUNT KEYS b85TYPE" on the rest of the line: reads it when there is one.
    bool readHeader(uint32_t &count, uint32_t &keys, uint8_t &type, bool &b85, Token &typeToken)
    {
        Cursor start = m_cursor;
        Token words[3];
        for (Token &word : words)
        {
            if (!m_cursor.tokenOnThisLine())
            {
                m_cursor = start;
                return false;
            }
            word = m_cursor.next("", true);
        }
        std::string_view typeWord = words[2].bare;
        b85 = typeWord.substr(0, 3) == "b85";
        type = words[2].quoted ? AI_TYPE_NONE : typeFromWord(b85 ? typeWord.substr(3) : typeWord);
        if (words[0].quoted || words[1].quoted || type == AI_TYPE_NONE ||
            !parseNumber(words[0].bare, count) || !parseNumber(words[1].bare, keys))
        {
            m_cursor = start;
            return false;
        }
        typeToken = words[2];
        return true;
    }

    // Skips the value of a parameter this layer does not know: a header and its values, or the rest of the
    // line and the lines of numbers after it (a matrix without header).
    void skipValue()
    {
        uint32_t count = 0;
        uint32_t keys = 0;
        uint8_t type = AI_TYPE_NONE;
        bool b85 = false;
        Token typeToken;
        if (readHeader(count, keys, type, b85, typeToken))
        {
            const size_t total = size_t(count) * keys;
            const size_t tokens = total == 0 ? 0 : b85 ? 1 : total * componentCount(type);
            for (size_t i = 0; i < tokens; ++i)
            {
                m_cursor.next("a value");
            }
            return;
        }
        for (;;)
        {
            while (m_cursor.tokenOnThisLine())
            {
                m_cursor.next("");
            }
            Cursor next = m_cursor;
            if (!next.skipToToken())
            {
                return;
            }
            const char first = *next.position();
            if (!std::strchr("0123456789+-.", first))
            {
                return;
            }
            m_cursor = next;
        }
    }

    ParsedParam parseValue(const Target &target, const Token &name)
    {
        ParsedParam parsed;
        parsed.name = AtString(std::string(name.value()).c_str());
        parsed.line = name.line;
        uint32_t count = 0;
        uint32_t keys = 0;
        uint8_t type = AI_TYPE_NONE;
        bool b85 = false;
        Token typeToken;
        if (readHeader(count, keys, type, b85, typeToken))
        {
            checkArrayFits(target, name, typeToken, count, keys, type);
            parsed.kind = ParsedParam::Array;
            parsed.type = type;
            readArray(parsed, count, keys, b85, typeToken);
            checkNonNegative(parsed, target, name);
        }
        else if (target.type == AI_TYPE_ARRAY)
        {
            parsed.kind = ParsedParam::Array;
            parsed.type = target.elementType;
            readArrayOnOneLine(parsed, target, name);
        }
        else
        {
            parsed.type = target.type;
            readSingle(parsed, target, name);
        }
        expectLineEnd(name);
        return parsed;
    }

    static void checkArrayFits(const Target &target, const Token &name, const Token &at, uint32_t count,
                               uint32_t keys, uint8_t type)
    {
        bool fits = AiInternal::isArrayType(type) && type != AI_TYPE_NONE && keys >= 1 && keys <= 255;
        if (target.type == AI_TYPE_ARRAY)
        {
            fits = fits && target.elementType != AI_TYPE_NONE &&
                   AiInternal::compatibleElementTypes(target.elementType, type);
        }
        else
        {
            fits = fits && !target.isName && target.type != AI_TYPE_ENUM && count == 1 &&
                   AiInternal::compatibleElementTypes(target.type, type);
        }
        if (!fits)
        {
            failAt(at, "parameter " + name.shown() + " of type " + typeLabel(target) +
                           " cannot take an array of " + std::to_string(count) + " " +
                           AiParamGetTypeName(type) + " elements and " + std::to_string(keys) + " keys");
        }
    }

    // INT values for a UINT parameter may not be negative. Checked here, in the parallel parse, as an error
    // that loads nothing; the array then tells the setter that it need not look again.
    static void checkNonNegative(ParsedParam &parsed, const Target &target, const Token &name)
    {
        const uint8_t declared = target.type == AI_TYPE_ARRAY ? target.elementType : target.type;
        if (declared != AI_TYPE_UINT || parsed.type != AI_TYPE_INT)
        {
            return;
        }
        AtArray &array = *parsed.array;
        const size_t i = AiInternal::firstNegative(array);
        if (i < array.totalElements())
        {
            int value;
            std::memcpy(&value, array.element(i), sizeof(value));
            failAt(name, "parameter " + name.shown() + " of type " + typeLabel(target) +
                             " cannot take the negative value " + std::to_string(value) + " (element " +
                             std::to_string(i) + ")");
        }
        array.nonNegative = true;
    }

    // An array of zeros, or left uninitialised for readElements, which writes every element.
    static ArrayHandle allocate(const Token &at, uint32_t count, uint32_t keys, uint8_t type, bool zeroed)
    {
        ArrayHandle array(
            zeroed ? AiArrayAllocate(count, uint8_t(keys), type)
                   : AiInternal::allocateUninitialised("AiArrayAllocate", count, uint8_t(keys), type));
        if (!array)
        {
            failAt(at, "cannot make an array of " + std::to_string(count) + " " + AiParamGetTypeName(type) +
                           " elements and " + std::to_string(keys) + " keys");
        }
        return array;
    }

    void readArray(ParsedParam &parsed, uint32_t count, uint32_t keys, bool b85, const Token &typeToken)
    {
        const size_t total = size_t(count) * keys;
        if (b85)
        {
            readB85(parsed, total, count, keys, typeToken);
            return;
        }
        // Every value takes at least one character and a blank: a count the rest of the text cannot hold
        // is refused before anything is allocated.
        if (total * componentCount(parsed.type) > m_cursor.remaining() / 2 + 1)
        {
            failAt(typeToken, "the file ends before the " + std::to_string(total) + " elements of the array");
        }
        parsed.array = allocate(typeToken, count, keys, parsed.type, false);
        readElements(parsed, total);
    }

    void readB85(ParsedParam &parsed, size_t total, uint32_t count, uint32_t keys, const Token &typeToken)
    {
        if (!hasB85Form(parsed.type))
        {
            failAt(typeToken,
                   std::string("arrays of ") + AiParamGetTypeName(parsed.type) + " have no b85 form");
        }
        const Cursor before = m_cursor;
        const std::string_view text = m_cursor.nextWord("b85 text");
        std::string error;
        size_t offset = 0;
        // Checked before the array is made: runs let a short text claim any number of elements.
        if (!decodeB85(text, parsed.type, nullptr, total, error, offset))
        {
            Cursor at = before;
            at.skipToToken();
            throw SyntaxError{at.line(), at.column() + offset, error};
        }
        parsed.array = allocate(typeToken, count, keys, parsed.type, true);
        decodeB85(text, parsed.type, AiArrayMap(parsed.array.get()), total, error, offset);
    }

    // Reads `total` elements into the parsed array, whose type is set and whose elements are not.
    void readElements(ParsedParam &parsed, size_t total)
    {
        AtArray *array = parsed.array.get();
        auto *elements = static_cast<unsigned char *>(AiArrayMap(array));
        if (total == 0 || readNumericElements(m_cursor, parsed.type, elements, total))
        {
            return;
        }
        // NODE elements are set when references are resolved, and POINTER ones stay null.
        std::memset(elements, 0, total * array->elementSize());
        for (size_t i = 0; i < total; ++i)
        {
            readOther(parsed, parsed.type, elements + i * array->elementSize(), nullptr);
        }
    }

    // A value of a non-numeric type: BOOL, STRING, NODE, POINTER or ENUM.
    void readOther(ParsedParam &parsed, uint8_t type, void *out, const Target *target)
    {
        const Token token = m_cursor.next("a value");
        const std::string_view word = token.value();
        switch (type)
        {
        case AI_TYPE_BOOLEAN:
        {
            const bool on = token.is("on") || token.is("true") || token.is("1");
            if (!on && !token.is("off") && !token.is("false") && !token.is("0"))
            {
                failAt(token, "invalid BOOL value " + token.shown());
            }
            *static_cast<unsigned char *>(out) = on;
            return;
        }
        case AI_TYPE_STRING:
        {
            const AtString text(std::string(word).c_str());
            std::memcpy(out, &text, sizeof(text));
            return;
        }
        case AI_TYPE_NODE:
            parsed.nodeNames.push_back(token.is("NULL") ? std::nullopt : std::optional<std::string>(word));
            return;
        case AI_TYPE_POINTER:
            if (!token.is("NULL"))
            {
                failAt(token, "invalid POINTER value " + token.shown() + " (only NULL can be read)");
            }
            return;
        case AI_TYPE_ENUM:
            return readEnum(parsed, token, *target);
        default:
            failAt(token, std::string("parameters of type ") + AiParamGetTypeName(type) + " cannot be read");
        }
    }

    void readEnum(ParsedParam &parsed, const Token &token, const Target &target)
    {
        const std::vector<AtString> &names = *target.enumNames;
        int index = -1;
        if (!token.quoted && parseNumber(token.bare, index))
        {
            if (index < 0 || size_t(index) >= names.size())
            {
                failAt(token, "enum value " + token.shown() + " out of range (" +
                                  std::to_string(names.size()) + " values)");
            }
        }
        else
        {
            const AtString name(std::string(token.value()).c_str());
            const auto found = std::find(names.begin(), names.end(), name);
            if (found == names.end())
            {
                failAt(token, "the enum has no value " + token.shown());
            }
            index = int(found - names.begin());
        }
        std::memcpy(parsed.scalar, &index, sizeof(index));
    }

    // A value without header for an array parameter: the elements on the rest of the line (a MATRIX
    // alone may follow on the next lines).
    void readArrayOnOneLine(ParsedParam &parsed, const Target &target, const Token &name)
    {
        const uint8_t type = target.elementType;
        if (type == AI_TYPE_NONE)
        {
            failAt(name, "parameter " + name.shown() + " of type ARRAY NONE takes an array with a header");
        }
        size_t tokens = 0;
        Cursor start = m_cursor;
        while (m_cursor.tokenOnThisLine())
        {
            m_cursor.next("", true);
            ++tokens;
        }
        m_cursor = start;
        const size_t components = componentCount(type);
        if (tokens == 0 && type != AI_TYPE_MATRIX)
        {
            failAt(name, "missing value of " + name.shown());
        }
        if (tokens % components != 0)
        {
            failAt(name, "the values of " + name.shown() + " are not a whole number of " +
                             AiParamGetTypeName(type) + " elements");
        }
        const uint32_t count = tokens ? uint32_t(tokens / components) : 1;
        parsed.array = allocate(name, count, 1, type, false);
        readElements(parsed, count);
    }

    void readSingle(ParsedParam &parsed, const Target &target, const Token &name)
    {
        const uint8_t type = target.type;
        if (type == AI_TYPE_USHORT || type == AI_TYPE_HALF || type == AI_TYPE_CLOSURE ||
            (type != AI_TYPE_MATRIX && AiInternal::scalarSize(type) > sizeof(parsed.scalar)))
        {
            failAt(name,
                   "parameter " + name.shown() + " of type " + typeLabel(target) + " takes no single value");
        }
        if (type == AI_TYPE_MATRIX)
        {
            readNumericElements(m_cursor, type, &parsed.matrix, 1);
        }
        else if (type == AI_TYPE_ENUM || !readNumericElements(m_cursor, type, parsed.scalar, 1))
        {
            readOther(parsed, type, parsed.scalar, &target);
        }
    }

    Cursor m_cursor;
    std::vector<std::string> &m_warnings;
    const std::string &m_file;
};

// Makes the parsed nodes, resolves references and sets every value.
class Committer
{
public:
    Committer(std::vector<ParsedNode> &nodes, std::vector<std::string> &warnings, const std::string &file)
        : m_nodes(nodes), m_warnings(warnings), m_file(file)
    {
    }

    void commit()
    {
        std::vector<AtNode *> made;
        for (const ParsedNode &parsed : m_nodes)
        {
            AtNode *node =
                parsed.existing ? parsed.existing : AiNode(nullptr, parsed.entry->name, parsed.name);
            made.push_back(node);
            if (!parsed.name.empty())
            {
                m_byName.emplace(parsed.name.c_str(), node);
            }
        }
        for (size_t i = 0; i < m_nodes.size(); ++i)
        {
            for (ParsedParam &param : m_nodes[i].params)
            {
                set(made[i], param);
            }
        }
    }

private:
    // The node a name refers to: of the file first, then of the universe; null with a warning if none.
    AtNode *resolve(const std::optional<std::string> &name, const ParsedParam &param)
    {
        if (!name)
        {
            return nullptr;
        }
        auto it = m_byName.find(*name);
        if (it != m_byName.end())
        {
            return it->second;
        }
        if (AtNode *node = AiNodeLookUpByName(nullptr, AtString(name->c_str())))
        {
            return node;
        }
        m_warnings.push_back("AiSceneLoad: " + m_file + ":" + std::to_string(param.line) +
                             ": no node named " + quotedForMessage(*name) + " for parameter \"" +
                             param.name.c_str() + "\": NULL instead");
        return nullptr;
    }

    void set(AtNode *node, ParsedParam &param)
    {
        switch (param.kind)
        {
        case ParsedParam::Declare:
            AiNodeDeclare(node, param.name, param.declaration.c_str());
            return;
        case ParsedParam::Array:
            if (param.type == AI_TYPE_NODE)
            {
                for (size_t i = 0; i < param.nodeNames.size(); ++i)
                {
                    AiArraySetPtr(param.array.get(), uint32_t(i), resolve(param.nodeNames[i], param));
                }
            }
            AiNodeSetArray(node, param.name, param.array.release());
            return;
        case ParsedParam::Single:
            setSingle(node, param);
        }
    }

    template<typename T>
    static T scalar(const ParsedParam &param)
    {
        T value;
        std::memcpy(&value, param.scalar, sizeof(T));
        return value;
    }

    void setSingle(AtNode *node, const ParsedParam &param)
    {
        const AtString name = param.name;
        switch (param.type)
        {
        case AI_TYPE_BYTE:
            return AiNodeSetByte(node, name, scalar<uint8_t>(param));
        case AI_TYPE_INT:
        case AI_TYPE_ENUM:
            return AiNodeSetInt(node, name, scalar<int>(param));
        case AI_TYPE_UINT:
            return AiNodeSetUInt(node, name, scalar<unsigned>(param));
        case AI_TYPE_BOOLEAN:
            return AiNodeSetBool(node, name, scalar<unsigned char>(param) != 0);
        case AI_TYPE_FLOAT:
            return AiNodeSetFlt(node, name, scalar<float>(param));
        case AI_TYPE_RGB:
        {
            const AtRGB v = scalar<AtRGB>(param);
            return AiNodeSetRGB(node, name, v.r, v.g, v.b);
        }
        case AI_TYPE_RGBA:
        {
            const AtRGBA v = scalar<AtRGBA>(param);
            return AiNodeSetRGBA(node, name, v.r, v.g, v.b, v.a);
        }
        case AI_TYPE_VECTOR:
        {
            const AtVector v = scalar<AtVector>(param);
            return AiNodeSetVec(node, name, v.x, v.y, v.z);
        }
        case AI_TYPE_VECTOR2:
        {
            const AtVector2 v = scalar<AtVector2>(param);
            return AiNodeSetVec2(node, name, v.x, v.y);
        }
        case AI_TYPE_MATRIX:
            return AiNodeSetMatrix(node, name, param.matrix);
        case AI_TYPE_STRING:
            return AiNodeSetStr(node, name, scalar<AtString>(param));
        case AI_TYPE_POINTER:
            return AiNodeSetPtr(node, name, nullptr);
        case AI_TYPE_NODE:
            return AiNodeSetPtr(node, name, resolve(param.nodeNames.front(), param));
        default:
            return;
        }
    }

    std::vector<ParsedNode> &m_nodes;
    std::vector<std::string> &m_warnings;
    const std::string &m_file;
    std::unordered_map<std::string, AtNode *> m_byName;
};

// Appends what is left of the stream to `text`, read straight into the string's growing tail; false on a
// read error.
bool readStream(std::FILE *file, std::string &text)
{
    for (size_t size = text.size();;)
    {
        text.resize(std::max<size_t>(size * 2, size_t(1) << 16));
        size += std::fread(text.data() + size, 1, text.size() - size, file);
        if (size < text.size())
        {
            text.resize(size);
            return !std::ferror(file);
        }
    }
}

// Reads all of [offset, offset + size) of `fd` into `out`; false on an error or when the file ends first.
bool readAll(int fd, char *out, size_t size, size_t offset)
{
    while (size > 0)
    {
        const ssize_t n = ::pread(fd, out, size, off_t(offset));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        out += n;
        offset += size_t(n);
        size -= size_t(n);
    }
    return true;
}

// Memory of its own for the text of a file, in whole huge pages, unmapped when it goes. Text is read into
// memory rather than mapped: a file cut short by another process while it was mapped would end the process
// with SIGBUS, and one cut short while it is read is an error.
class TextBuffer
{
public:
    /// At least `bytes` of memory; data() is null when they cannot be had.
    explicit TextBuffer(size_t bytes)
        : m_capacity((bytes + g_hugePageBytes - 1) / g_hugePageBytes * g_hugePageBytes)
    {
        void *data = ::mmap(nullptr, m_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_data = data == MAP_FAILED ? nullptr : static_cast<char *>(data);
    }
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    TextBuffer &operator=(TextBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~TextBuffer()
    {
        if (m_data)
        {
            ::munmap(m_data, m_capacity);
        }
    }

    char *data() const { return m_data; }

    /// Tells the kernel how the first `bytes` are to be used: a hint, which it may not take.
    void advise(size_t bytes, int advice) const { ::madvise(m_data, bytes, advice); }

private:
    static constexpr size_t g_hugePageBytes = size_t(2) << 20;

    char *m_data = nullptr;
    size_t m_capacity;
};

// Reads the `size` bytes of a regular file into `buffer` in slices on all threads; false when they cannot
// be read. Threads filling the buffer at once contend on its page faults, which huge pages make few (where
// they are not to be had, the buffer takes ordinary pages).
bool readInSlices(int fd, size_t size, const TextBuffer &buffer)
{
    constexpr size_t sliceBytes = size_t(8) << 20;
    buffer.advise(size, MADV_HUGEPAGE);
    std::atomic<bool> complete{true};
    AiInternal::parallelFor((size + sliceBytes - 1) / sliceBytes,
                            [&](size_t slice)
                            {
                                const size_t begin = slice * sliceBytes;
                                const size_t bytes = std::min(sliceBytes, size - begin);
                                if (!readAll(fd, buffer.data() + begin, bytes, begin))
                                {
                                    complete = false;
                                }
                            });
    return complete;
}

// Parses the text, its blocks in parallel when there are threads for it; the first error of the text is
// thrown.
std::vector<ParsedNode> parseText(std::string_view text, std::vector<std::string> &warnings,
                                  const std::string &file)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    const std::vector<TextRange> ranges = AiInternal::threadCount() > 1
                                              ? blockRanges(begin, begin, end, 1)
                                              : std::vector<TextRange>{{begin, end, 1, begin}};
    std::vector<std::vector<ParsedNode>> nodes(ranges.size());
    std::vector<std::vector<std::string>> rangeWarnings(ranges.size());
    std::vector<std::optional<SyntaxError>> errors(ranges.size());
    AiInternal::parallelFor(ranges.size(),
                            [&](size_t i)
                            {
                                try
                                {
                                    nodes[i] = Parser(ranges[i], rangeWarnings[i], file).parse();
                                }
                                catch (const SyntaxError &error)
                                {
                                    errors[i] = error;
                                }
                            });
    std::vector<ParsedNode> all;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        if (errors[i])
        {
            throw *errors[i];
        }
        std::move(nodes[i].begin(), nodes[i].end(), std::back_inserter(all));
        std::move(rangeWarnings[i].begin(), rangeWarnings[i].end(), std::back_inserter(warnings));
    }
    return all;
}

// Parses a regular file of `size` bytes on one thread, a chunk at a time through one buffer: the blocks
// that end in a chunk are parsed, and the rest of it moves to the buffer's start before the next chunk is
// read after it. The buffer stays in the cache and takes its pages once, where reading the whole file first
// made and cleared a new page for every 4 KB of it, about a quarter of a one-thread load of a 47 MB file.
// The buffer grows to the rest of the file for a block that does not end in it, and by its size when what is
// kept fills more than half of it, so that no byte is split more than a few times. A chunk is split
// before its last block as for threads, after line ends only, so that the end of a chunk does not cut a "}"
// from a word that goes on; the text before is parsed in one piece, as a file of one chunk is. Null when
// the file cannot be read; the first error of the text is thrown.
std::optional<std::vector<ParsedNode>> parseInChunks(int fd, size_t size, std::vector<std::string> &warnings,
                                                     const std::string &file)
{
    size_t capacity = std::min(size, g_chunkBytes);
    TextBuffer buffer(capacity);
    std::vector<ParsedNode> nodes;
    size_t offset = 0;    // the bytes of the file read
    size_t kept = 0;      // the bytes at the buffer's start kept from the chunk before
    size_t keptBlock = 0; // where in them the block that goes on starts, after the start of its line
    size_t line = 1;      // the line the kept bytes start on
    for (bool grown = true;; grown = false)
    {
        if (kept > capacity / 2)
        {
            capacity = kept + std::min(size - offset, kept == capacity ? size : capacity);
            TextBuffer bigger(capacity);
            if (bigger.data())
            {
                std::memcpy(bigger.data(), buffer.data(), kept);
            }
            buffer = std::move(bigger);
            grown = true;
        }
        if (!buffer.data())
        {
            return std::nullopt;
        }
        // The pages made at once rather than one fault at a time as they are read into (a fifth of the load
        // of a file of one block of 420 MB). A hint, which kernels before 5.14 do not take.
        if (grown)
        {
            buffer.advise(capacity, MADV_POPULATE_WRITE);
        }
        const size_t bytes = std::min(capacity - kept, size - offset);
        if (!readAll(fd, buffer.data() + kept, bytes, offset))
        {
            return std::nullopt;
        }
        offset += bytes;
        const char *begin = buffer.data();
        const char *end = begin + kept + bytes;
        const bool last = offset == size;
        TextRange complete = {begin + keptBlock, end, line, begin};
        if (!last)
        {
            // The last block may go on in the text not yet read: the text before it is parsed, and it is
            // kept.
            const char *splitEnd =
                std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(complete.begin), '\n')
                    .base();
            const TextRange rest = blockRanges(begin, complete.begin, splitEnd, line).back();
            complete.end = rest.begin;
            line = rest.line;
            keptBlock = size_t(rest.begin - rest.lineStart);
            kept = size_t(end - rest.lineStart);
        }
        if (complete.begin < complete.end)
        {
            std::vector<ParsedNode> parsed = Parser(complete, warnings, file).parse();
            std::move(parsed.begin(), parsed.end(), std::back_inserter(nodes));
        }
        if (last)
        {
            return nodes;
        }
        std::memmove(buffer.data(), end - kept, kept);
    }
}

// Reads and parses the file, or standard input for "-". Null when it cannot be read; the first error of
// the text is thrown.
std::optional<std::vector<ParsedNode>> loadNodes(const char *filename, std::vector<std::string> &warnings,
                                                 const std::string &file)
{
    if (std::strcmp(filename, "-") == 0)
    {
        std::string text;
        return readStream(stdin, text) ? std::optional(parseText(text, warnings, file)) : std::nullopt;
    }
    const int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return std::nullopt;
    }
    struct Closer
    {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
            {
                ::close(fd);
            }
        }
    } closer{fd};
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
    {
        return std::nullopt;
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0)
    {
        const size_t size = size_t(status.st_size);
        if (AiInternal::threadCount() == 1)
        {
            return parseInChunks(fd, size, warnings, file);
        }
        const TextBuffer buffer(size);
        return buffer.data() && readInSlices(fd, size, buffer)
                   ? std::optional(parseText(std::string_view(buffer.data(), size), warnings, file))
                   : std::nullopt;
    }
    // Files that are not regular are read as a stream.
    std::string text;
    std::FILE *stream = ::fdopen(fd, "rb");
    if (!stream)
    {
        return std::nullopt;
    }
    closer.fd = -1; // the stream closes it
    const bool read = readStream(stream, text);
    std::fclose(stream);
    return read ? std::optional(parseText(text, warnings, file)) : std::nullopt;
}

} // namespace

bool AiSceneLoad(AtUniverse *universeArg, const char *filename, const AtParamValueMap *)
{
    if (!AiInternal::universeFor("AiSceneLoad", universeArg))
    {
        return false;
    }
    if (!filename)
    {
        AiMsgError("AiSceneLoad: null file name");
        return false;
    }
    const std::string file = std::strcmp(filename, "-") == 0 ? "(standard input)" : filename;
    std::vector<std::string> warnings;
    std::optional<std::vector<ParsedNode>> nodes;
    try
    {
        nodes = loadNodes(filename, warnings, file);
    }
    catch (const SyntaxError &error)
    {
        AiMsgError("AiSceneLoad: %s:%zu:%zu: %s", file.c_str(), error.line, error.column,
                   error.message.c_str());
        return false;
    }
    if (!nodes)
    {
        AiMsgError("AiSceneLoad: cannot read \"%s\"", filename);
        return false;
    }
    Committer(*nodes, warnings, file).commit();
    for (const std::string &warning : warnings)
    {
        AiMsgWarning("%s", warning.c_str());
    }
    return true;
}
