// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The block split: the text cut after every bare "}" token, so that each part holds one block and parses
// alone exactly as it would within the whole text.

#include <cstddef>
#include <vector>

namespace AiInternal
{
namespace SceneText
{

// A part of the text that holds whole blocks, with the line it starts on.
struct TextRange
{
    const char *begin;
    const char *end;
    size_t line;
    const char *lineStart;
};

/// Splits [begin, end) after every bare "}" token, reading quotes and comments as the cursor does. `begin`
/// is on line `firstLine`, which starts at `lineBegin`. Slices of the text are searched in parallel.
std::vector<TextRange> blockRanges(const char *lineBegin, const char *begin, const char *end,
                                   size_t firstLine);

} // namespace SceneText
} // namespace AiInternal
