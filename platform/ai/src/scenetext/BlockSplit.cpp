// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "BlockSplit.h"

#include "ByteLanes.h"
#include "Parallel.h"

#include <algorithm>

namespace AiInternal
{
namespace SceneText
{
namespace
{

// The text is searched for marks in slices of this size, in parallel.
constexpr size_t g_sliceBytes = size_t(1) << 20;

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

} // namespace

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
    std::vector<SplitSlice> slices((size + g_sliceBytes - 1) / g_sliceBytes);
    parallelFor(slices.size(),
                [&](size_t i)
                {
                    const size_t first = i * g_sliceBytes;
                    slices[i] = findMarks(begin + first, begin + std::min(size, first + g_sliceBytes));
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

} // namespace SceneText
} // namespace AiInternal
