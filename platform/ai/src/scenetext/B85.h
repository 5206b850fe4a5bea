// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The compact "b85" array encoding. A b85 text is a stream of 32-bit words, five base-85 digits each ('$' to
// 'x', most significant first), with 'z' for a zero word, 'y' for the word of 1.0f and '!' + word + count for
// a run of one word. Float elements are one word per component; BYTE elements are packed four to a word; INT
// and UINT elements start with a packing letter: 'B' 8 bits, 'F' 10 bits, 'C' 16 bits or 'E' 32 bits per
// value. Byte-packed streams whose length is not a multiple of 4 end with a tail of 2 to 4 digits holding the
// last 1 to 3 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace AiInternal
{
namespace SceneText
{

/// Whether arrays of `type` may be written as b85.
bool hasB85Form(uint8_t type);
/// Appends `count` elements of `type` from `data` as b85 text.
void appendB85(std::string &out, uint8_t type, const void *data, size_t count);
/// Decodes a b85 text into `count` elements of `type` at `data`; false with the reason in `error`, and
/// the offset in the text where it was found in `errorOffset`, when the text is malformed or does not
/// hold exactly that many elements. With `data` null the text is only checked.
bool decodeB85(std::string_view text, uint8_t type, void *data, size_t count, std::string &error,
               size_t &errorOffset);

} // namespace SceneText
} // namespace AiInternal
