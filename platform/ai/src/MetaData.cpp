// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_metadata.h"
#include "ai_msg.h"

#include "StatsImpl.h"
#include "UniverseImpl.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{

using AiInternal::MetaData;
using AiInternal::MetaDataItem;
using AiInternal::MetaDataKey;

// The state of parsing one file: the current section and the items found so far.
struct Parser
{
    AtString node;
    // Empty while items belong to the node itself and not to one of its parameters.
    AtString attr;
    // Turns true at the first [node] and stays true; items and [attr] sections are refused before
    // that.
    bool inNode = false;
    MetaData items;
    // Only the reason; parseFile adds the file name and line number.
    std::string error;
};

// Keys hold interned texts, null for the empty one, so that they compare by identity.
MetaDataKey metaDataKey(AtString node, AtString param, AtString name)
{
    // This depends on AtString giving equal texts the same pointer. Storing the c_str() of any
    // other string would break lookups.
    const auto text = [](AtString s) { return s.empty() ? nullptr : s.c_str(); };
    return MetaDataKey(text(node), text(param), text(name));
}

std::string trim(const std::string &text)
{
    // The carriage return is in the set so that files with Windows line ends parse the same way.
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
    {
        return std::string();
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string upper(std::string word)
{
    for (char &c : word)
    {
        // toupper is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast.
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

// Removes a trailing "# comment" (outside quotes).
std::string withoutComment(const std::string &text)
{
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Skips the escaped character, so an escaped quote does not end the string. In "a\"#b" #
        // note, only the second # starts a comment.
        if (quoted && text[i] == '\\')
        {
            ++i;
        }
        else if (text[i] == '"')
        {
            quoted = !quoted;
        }
        else if (!quoted && text[i] == '#')
        {
            return text.substr(0, i);
        }
    }
    return text;
}

// The line must be trimmed, not empty and start with '[', as parseLine ensures.
bool parseSection(Parser &parser, const std::string &line)
{
    if (line.back() != ']')
    {
        parser.error = "a section must end with ']'";
        return false;
    }
    std::istringstream words(line.substr(1, line.size() - 2));
    std::string kind, name, extra;
    // Exactly two words must stand between the brackets. The read of a third word is tried only
    // after the first two succeeded, and its success is the error.
    if (!(words >> kind >> name) || (words >> extra) || (kind != "node" && kind != "attr"))
    {
        parser.error = "expected [node NAME] or [attr NAME]";
        return false;
    }
    if (kind == "node")
    {
        parser.node = AtString(name.c_str());
        // Without this reset, items that follow the new [node] would be stored under the previous
        // node's parameter.
        parser.attr = AtString();
        parser.inNode = true;
        return true;
    }
    if (!parser.inNode)
    {
        parser.error = "[attr " + name + "] before any [node]";
        return false;
    }
    parser.attr = AtString(name.c_str());
    return true;
}

// Accepts text only when quotes enclose all of it. A backslash keeps the next character as it is,
// so \n yields the letter n, not a line break.
bool parseQuoted(const std::string &text, std::string &value)
{
    // The size check stops a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
    {
        return false;
    }
    value.clear();
    for (size_t i = 1; i + 1 < text.size(); ++i)
    {
        // The bound keeps the closing quote from being taken as the escaped character. For "a\"
        // the size is 4 and the backslash is at 2, so 2 + 2 < 4 fails and the text is refused
        // below.
        if (text[i] == '\\' && i + 2 < text.size())
        {
            value += text[++i];
        }
        else if (text[i] == '"' || text[i] == '\\')
        {
            return false;
        }
        else
        {
            value += text[i];
        }
    }
    return true;
}

// Expects `type` in upper case and `text` trimmed. On false the item may be partly filled, and the
// caller must drop it.
bool parseValue(const std::string &type, const std::string &text, MetaDataItem &item)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtol and strtof set errno on a range error but do not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    if (type == "STRING")
    {
        std::string value;
        item.type = AI_TYPE_STRING;
        if (!parseQuoted(text, value))
        {
            return false;
        }
        item.stringValue = AtString(value.c_str());
        return true;
    }
    if (type == "INT")
    {
        const long value = std::strtol(begin, &end, 10);
        item.type = AI_TYPE_INT;
        item.intValue = int(value);
        // Empty text has to be refused explicitly, because strtol would return 0 with `end` at the
        // terminator. The last test catches numbers that fit a long but not an int: where long has
        // 64 bits, 3000000000 parses without error but does not survive the conversion.
        return !text.empty() && *end == '\0' && errno == 0 && value == long(item.intValue);
    }
    if (type == "FLOAT")
    {
        item.type = AI_TYPE_FLOAT;
        item.floatValue = std::strtof(begin, &end);
        return !text.empty() && *end == '\0' && errno == 0;
    }
    if (type == "BOOL")
    {
        item.type = AI_TYPE_BOOLEAN;
        const std::string word = upper(text);
        item.boolValue = word == "TRUE" || word == "1";
        return item.boolValue || word == "FALSE" || word == "0";
    }
    return false;
}

bool parseItem(Parser &parser, const std::string &line)
{
    if (!parser.inNode)
    {
        parser.error = "an item before any [node]";
        return false;
    }
    std::istringstream words(line);
    std::string name, type;
    words >> name >> type;
    std::string rest;
    // Takes the rest of the line instead of one more word, so quoted strings keep their inner
    // spaces.
    std::getline(words, rest);
    MetaDataItem item;
    if (type.empty() || !parseValue(upper(type), trim(rest), item))
    {
        parser.error = "expected NAME TYPE VALUE with TYPE one of STRING, INT, FLOAT, BOOL";
        return false;
    }
    // A later item with the same node, parameter and name replaces the earlier one.
    parser.items[metaDataKey(parser.node, parser.attr, AtString(name.c_str()))] = item;
    return true;
}

bool parseLine(Parser &parser, const std::string &rawLine)
{
    // The comment is cut before trimming, so a line holding only a comment becomes empty and is
    // skipped.
    const std::string line = trim(withoutComment(rawLine));
    if (line.empty())
    {
        return true;
    }
    return line.front() == '[' ? parseSection(parser, line) : parseItem(parser, line);
}

bool isDirectory(const char *filename)
{
    struct stat status;
    return stat(filename, &status) == 0 && S_ISDIR(status.st_mode);
}

// Parses a whole file; false after reporting the first problem.
bool parseFile(const char *filename, MetaData &items)
{
    std::ifstream file(filename);
    // On some platforms opening a directory as a stream succeeds and only reading fails, which
    // would look like an empty file.
    if (!file || isDirectory(filename))
    {
        AiMsgError("AiMetaDataLoadFile: cannot read \"%s\"", filename);
        return false;
    }
    Parser parser;
    std::string line;
    for (int lineNumber = 1; std::getline(file, line); ++lineNumber)
    {
        if (!parseLine(parser, line))
        {
            AiMsgError("AiMetaDataLoadFile: \"%s\" line %d: %s", filename, lineNumber, parser.error.c_str());
            return false;
        }
    }
    // getline stops both at the end of the file and on a read error; bad() tells the two apart.
    if (file.bad())
    {
        AiMsgError("AiMetaDataLoadFile: cannot read \"%s\"", filename);
        return false;
    }
    // Handed over only after the whole file has parsed, so on failure the caller's items are
    // untouched.
    items = std::move(parser.items);
    return true;
}

// Copies the item's value when it exists with `type`; an absent item is no error.
template<typename T>
bool getItem(const char *function, const AtNodeEntry *entry, AtString param, AtString name, uint8_t type,
             T *value, T MetaDataItem::*member)
{
    // Taken before activeUniverse and held until return, so the universe pointer is used only
    // under this lock. The universe's own mutex comes second, in the same order as in
    // AiMetaDataLoadFile.
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::activeUniverse(function);
    if (!universe)
    {
        return false;
    }
    if (!entry || !value)
    {
        AiMsgError("%s: null %s", function, entry ? "value" : "node entry");
        return false;
    }
    std::lock_guard<std::mutex> lock(universe->mutex);
    auto it = universe->metaData.find(metaDataKey(AtString(AiNodeEntryGetName(entry)), param, name));
    // There is no conversion between types: an item written as INT is not found by
    // AiMetaDataGetFlt. `value` is left unchanged in that case.
    if (it == universe->metaData.end() || it->second.type != type)
    {
        return false;
    }
    *value = it->second.*member;
    return true;
}

} // namespace

bool AiMetaDataLoadFile(const char *filename)
{
    if (!filename)
    {
        AiMsgError("AiMetaDataLoadFile: null file name");
        return false;
    }
    // Recorded before anything is tried, so failed loads are counted as requested too;
    // metaDataLoaded gets the name only at the end.
    AiInternal::recordStats([filename](AtStats &stats) { stats.metaDataRequested.push_back(filename); });
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::activeUniverse("AiMetaDataLoadFile");
    MetaData items;
    if (!universe || !parseFile(filename, items))
    {
        return false;
    }
    {
        // The mutex is taken only after parsing, so file reading does not hold up lookups, and a
        // lookup sees either none or all of this file's items.
        std::lock_guard<std::mutex> lock(universe->mutex);
        for (auto &item : items)
        {
            // Merges into what earlier files left: equal keys are replaced, all others stay.
            universe->metaData[item.first] = item.second;
        }
    }
    AiInternal::recordStats([filename](AtStats &stats) { stats.metaDataLoaded.push_back(filename); });
    return true;
}

// The four getters differ only in the type tag and the member they pass. Each pair must match the
// field that parseValue fills for that tag, or getItem would copy a field that was never set.
bool AiMetaDataGetStr(const AtNodeEntry *entry, const AtString param, const AtString name, AtString *value)
{
    return getItem("AiMetaDataGetStr", entry, param, name, AI_TYPE_STRING, value, &MetaDataItem::stringValue);
}

bool AiMetaDataGetInt(const AtNodeEntry *entry, const AtString param, const AtString name, int *value)
{
    return getItem("AiMetaDataGetInt", entry, param, name, AI_TYPE_INT, value, &MetaDataItem::intValue);
}

bool AiMetaDataGetFlt(const AtNodeEntry *entry, const AtString param, const AtString name, float *value)
{
    return getItem("AiMetaDataGetFlt", entry, param, name, AI_TYPE_FLOAT, value, &MetaDataItem::floatValue);
}

bool AiMetaDataGetBool(const AtNodeEntry *entry, const AtString param, const AtString name, bool *value)
{
    return getItem("AiMetaDataGetBool", entry, param, name, AI_TYPE_BOOLEAN, value, &MetaDataItem::boolValue);
}
