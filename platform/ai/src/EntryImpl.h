// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The representation of node types and their parameters.

#include "ai_plugins.h"

#include "ValueImpl.h"

#include <string>
#include <unordered_map>
#include <vector>

struct AtParamEntry
{
    AtString name;
    uint8_t type = AI_TYPE_NONE;
    AiInternal::Value defaultValue;
    /// The view of defaultValue given by AiParamGetDefault.
    AtParamValue defaultView;
    /// Enum names, and the null-terminated list given by AiParamGetEnum.
    std::vector<AtString> enumNames;
    std::vector<const char *> enumList;

    /// The element type of an array parameter.
    uint8_t elementType() const { return defaultValue.array ? defaultValue.array->type : AI_TYPE_NONE; }
};

struct AtNodeEntry
{
    AtString name;
    int type = AI_NODE_UNDEFINED;
    std::vector<std::unique_ptr<AtParamEntry>> params;
    std::unordered_map<AtString, int> paramIndices;
    /// Set when the definition is complete; no parameter may be added after.
    bool sealed = false;
};

namespace AiInternal
{

/// A new node type with its "name" parameter.
std::unique_ptr<AtNodeEntry> newNodeEntry(const char *name, int type);
/// Adds a parameter; false after reporting why it cannot be added (`function` names the caller).
bool addParam(const char *function, AtNodeEntry &entry, const char *name, uint8_t type, Value defaultValue,
              std::vector<AtString> enumNames = {});
/// Whether `type` is one node type kind.
bool isNodeKind(int type);
/// The built-in node types, made once and shared by every universe.
const std::vector<std::unique_ptr<AtNodeEntry>> &builtinNodeEntries();

} // namespace AiInternal
