// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Cursor.h"

#include "SceneText.h"

namespace AiInternal
{
namespace SceneText
{
namespace
{

int hexDigit(char c)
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

} // namespace

std::string quotedForMessage(std::string_view text)
{
    std::string out;
    appendQuoted(out, text);
    return out;
}

void Cursor::readQuoted(std::string &text)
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
        if (c == '\0')
        {
            failAtZero(m_p - 1);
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
                const char byte = char(hexDigit(m_p[0]) * 16 + hexDigit(m_p[1]));
                if (byte == '\0')
                {
                    failAt(m_p - 2, "the escape \\x00 stands for a zero byte, which a string cannot hold");
                }
                text += byte;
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
    // Tokens are separated by blanks: the block split would read a quote here as inside a word, not as
    // the start of a string, and split the text where this reading would not.
    if (++m_p < m_end && !isBlank(*m_p))
    {
        failAt(m_p, "expected a blank after the closing quote");
    }
}

} // namespace SceneText
} // namespace AiInternal
