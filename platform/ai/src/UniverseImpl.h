// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The state of the active universe, shared by the modules that use it.

#include "NodeImpl.h"

#include <map>
#include <mutex>
#include <tuple>

namespace AiInternal
{

/// A metadata value.
struct MetaDataItem
{
    uint8_t type = AI_TYPE_NONE;
    int intValue = 0;
    float floatValue = 0.0f;
    bool boolValue = false;
    AtString stringValue;
};

/// Node type, parameter (empty for the node type itself) and item name, by interned text.
using MetaDataKey = std::tuple<const char *, const char *, const char *>;
using MetaData = std::map<MetaDataKey, MetaDataItem>;

} // namespace AiInternal

struct AtUniverse
{
    /// Guards everything below; node values are not guarded (see ai_nodes.h).
    std::mutex mutex;
    std::vector<std::unique_ptr<AtNode>> nodes;
    /// Nodes by parent and name, each list in creation order.
    std::map<std::pair<const AtNode *, const char *>, std::vector<AtNode *>> names;
    std::unordered_map<AtString, const AtNodeEntry *> entries;
    std::vector<std::unique_ptr<AtNodeEntry>> pluginEntries;
    /// Handles of the loaded plug-ins, closed after everything else is freed.
    std::vector<void *> pluginHandles;
    AiInternal::MetaData metaData;

    ~AtUniverse();
};

namespace AiInternal
{

/// The active universe, or null after reporting an error for `function`.
AtUniverse *activeUniverse(const char *function);
/// The active universe for a universe argument, which must be null; null after reporting an error.
AtUniverse *universeFor(const char *function, const AtUniverse *universe);
/// Moves `node` from its old name to `name` in the name table; warns for a name in use.
void renameNode(AtUniverse &universe, AtNode *node, AtString oldName, AtString name);

} // namespace AiInternal
