// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ArrayReader.h"

#include "Parallel.h"
#include "SceneText.h"

#include "ai_types.h"

#include <optional>
#include <vector>

namespace AiInternal
{
namespace SceneText
{
namespace
{

// Numeric arrays of more scalars than this are read in parallel, in blocks of lines of about this size.
constexpr size_t g_parallelScalars = 65536;
constexpr size_t g_blockBytes = size_t(1) << 20;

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
    const double least = double(threadCount() * g_blockBytes);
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
        parallelFor(blocks.size() - first,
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
    parallelFor(starts.size(),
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
    if (count > g_parallelScalars && threadCount() > 1)
    {
        readNumbersInParallel(cursor, values, count, type);
    }
    else
    {
        readNumbers(cursor, values, count, type);
    }
}

} // namespace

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

} // namespace SceneText
} // namespace AiInternal
