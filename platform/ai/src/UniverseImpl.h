// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The state of the active universe, shared by the modules that use it.

#include "NodeImpl.h"

#include <atomic>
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

/// The nodes of a universe, for checking node handles without a lock. Adding is serialised by the
/// universe's mutex. Tables only grow, and a replaced table is kept until the set is destroyed, so a
/// lookup that races with an addition reads a table that still exists and holds every node made
/// before the lookup began.
class NodeSet
{
public:
    NodeSet();
    /// Adds a node; the caller holds the universe's mutex.
    void add(const AtNode *node);
    /// Whether `pointer` is one of the nodes; safe from any thread.
    bool contains(const void *pointer) const;

private:
    struct Table
    {
        explicit Table(unsigned bits);
        unsigned bits;
        std::unique_ptr<std::atomic<const void *>[]> slots;
    };

    static size_t slotOf(const void *pointer, unsigned bits);
    static void insert(Table &table, const void *pointer);

    std::vector<std::unique_ptr<Table>> m_tables;
    std::atomic<const Table *> m_current;
    size_t m_count = 0;
};

} // namespace AiInternal

struct AtUniverse
{
    /// Guards everything below; node values are not guarded (see ai_nodes.h).
    std::mutex mutex;
    std::vector<std::unique_ptr<AtNode>> nodes;
    /// The same nodes, for checking handles from any thread without the mutex.
    AiInternal::NodeSet nodeSet;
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

/// Holds off AiBegin and AiEnd while it lives, so that a renderer call sees the universe, its nodes
/// and its node types as they were when the call began, never memory that ending freed. Every entry
/// point that uses the universe holds one for the whole call. It nests, and costs no write to memory
/// that other threads share: each thread marks a slot of its own, and AiBegin and AiEnd wait until
/// no other thread's slot is marked.
class UniverseReadLock
{
public:
    UniverseReadLock();
    ~UniverseReadLock();
    UniverseReadLock(const UniverseReadLock &) = delete;
    UniverseReadLock &operator=(const UniverseReadLock &) = delete;

private:
    /// The calling thread's count of nested locks.
    std::atomic<unsigned> *m_depth;
};

/// The active universe, or null after reporting an error for `function`. The caller holds a
/// UniverseReadLock.
AtUniverse *activeUniverse(const char *function);
/// The active universe for a universe argument, which must be null; null after reporting an error.
AtUniverse *universeFor(const char *function, const AtUniverse *universe);
/// The active universe when `node` is a node of it, or null after reporting an error for `function`
/// (no universe, a null node, or a pointer that is not a node of the universe). The caller holds a
/// UniverseReadLock.
AtUniverse *universeOfNode(const char *function, const AtNode *node);
/// Whether `pointer` is a node of the active universe. The caller holds a UniverseReadLock.
bool isNode(const void *pointer);
/// Moves `node` from its old name to `name` in the name table; warns for a name in use.
void renameNode(AtUniverse &universe, AtNode *node, AtString oldName, AtString name);

} // namespace AiInternal
