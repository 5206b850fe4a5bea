// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Reading a file's text: a chunk at a time, the complete blocks of one chunk given to the parser while the
// next chunk is read.

#include "BlockSplit.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace AiInternal
{
namespace SceneText
{

/// A failure to read the text (a read error, a file cut short, a stream beyond its bound, memory), with
/// its message, which names the source.
struct ReadFailure
{
    std::string message;
};

/// Reads the text of `fd`: a regular file of `size` bytes, or a stream (`size` empty) to its end, at most
/// `streamBound` bytes. The text goes a chunk at a time through a buffer (on several threads, two in turn):
/// a block that does not end in a chunk is kept for the next, and a buffer grows for a block bigger than
/// half of it. The text ends after its first zero byte, which the scene text cannot
/// hold: the parser finds its error there or before.
///
/// `parseChunk(parts, readAhead)` is called for each chunk, in order, with its parts of whole blocks (one
/// part on one thread, a block a part on several) and a function that reads the next chunk, which it must
/// call once: on several threads at the same time as it parses the parts, on one thread after it, as the
/// next chunk then goes into the same buffer. A failure to read is thrown as a ReadFailure naming `source`.
void readText(
    int fd, std::optional<size_t> size, size_t streamBound, const std::string &source,
    const std::function<void(const std::vector<TextRange> &, const std::function<void()> &)> &parseChunk);

} // namespace SceneText
} // namespace AiInternal
