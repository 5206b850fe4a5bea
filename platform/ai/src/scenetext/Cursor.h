// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The loader's cursor: a position in the text with its line and column, reading tokens (bare words and
// quoted strings), comments and runs of plain decimals; and the syntax error it throws, which names the
// place.

#include "Decimals.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace AiInternal
{
namespace SceneText
{

// The first error of a text: where and what. Thrown by the parser, caught by AiSceneLoad.
struct SyntaxError
{
    size_t line;
    size_t column;
    std::string message;
};

/// `text` quoted and escaped, for a message.
std::string quotedForMessage(std::string_view text);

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

    // An error at `p`, on the current line.
    [[noreturn]] void failAt(const char *p, const std::string &message) const
    {
        throw SyntaxError{m_line, size_t(p - m_lineStart) + 1, message};
    }

    // The text holds no zero byte anywhere (AtString could not hold one, and a word would be cut short).
    [[noreturn]] void failAtZero(const char *p) const { failAt(p, "unexpected zero byte"); }

    void skipComment()
    {
        for (; m_p < m_end && *m_p != '\n'; ++m_p)
        {
            if (*m_p == '\0')
            {
                failAtZero(m_p);
            }
        }
    }

    const char *bareEnd() const
    {
        const char *p = m_p;
        for (; p < m_end && !isBlank(*p); ++p)
        {
            if (*p == '\0')
            {
                failAtZero(p);
            }
        }
        return p;
    }

    // Reads a quoted text at the position, undoing its escapes; raw line ends are part of the text.
    // Unknown escapes are kept as they are.
    void readQuoted(std::string &text);

    const char *m_p;
    const char *m_end;
    const char *m_lineStart;
    size_t m_line;
};

} // namespace SceneText
} // namespace AiInternal
