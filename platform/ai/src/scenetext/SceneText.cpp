// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneText.h"

#include "../NodeImpl.h"
#include "NumberText.h"

#include <cstring>

namespace
{

// Turns names, strings, numbers and user parameter declarations into scene text, and type words
// back into type numbers. The append functions add to the end of the caller's string and keep no
// state between calls; appendName lets isBare choose between the plain text and appendQuoted.
const char g_hexDigits[] = "0123456789abcdef";

} // namespace

namespace AiInternal
{
namespace SceneText
{

uint8_t typeFromWord(std::string_view word)
{
    if (word == "POINT")
    {
        return AI_TYPE_VECTOR;
    }
    if (word == "POINT2")
    {
        return AI_TYPE_VECTOR2;
    }
    // Type numbers are tried in order up to and including AI_TYPE_HALF; a type numbered above it
    // would not be found.
    for (unsigned type = 0; type <= AI_TYPE_HALF; ++type)
    {
        if (word == AiParamGetTypeName(uint8_t(type)))
        {
            return uint8_t(type);
        }
    }
    return AI_TYPE_NONE;
}

bool isBare(std::string_view text)
{
    // The empty test comes first because text[0] needs a character. A leading NUL is refused here
    // too, as strchr also matches the terminator.
    if (text.empty() || text == "NULL" || text == "declare" || std::strchr("0123456789+-.", text[0]))
    {
        return false;
    }
    for (const char c : text)
    {
        if (c < '!' || c > '~' || c == '"' || c == '#' || c == '\\' || c == '{' || c == '}')
        {
            return false;
        }
    }
    return true;
}

void appendQuoted(std::string &out, std::string_view text)
{
    out += '"';
    for (const char c : text)
    {
        // Unsigned, so that bytes from 0x80 up don't compare as negative, and so below 0x20, where
        // char is signed.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f)
            {
                // Byte 0x1b gives \x1b: high half 1, low half 11, which is 'b'. The array has no
                // terminator, hence the explicit size.
                const char escape[] = {'\\', 'x', g_hexDigits[byte >> 4], g_hexDigits[byte & 15]};
                out.append(escape, sizeof(escape));
            }
            else
            {
                out += c;
            }
        }
    }
    out += '"';
}

void appendName(std::string &out, std::string_view text)
{
    if (isBare(text))
    {
        out += text;
    }
    else
    {
        appendQuoted(out, text);
    }
}

void appendFloat(std::string &out, float value)
{
    char text[32];
    out.append(text, formatFloat(text, text + sizeof(text), value));
}

void appendInteger(std::string &out, long long value)
{
    // The longest value, -9223372036854775808, takes 20 characters.
    char text[24];
    out.append(text, formatInteger(text, text + sizeof(text), value));
}

std::string declarationText(const AtUserParamEntry &param)
{
    // Indexed by param.category, so the order must match the AI_USERDEF values.
    static const char *const categories[] = {"undefined", "constant", "uniform", "varying", "indexed"};
    std::string text = categories[param.category];
    // Only constant arrays say ARRAY: "constant ARRAY FLOAT", but "uniform FLOAT" for a uniform
    // parameter held as an array.
    if (param.category == AI_USERDEF_CONSTANT && param.type == AI_TYPE_ARRAY)
    {
        text += " ARRAY";
    }
    return text + " " + AiParamGetTypeName(param.type == AI_TYPE_ARRAY ? param.arrayType : param.type);
}

} // namespace SceneText
} // namespace AiInternal
