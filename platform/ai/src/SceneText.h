// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The pieces of the scene text format that the writer and the loader share: names and strings with their
// quoting and escapes, numbers, type words and the compact "b85" array encoding.
//
// A b85 text is a stream of 32-bit words, five base-85 digits each ('$' to 'x', most significant first), with
// 'z' for a zero word, 'y' for the word of 1.0f and '!' + word + count for a run of one word. Float elements
// are one word per component; BYTE elements are packed four to a word; INT and UINT elements start with a
// packing letter: 'B' 8 bits, 'F' 10 bits, 'C' 16 bits or 'E' 32 bits per value. Byte-packed streams whose
// length is not a multiple of 4 end with a tail of 2 to 4 digits holding the last 1 to 3 bytes.

#include "ai_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace AiInternal
{
namespace SceneText
{

/// The number of scalar tokens of one value of `type`: 3 for VECTOR and RGB, 16 for MATRIX, ...
size_t componentCount(uint8_t type);
/// Calls `visit(Scalar())` with the scalar type that values of `type` are made of (float for FLOAT, RGB,
/// RGBA, VECTOR, VECTOR2 and MATRIX; uint16_t for USHORT and HALF; uint8_t, int32_t or uint32_t for BYTE,
/// INT and UINT) and gives true; false, without the call, for types that are not numbers.
template<typename Visit>
bool visitScalarType(uint8_t type, Visit &&visit)
{
    switch (type)
    {
    case AI_TYPE_BYTE:
        visit(uint8_t());
        return true;
    case AI_TYPE_INT:
        visit(int32_t());
        return true;
    case AI_TYPE_UINT:
        visit(uint32_t());
        return true;
    case AI_TYPE_USHORT:
    case AI_TYPE_HALF:
        visit(uint16_t());
        return true;
    case AI_TYPE_FLOAT:
    case AI_TYPE_RGB:
    case AI_TYPE_RGBA:
    case AI_TYPE_VECTOR:
    case AI_TYPE_VECTOR2:
    case AI_TYPE_MATRIX:
        visit(float());
        return true;
    default:
        return false;
    }
}

/// The type of a type word of the text ("FLOAT", "POINT" for VECTOR, "POINT2" for VECTOR2, ...), or
/// AI_TYPE_NONE.
uint8_t typeFromWord(std::string_view word);

/// Whether `text` may be written without quotes: printable ASCII without blanks, quotes, backslashes,
/// '#', '{' or '}', not empty, not NULL and not starting like a number.
bool isBare(std::string_view text);
/// Appends `text` in quotes, with backslash escapes for the quote, the backslash, newline, tab, carriage
/// return and the other control bytes (\xHH); bytes from 0x80 up are kept as they are.
void appendQuoted(std::string &out, std::string_view text);
/// Appends a name: bare when isBare allows it, quoted otherwise.
void appendName(std::string &out, std::string_view text);

/// Appends the shortest text that reads back as `value`, as formatFloat (NumberText.h) writes it.
void appendFloat(std::string &out, float value);
void appendInteger(std::string &out, long long value);

/// The declaration of a user parameter as AiNodeDeclare takes it: "CATEGORY [ARRAY ]TYPE".
std::string declarationText(const AtUserParamEntry &param);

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
