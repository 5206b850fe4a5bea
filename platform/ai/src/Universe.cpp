// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_universe.h"

#include "StatsImpl.h"
#include "UniverseImpl.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>

namespace
{

const AtString g_optionsArnoldString("options");

std::mutex g_beginEndMutex;
std::atomic<AtUniverse *> g_universe{nullptr};

// Adds `node` under its name; gives whether another node of the same parent has that name.
bool addName(AtUniverse &universe, AtNode *node, AtString name)
{
    if (name.empty())
    {
        return false;
    }
    std::vector<AtNode *> &nodes = universe.names[{node->parent, name.c_str()}];
    nodes.push_back(node);
    return nodes.size() > 1;
}

void removeName(AtUniverse &universe, AtNode *node, AtString name)
{
    auto it = universe.names.find({node->parent, name.c_str()});
    if (it == universe.names.end())
    {
        return;
    }
    std::vector<AtNode *> &nodes = it->second;
    nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
    if (nodes.empty())
    {
        universe.names.erase(it);
    }
}

AtNode *firstNamed(const AtUniverse &universe, const AtNode *parent, AtString name)
{
    auto it = universe.names.find({parent, name.c_str()});
    return it == universe.names.end() ? nullptr : it->second.front();
}

// Adds a node to the universe; gives whether its name was already in use.
bool addNode(AtUniverse &universe, std::unique_ptr<AtNode> node)
{
    std::lock_guard<std::mutex> lock(universe.mutex);
    AtNode *added = node.get();
    universe.nodes.push_back(std::move(node));
    return addName(universe, added, added->name());
}

} // namespace

struct AtNodeIterator
{
    std::vector<AtNode *> nodes;
    size_t next = 0;
};

AtUniverse::~AtUniverse()
{
    nodes.clear();
    pluginEntries.clear();
    for (void *handle : pluginHandles)
    {
        dlclose(handle);
    }
}

namespace AiInternal
{

AtUniverse *activeUniverse(const char *function)
{
    AtUniverse *universe = g_universe.load(std::memory_order_acquire);
    if (!universe)
    {
        AiMsgError("%s: no active universe", function);
    }
    return universe;
}

AtUniverse *universeFor(const char *function, const AtUniverse *universe)
{
    if (universe)
    {
        AiMsgError("%s: only the default universe (null) exists", function);
        return nullptr;
    }
    return activeUniverse(function);
}

void renameNode(AtUniverse &universe, AtNode *node, AtString oldName, AtString name)
{
    bool inUse = false;
    {
        std::lock_guard<std::mutex> lock(universe.mutex);
        removeName(universe, node, oldName);
        inUse = addName(universe, node, name);
    }
    if (inUse)
    {
        AiMsgWarning("a node named \"%s\" already exists", name.c_str());
    }
}

} // namespace AiInternal

void AiBegin(AtSessionMode mode)
{
    std::lock_guard<std::mutex> lock(g_beginEndMutex);
    if (g_universe.load())
    {
        AiMsgError("AiBegin: the universe is already active");
        return;
    }
    if (mode != AI_SESSION_BATCH && mode != AI_SESSION_INTERACTIVE)
    {
        AiMsgWarning("AiBegin: unknown session mode %d, beginning in batch mode", int(mode));
    }
    auto universe = std::make_unique<AtUniverse>();
    for (const auto &entry : AiInternal::builtinNodeEntries())
    {
        universe->entries.emplace(entry->name, entry.get());
    }
    const AtNodeEntry *optionsEntry = universe->entries.at(g_optionsArnoldString);
    addNode(*universe, AiInternal::newNode(optionsEntry, g_optionsArnoldString, nullptr));
    g_universe.store(universe.release(), std::memory_order_release);
    AiInternal::recordStats([](AtStats &stats) { ++stats.begins; });
}

void AiEnd()
{
    std::lock_guard<std::mutex> lock(g_beginEndMutex);
    AtUniverse *universe = g_universe.exchange(nullptr);
    if (!universe)
    {
        AiMsgError("AiEnd: no active universe");
        return;
    }
    delete universe;
    AiInternal::recordStats([](AtStats &stats) { ++stats.ends; });
}

bool AiUniverseIsActive()
{
    return g_universe.load(std::memory_order_acquire) != nullptr;
}

AtNode *AiNode(AtUniverse *universeArg, const AtString nentry_name, const AtString name, const AtNode *parent)
{
    AtUniverse *universe = AiInternal::universeFor("AiNode", universeArg);
    if (!universe)
    {
        return nullptr;
    }
    const AtNodeEntry *entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(universe->mutex);
        auto it = universe->entries.find(nentry_name);
        entry = it == universe->entries.end() ? nullptr : it->second;
    }
    if (!entry)
    {
        AiMsgError("AiNode: unknown node type \"%s\"", nentry_name.c_str());
        return nullptr;
    }
    std::unique_ptr<AtNode> node = AiInternal::newNode(entry, name, parent);
    AtNode *result = node.get();
    if (addNode(*universe, std::move(node)))
    {
        AiMsgWarning("AiNode: a node named \"%s\" already exists", name.c_str());
    }
    return result;
}

AtNode *AiNodeLookUpByName(const AtUniverse *universeArg, const AtString name, const AtNode *parent)
{
    AtUniverse *universe = AiInternal::universeFor("AiNodeLookUpByName", universeArg);
    if (!universe || name.empty())
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(universe->mutex);
    AtNode *node = parent ? firstNamed(*universe, parent, name) : nullptr;
    return node ? node : firstNamed(*universe, nullptr, name);
}

AtNodeIterator *AiUniverseGetNodeIterator(const AtUniverse *universeArg, unsigned node_mask)
{
    AtUniverse *universe = AiInternal::universeFor("AiUniverseGetNodeIterator", universeArg);
    if (!universe)
    {
        return nullptr;
    }
    auto *iterator = new AtNodeIterator;
    std::lock_guard<std::mutex> lock(universe->mutex);
    for (const auto &node : universe->nodes)
    {
        if (unsigned(node->entry->type) & node_mask)
        {
            iterator->nodes.push_back(node.get());
        }
    }
    return iterator;
}

AtNode *AiNodeIteratorGetNext(AtNodeIterator *iter)
{
    if (!iter)
    {
        AiMsgError("AiNodeIteratorGetNext: null iterator");
        return nullptr;
    }
    return iter->next < iter->nodes.size() ? iter->nodes[iter->next++] : nullptr;
}

bool AiNodeIteratorFinished(const AtNodeIterator *iter)
{
    if (!iter)
    {
        AiMsgError("AiNodeIteratorFinished: null iterator");
        return true;
    }
    return iter->next >= iter->nodes.size();
}

void AiNodeIteratorDestroy(AtNodeIterator *iter)
{
    delete iter;
}

const AtNodeEntry *AiNodeEntryLookUp(const AtString name)
{
    AtUniverse *universe = AiInternal::activeUniverse("AiNodeEntryLookUp");
    if (!universe)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(universe->mutex);
    auto it = universe->entries.find(name);
    return it == universe->entries.end() ? nullptr : it->second;
}
