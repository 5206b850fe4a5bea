// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The pieces of the scene text format that the writer and the loader share: names and strings with their
// quoting and escapes, numbers and type words (the b85 arrays are in B85.h).

#include "../TypesImpl.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace AiInternal
{
namespace SceneText
{

/// One value of a type is as many scalar tokens as it has components.
using AiInternal::componentCount;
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

} // namespace SceneText
} // namespace AiInternal
