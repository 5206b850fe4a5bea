// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/InternedString.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

using namespace Tovlin;

namespace
{

struct Table
{
    std::shared_mutex mutex;
    std::unordered_set<std::string> texts;
};

/// Never destroyed: interned strings held by static objects of other libraries may outlive this library's
/// statics.
Table &table()
{
    static Table *t = new Table;
    return *t;
}

/// The one stored copy of `text`; the set's nodes never move, so the pointer stays valid.
const std::string *intern(const std::string &text)
{
    Table &t = table();
    {
        std::shared_lock<std::shared_mutex> lock(t.mutex);
        auto it = t.texts.find(text);
        if (it != t.texts.end())
        {
            return &*it;
        }
    }
    std::unique_lock<std::shared_mutex> lock(t.mutex);
    return &*t.texts.insert(text).first;
}

const std::string *emptyText()
{
    static const std::string *text = intern(std::string());
    return text;
}

} // namespace

InternedString::InternedString() : m_text(emptyText()) {}

InternedString::InternedString(const char *text) : m_text(text ? intern(text) : emptyText()) {}

InternedString::InternedString(const std::string &text) : m_text(intern(text)) {}
