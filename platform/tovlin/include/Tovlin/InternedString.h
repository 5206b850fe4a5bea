// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// InternedString: a string kept once in a process-wide table, so that copies are one pointer and equality is
// identity. Creating one looks the text up in the table (thread safe, from any thread); copying and comparing
// never touch the table. Interned texts live until the process ends.

#include "Tovlin/Export.h"

#include <string>

namespace Tovlin
{

class TOVLIN_API InternedString
{
public:
    /// The empty string.
    InternedString();
    InternedString(const char *text);
    InternedString(const std::string &text);

    const std::string &string() const { return *m_text; }
    const char *c_str() const { return m_text->c_str(); }

    /// Equal when both hold the same interned text (which is when their texts are equal).
    friend bool operator==(const InternedString &a, const InternedString &b) { return a.m_text == b.m_text; }
    friend bool operator!=(const InternedString &a, const InternedString &b) { return a.m_text != b.m_text; }
    /// Orders by text, byte by byte (as unsigned char), like std::string.
    friend bool operator<(const InternedString &a, const InternedString &b)
    {
        return a.m_text != b.m_text && *a.m_text < *b.m_text;
    }

private:
    const std::string *m_text;
};

} // namespace Tovlin
