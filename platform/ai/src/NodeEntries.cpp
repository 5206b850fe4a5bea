// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_node_entry.h"

#include "EntryImpl.h"

#include <algorithm>

namespace
{

// Builds node types and answers queries about them. newNodeEntry starts a type with its "name"
// parameter, plug-ins extend it through the two AiNodeEntryAdd functions, and these paths meet in
// addParam, which stores the parameter together with its index. Adding works until the entry is
// sealed. The queries report a null argument through AiMsgError and return a fallback value, and
// the parameter pointers they give out point into the entry.
const AtString g_nameArnoldString("name");

const int g_nodeKinds[] = {AI_NODE_OPTIONS,       AI_NODE_CAMERA,   AI_NODE_LIGHT,  AI_NODE_SHAPE,
                           AI_NODE_SHADER,        AI_NODE_OVERRIDE, AI_NODE_DRIVER, AI_NODE_FILTER,
                           AI_NODE_COLOR_MANAGER, AI_NODE_OPERATOR};

bool checkEntry(const char *function, const AtNodeEntry *entry)
{
    if (!entry)
    {
        AiMsgError("%s: null node entry", function);
    }
    return entry != nullptr;
}

bool checkParam(const char *function, const AtParamEntry *param)
{
    if (!param)
    {
        AiMsgError("%s: null parameter entry", function);
    }
    return param != nullptr;
}

// Whether a plug-in may still add parameters to `entry`; reports why not.
bool checkOpenEntry(const char *function, const AtNodeEntry *entry, const char *name)
{
    // The null test must come first, since the tests below read the entry.
    if (!checkEntry(function, entry))
    {
        return false;
    }
    // newNode sizes a node's values from the parameters present at that moment, and findParam
    // indexes them by parameter position. A parameter added after nodes exist would index past the
    // end of their values.
    if (entry->sealed)
    {
        AiMsgError("%s: node type \"%s\" is already defined", function, entry->name.c_str());
        return false;
    }
    if (!name || !*name)
    {
        AiMsgError("%s: a parameter of \"%s\" without a name", function, entry->name.c_str());
        return false;
    }
    return true;
}

bool checkParamType(const char *function, const char *name, uint8_t type)
{
    // A type is known when AiParamGetTypeName has a name for it, so this test depends on the exact
    // text "(unknown)".
    const bool named = std::strcmp(AiParamGetTypeName(type), "(unknown)") != 0;
    if (!named || type == AI_TYPE_NONE || type == AI_TYPE_ENUM)
    {
        AiMsgError("%s: parameter \"%s\" cannot have type %s%s", function, name, AiParamGetTypeName(type),
                   type == AI_TYPE_ENUM ? " (use AiNodeEntryAddEnumParam)" : "");
        return false;
    }
    return true;
}

bool checkDefaultArray(const char *function, const char *name, const AtArray *defaultArray)
{
    // A null array passes and means no default was given. An owned one is refused because storing
    // it again would give it two owners.
    if (defaultArray && defaultArray->owned)
    {
        AiMsgError("%s: the default array of \"%s\" already belongs to a node or node type", function, name);
        return false;
    }
    return true;
}

} // namespace

namespace AiInternal
{

std::unique_ptr<AtNodeEntry> newNodeEntry(const char *name, int type)
{
    auto entry = std::make_unique<AtNodeEntry>();
    entry->name = AtString(name);
    entry->type = type;
    // "name" must be the first parameter added: AtNode::name() reads values[0], and findParam
    // recognises the name by index 0.
    addParam("newNodeEntry", *entry, g_nameArnoldString.c_str(), AI_TYPE_STRING, zeroValue(AI_TYPE_STRING));
    return entry;
}

bool addParam(const char *function, AtNodeEntry &entry, const char *name, uint8_t type, Value defaultValue,
              std::vector<AtString> enumNames)
{
    const AtString paramName(name);
    // Duplicates are refused before the entry changes. defaultValue was passed by value, so it is
    // released on this return.
    if (entry.paramIndices.count(paramName))
    {
        AiMsgError("%s: node type \"%s\" already has a parameter \"%s\"", function, entry.name.c_str(), name);
        return false;
    }
    // Held by pointer, so the addresses given out by AiNodeEntryGetParameter stay valid while the
    // vector grows.
    auto param = std::make_unique<AtParamEntry>();
    param->name = paramName;
    param->type = type;
    param->defaultValue = std::move(defaultValue);
    // The view is made from the stored member, after the move, so whatever it refers to lives as
    // long as the parameter.
    param->defaultView = paramValueFromValue(type, param->defaultValue);
    param->enumNames = std::move(enumNames);
    for (const AtString &enumName : param->enumNames)
    {
        param->enumList.push_back(enumName.c_str());
    }
    // The closing null lets readers of the list find its end: names "a" and "b" give {"a", "b",
    // nullptr}.
    if (type == AI_TYPE_ENUM)
    {
        param->enumList.push_back(nullptr);
    }
    // The size before push_back is the index the new parameter will get, 0 for the first.
    entry.paramIndices.emplace(paramName, int(entry.params.size()));
    entry.params.push_back(std::move(param));
    return true;
}

bool isNodeKind(int type)
{
    return std::find(std::begin(g_nodeKinds), std::end(g_nodeKinds), type) != std::end(g_nodeKinds);
}

} // namespace AiInternal

const char *AiNodeEntryGetName(const AtNodeEntry *entry)
{
    return checkEntry("AiNodeEntryGetName", entry) ? entry->name.c_str() : "";
}

int AiNodeEntryGetType(const AtNodeEntry *entry)
{
    return checkEntry("AiNodeEntryGetType", entry) ? entry->type : AI_NODE_UNDEFINED;
}

int AiNodeEntryGetNumParams(const AtNodeEntry *entry)
{
    return checkEntry("AiNodeEntryGetNumParams", entry) ? int(entry->params.size()) : 0;
}

const AtParamEntry *AiNodeEntryGetParameter(const AtNodeEntry *entry, int i)
{
    if (!checkEntry("AiNodeEntryGetParameter", entry))
    {
        return nullptr;
    }
    if (i < 0 || size_t(i) >= entry->params.size())
    {
        AiMsgError("AiNodeEntryGetParameter: index %d out of range (node type \"%s\" has %d parameters)", i,
                   entry->name.c_str(), int(entry->params.size()));
        return nullptr;
    }
    return entry->params[size_t(i)].get();
}

const AtParamEntry *AiNodeEntryLookUpParameter(const AtNodeEntry *entry, const AtString param)
{
    if (!checkEntry("AiNodeEntryLookUpParameter", entry))
    {
        return nullptr;
    }
    auto it = entry->paramIndices.find(param);
    // An unknown name gives null without a message, unlike an index out of range above.
    return it == entry->paramIndices.end() ? nullptr : entry->params[size_t(it->second)].get();
}

AtString AiParamGetName(const AtParamEntry *param)
{
    return checkParam("AiParamGetName", param) ? param->name : AtString();
}

uint8_t AiParamGetType(const AtParamEntry *param)
{
    return checkParam("AiParamGetType", param) ? param->type : AI_TYPE_NONE;
}

const AtParamValue *AiParamGetDefault(const AtParamEntry *param)
{
    return checkParam("AiParamGetDefault", param) ? &param->defaultView : nullptr;
}

AtEnum AiParamGetEnum(const AtParamEntry *param)
{
    if (!checkParam("AiParamGetEnum", param) || param->type != AI_TYPE_ENUM)
    {
        return nullptr;
    }
    // The cast only fits the pointer to AtEnum; the list still belongs to the parameter and must
    // not be written to.
    return const_cast<AtEnum>(param->enumList.data());
}

bool AiNodeEntryAddParam(AtNodeEntry *entry, const char *name, uint8_t type,
                         const AtParamValue *default_value)
{
    const char *function = "AiNodeEntryAddParam";
    // Fetched before the checks because a rejected call must still dispose of the array it was
    // given.
    AtArray *defaultArray = type == AI_TYPE_ARRAY && default_value ? default_value->ARRAY() : nullptr;
    // The order matters: checkOpenEntry establishes that the name is usable before the later
    // checks print it.
    const bool accepted = checkOpenEntry(function, entry, name) && checkParamType(function, name, type) &&
                          checkDefaultArray(function, name, defaultArray);
    if (!accepted)
    {
        // An array already owned elsewhere is left alone, as destroying it would pull it from
        // under its owner.
        if (defaultArray && !defaultArray->owned)
        {
            AiArrayDestroy(defaultArray);
        }
        return false;
    }
    AiInternal::Value value =
        default_value ? AiInternal::valueFromParamValue(type, *default_value) : AiInternal::zeroValue(type);
    return AiInternal::addParam(function, *entry, name, type, std::move(value));
}

bool AiNodeEntryAddEnumParam(AtNodeEntry *entry, const char *name, int default_index,
                             const char *const *values)
{
    const char *function = "AiNodeEntryAddEnumParam";
    if (!checkOpenEntry(function, entry, name))
    {
        return false;
    }
    std::vector<AtString> names;
    // The list ends at a null pointer; a null list gives no names and is refused below.
    for (const char *const *value = values; value && *value; ++value)
    {
        names.emplace_back(*value);
    }
    // With two names the default index may be 0 or 1; 2 is refused.
    if (names.empty() || default_index < 0 || size_t(default_index) >= names.size())
    {
        AiMsgError("%s: enum parameter \"%s\" needs names and a default index among them", function, name);
        return false;
    }
    AiInternal::Value value;
    // An enum is stored as its int index, the form setSingle also writes.
    std::memcpy(value.scalar, &default_index, sizeof(default_index));
    return AiInternal::addParam(function, *entry, name, AI_TYPE_ENUM, std::move(value), std::move(names));
}
