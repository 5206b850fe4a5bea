// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_user_params.h"

#include "UniverseImpl.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace
{

// Declares user parameters on nodes from short texts such as "constant ARRAY FLOAT", looks them up
// and walks through them. AiNodeDeclare parses the text into a Declaration, checks that the name
// is free, and appends a zero-valued entry from newUserParam to node->userParams, which owns it.
// The functions that take a node hold a UniverseReadLock from before universeOfNode checks it
// until they return, while those that take an entry or iterator need no lock and test for null
// through checkHandle. Callers end a walk with AiUserParamIteratorDestroy.
struct TypeWord
{
    const char *word;
    uint8_t type;
};

// Several words may share a type: POINT and VECTOR both give AI_TYPE_VECTOR, so an entry no longer
// tells which word declared it. The words must stay in upper case, as typeFromWord raises its
// input before comparing.
const TypeWord g_typeWords[] = {
    {"BYTE", AI_TYPE_BYTE},       {"INT", AI_TYPE_INT},        {"UINT", AI_TYPE_UINT},
    {"BOOL", AI_TYPE_BOOLEAN},    {"FLOAT", AI_TYPE_FLOAT},    {"RGB", AI_TYPE_RGB},
    {"RGBA", AI_TYPE_RGBA},       {"VECTOR", AI_TYPE_VECTOR},  {"POINT", AI_TYPE_VECTOR},
    {"VECTOR2", AI_TYPE_VECTOR2}, {"POINT2", AI_TYPE_VECTOR2}, {"STRING", AI_TYPE_STRING},
    {"POINTER", AI_TYPE_POINTER}, {"NODE", AI_TYPE_NODE},      {"MATRIX", AI_TYPE_MATRIX},
};

// In the order of the AI_USERDEF_* categories from AI_USERDEF_CONSTANT on.
const char *const g_categoryWords[] = {"CONSTANT", "UNIFORM", "VARYING", "INDEXED"};

// The defaults are the values that categoryFromWord and typeFromWord return for unknown words.
struct Declaration
{
    uint8_t category = AI_USERDEF_UNDEFINED;
    bool array = false;
    uint8_t type = AI_TYPE_NONE;
};

std::string upper(std::string word)
{
    // The lambda takes unsigned char because std::toupper has undefined behaviour for negative
    // char values, which bytes outside ASCII can be.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return word;
}

uint8_t categoryFromWord(const std::string &word)
{
    const std::string key = upper(word);
    for (size_t i = 0; i < sizeof(g_categoryWords) / sizeof(g_categoryWords[0]); ++i)
    {
        if (key == g_categoryWords[i])
        {
            // The table index is the offset from AI_USERDEF_CONSTANT: "uniform" is at index 1 and
            // gives AI_USERDEF_CONSTANT + 1.
            return uint8_t(AI_USERDEF_CONSTANT + i);
        }
    }
    return AI_USERDEF_UNDEFINED;
}

uint8_t typeFromWord(const std::string &word)
{
    const std::string key = upper(word);
    for (const TypeWord &typeWord : g_typeWords)
    {
        if (key == typeWord.word)
        {
            return typeWord.type;
        }
    }
    return AI_TYPE_NONE;
}

// Parses "CATEGORY [ARRAY ]TYPE"; false for anything else.
bool parseDeclaration(const char *text, Declaration &declaration)
{
    std::istringstream stream(text);
    std::vector<std::string> words;
    // Extraction splits on whitespace, so leading, trailing and repeated blanks make no
    // difference.
    for (std::string word; stream >> word;)
    {
        words.push_back(word);
    }
    if (words.size() != 2 && words.size() != 3)
    {
        return false;
    }
    // The first word is the category and the last the type in both forms, so only a middle word
    // needs its own test. The fields are filled before the checks below and mean nothing when the
    // result is false.
    declaration.category = categoryFromWord(words.front());
    declaration.array = words.size() == 3;
    declaration.type = typeFromWord(words.back());
    // ARRAY goes with CONSTANT alone: "constant ARRAY FLOAT" passes, "uniform ARRAY FLOAT" is
    // refused. The other categories become arrays in newUserParam without the word.
    if (declaration.array && (upper(words[1]) != "ARRAY" || declaration.category != AI_USERDEF_CONSTANT))
    {
        return false;
    }
    return declaration.category != AI_USERDEF_UNDEFINED && declaration.type != AI_TYPE_NONE;
}

std::unique_ptr<AtUserParamEntry> newUserParam(AtString name, const Declaration &declaration)
{
    auto param = std::make_unique<AtUserParamEntry>();
    param->name = name;
    param->category = declaration.category;
    // Only a constant without ARRAY is a single value. "varying FLOAT" becomes an entry of type
    // AI_TYPE_ARRAY with arrayType AI_TYPE_FLOAT and an empty array.
    if (declaration.category == AI_USERDEF_CONSTANT && !declaration.array)
    {
        param->type = declaration.type;
        param->value = AiInternal::zeroValue(declaration.type);
    }
    else
    {
        param->type = AI_TYPE_ARRAY;
        param->arrayType = declaration.type;
        param->value = AiInternal::zeroValue(AI_TYPE_ARRAY, declaration.type);
        // This relies on zeroValue returning a non-null array for AI_TYPE_ARRAY. The index list
        // that AiNodeDeclare adds for INDEXED is of type UINT and so gets the flag too.
        param->value.array->nonNegative = declaration.type == AI_TYPE_UINT;
    }
    return param;
}

// Whether `name` is free for a new user parameter of `node`; reports why not.
bool checkFreeName(const AtNode *node, AtString name)
{
    const char *reason = nullptr;
    if (node->entry->paramIndices.count(name))
    {
        reason = "is a built-in parameter";
    }
    else if (node->findUserParam(name))
    {
        reason = "is already declared";
    }
    if (reason)
    {
        AiMsgError("AiNodeDeclare: \"%s\" %s of node \"%s\" (%s)", name.c_str(), reason, node->name().c_str(),
                   node->entry->name.c_str());
    }
    return reason == nullptr;
}

template<typename Handle>
bool checkHandle(const char *function, const Handle *handle, const char *what)
{
    if (!handle)
    {
        AiMsgError("%s: null %s", function, what);
    }
    return handle != nullptr;
}

} // namespace

// A list of the entries taken when the iterator is made, so parameters declared later do not show
// up in it. The pointers are borrowed from the node and must not be used once their entries are
// gone.
struct AtUserParamIterator
{
    std::vector<const AtUserParamEntry *> entries;
    size_t next = 0;
};

bool AiNodeDeclare(AtNode *node, const AtString param, const char *declaration)
{
    AiInternal::UniverseReadLock readLock;
    if (!AiInternal::universeOfNode("AiNodeDeclare", node))
    {
        return false;
    }
    Declaration parsed;
    // The order matters: a null declaration has to be ruled out before parseDeclaration builds a
    // string from it.
    if (param.empty() || !declaration || !parseDeclaration(declaration, parsed))
    {
        AiMsgError("AiNodeDeclare: malformed declaration \"%s\" of \"%s\" on node \"%s\"",
                   declaration ? declaration : "", param.c_str(), node->name().c_str());
        return false;
    }
    // An indexed parameter is two entries, its values and their indices: "st" comes with "stidxs".
    const AtString indexName((std::string(param.c_str()) + "idxs").c_str());
    const bool indexed = parsed.category == AI_USERDEF_INDEXED;
    // Both names are checked before either entry is added, so a clash leaves the node unchanged
    // rather than with values but no indices.
    if (!checkFreeName(node, param) || (indexed && !checkFreeName(node, indexName)))
    {
        return false;
    }
    node->userParams.push_back(newUserParam(param, parsed));
    if (indexed)
    {
        // The same entry that "constant ARRAY UINT" would give.
        node->userParams.push_back(newUserParam(indexName, {AI_USERDEF_CONSTANT, true, AI_TYPE_UINT}));
    }
    return true;
}

const AtUserParamEntry *AiNodeLookUpUserParameter(const AtNode *node, const AtString param)
{
    AiInternal::UniverseReadLock readLock;
    if (!AiInternal::universeOfNode("AiNodeLookUpUserParameter", node))
    {
        return nullptr;
    }
    return node->findUserParam(param);
}

const char *AiUserParamGetName(const AtUserParamEntry *entry)
{
    return checkHandle("AiUserParamGetName", entry, "user parameter") ? entry->name.c_str() : "";
}

// Entries that hold one value per element report AI_TYPE_ARRAY here; AiUserParamGetArrayType gives
// the type of their elements.
uint8_t AiUserParamGetType(const AtUserParamEntry *entry)
{
    return checkHandle("AiUserParamGetType", entry, "user parameter") ? entry->type : AI_TYPE_NONE;
}

uint8_t AiUserParamGetArrayType(const AtUserParamEntry *entry)
{
    return checkHandle("AiUserParamGetArrayType", entry, "user parameter") ? entry->arrayType : AI_TYPE_NONE;
}

uint8_t AiUserParamGetCategory(const AtUserParamEntry *entry)
{
    return checkHandle("AiUserParamGetCategory", entry, "user parameter") ? entry->category
                                                                          : AI_USERDEF_UNDEFINED;
}

AtUserParamIterator *AiNodeGetUserParamIterator(const AtNode *node)
{
    AiInternal::UniverseReadLock readLock;
    if (!AiInternal::universeOfNode("AiNodeGetUserParamIterator", node))
    {
        return nullptr;
    }
    auto *iterator = new AtUserParamIterator;
    for (const auto &param : node->userParams)
    {
        iterator->entries.push_back(param.get());
    }
    return iterator;
}

const AtUserParamEntry *AiUserParamIteratorGetNext(AtUserParamIterator *iter)
{
    if (!checkHandle("AiUserParamIteratorGetNext", iter, "iterator"))
    {
        return nullptr;
    }
    // At the end `next` stays where it is, so further calls keep returning null.
    return iter->next < iter->entries.size() ? iter->entries[iter->next++] : nullptr;
}

bool AiUserParamIteratorFinished(const AtUserParamIterator *iter)
{
    if (!checkHandle("AiUserParamIteratorFinished", iter, "iterator"))
    {
        // A null iterator counts as finished, so a loop that runs until this returns true ends at
        // once.
        return true;
    }
    return iter->next >= iter->entries.size();
}

void AiUserParamIteratorDestroy(AtUserParamIterator *iter)
{
    // Frees the list alone; the entries still belong to their node. Deleting null does nothing.
    delete iter;
}
