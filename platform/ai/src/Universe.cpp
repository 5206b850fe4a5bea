// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_universe.h"

#include "StatsImpl.h"
#include "UniverseImpl.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <thread>

namespace
{

const AtString g_optionsArnoldString("options");

// Null while no universe is active. AiBegin stores it only once the universe is fully built, so a
// reader that sees the pointer also sees the node types and the options node.
std::atomic<AtUniverse *> g_universe{nullptr};

// Readers of the universe and the one thread that begins or ends it meet as in Dekker's algorithm:
// a reader marks its own slot, then looks for a change under way; a changer announces itself, then
// waits for every other thread's slot to clear. Both sides use sequentially consistent operations,
// so at least one of them sees the other.

/// Held for the whole of AiBegin and AiEnd; readers that meet a change wait on it.
std::mutex g_beginEndMutex;
// Written only by the thread that holds g_beginEndMutex.
std::atomic<bool> g_changing{false};

/// A thread's count of nested UniverseReadLocks, on a cache line of its own, and whether the thread
/// is beginning or ending the universe.
struct alignas(64) ReaderSlot
{
    // Changed only by the thread that owns the slot, but read by a changing thread in
    // waitForOtherReaders, hence atomic.
    std::atomic<unsigned> depth{0};
    // Needs no atomic, as only the owning thread reads or writes it.
    bool changing = false;
};

struct SlotRegistry
{
    std::mutex mutex;
    std::vector<const ReaderSlot *> slots;
};

/// The slots of all threads. Never destroyed: threads of a pool may end after static objects are.
SlotRegistry &slotRegistry()
{
    static SlotRegistry *registry = new SlotRegistry;
    return *registry;
}

/// Registers the thread's slot while the thread lives.
struct ThreadSlot
{
    ReaderSlot slot;

    // Runs when a thread first uses its slot. If a changer is scanning the registry, this waits
    // for the scan to end, after which the new reader finds g_changing set and waits for the
    // change.
    ThreadSlot()
    {
        SlotRegistry &registry = slotRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.slots.push_back(&slot);
    }
    ~ThreadSlot()
    {
        SlotRegistry &registry = slotRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Waits for a running scan to finish, so waitForOtherReaders never reads the slot of a
        // thread that has gone.
        registry.slots.erase(std::find(registry.slots.begin(), registry.slots.end(), &slot));
    }
};

thread_local ThreadSlot t_slot;

void waitForOtherReaders()
{
    SlotRegistry &registry = slotRegistry();
    // Held through the whole wait, which keeps the listed slots alive while they are polled.
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const ReaderSlot *slot : registry.slots)
    {
        // Reading zero here also makes visible what that reader did before it released its lock,
        // so the universe can then be freed.
        while (slot != &t_slot.slot && slot->depth.load() != 0)
        {
            std::this_thread::yield();
        }
    }
}

/// Excludes every reader while AiBegin or AiEnd changes the universe, or refuses when the calling
/// thread is itself inside another renderer call (a plug-in's entry point, a message callback, the
/// release callback of a shared array that AiEnd destroys), whose universe it would change under it.
class UniverseChange
{
public:
    // The mutex is deferred so that the check for nesting comes first. A reader that locked it at
    // once could wait for a changer that is itself waiting for this reader's slot to clear, and
    // neither would go on.
    explicit UniverseChange(const char *function) : m_lock(g_beginEndMutex, std::defer_lock)
    {
        if (t_slot.slot.depth.load(std::memory_order_relaxed) != 0 || t_slot.slot.changing)
        {
            AiMsgError("%s: cannot be called from within another renderer call", function);
            return;
        }
        m_lock.lock();
        m_allowed = true;
        // Lets callbacks that run on this thread during the change take a UniverseReadLock without
        // waiting for the mutex this thread already holds.
        t_slot.slot.changing = true;
        // Must precede the scan: in the other order, a reader could mark its slot after being
        // scanned and still see no change under way.
        g_changing.store(true);
        waitForOtherReaders();
    }
    // Clears the flag before m_lock, a member, releases the mutex after this body, so a reader
    // woken by the mutex does not find this change still announced.
    ~UniverseChange()
    {
        if (m_allowed)
        {
            t_slot.slot.changing = false;
            g_changing.store(false);
        }
    }
    UniverseChange(const UniverseChange &) = delete;
    UniverseChange &operator=(const UniverseChange &) = delete;

    bool allowed() const { return m_allowed; }

private:
    std::unique_lock<std::mutex> m_lock;
    bool m_allowed = false;
};

// Adds `node` under its name; gives whether another node of the same parent has that name.
bool addName(AtUniverse &universe, AtNode *node, AtString name)
{
    if (name.empty())
    {
        return false;
    }
    // Duplicates are kept in the same list. The first "a" under a parent gives false, the second
    // gives true, and both stay registered.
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
    // Empty lists are dropped because firstNamed takes the front of any list it finds.
    if (nodes.empty())
    {
        universe.names.erase(it);
    }
}

// Among nodes sharing a name, the one that took it first wins; the next one is found once that
// node is renamed.
AtNode *firstNamed(const AtUniverse &universe, const AtNode *parent, AtString name)
{
    auto it = universe.names.find({parent, name.c_str()});
    return it == universe.names.end() ? nullptr : it->second.front();
}

// Adds a node to the universe; gives whether its name was already in use.
bool addNode(AtUniverse &universe, std::unique_ptr<AtNode> node)
{
    std::lock_guard<std::mutex> lock(universe.mutex);
    // Taken before the move, which leaves `node` null.
    AtNode *added = node.get();
    universe.nodes.push_back(std::move(node));
    universe.nodeSet.add(added);
    return addName(universe, added, added->name());
}

} // namespace

struct AtNodeIterator
{
    // A copy of the matching node pointers, so nodes created later are not visited and iterating
    // needs no mutex.
    std::vector<AtNode *> nodes;
    size_t next = 0;
};

AtUniverse::~AtUniverse()
{
    // Cleared by hand because members are destroyed only after this body, when the plug-in
    // libraries would already be closed. Nodes go before the entries they point to.
    nodes.clear();
    pluginEntries.clear();
    for (void *handle : pluginHandles)
    {
        dlclose(handle);
    }
}

namespace AiInternal
{

// The trailing parentheses start every slot as null, which marks it as free.
NodeSet::Table::Table(unsigned bits) : bits(bits), slots(new std::atomic<const void *>[size_t(1) << bits]())
{
}

NodeSet::NodeSet()
{
    m_tables.push_back(std::make_unique<Table>(6));
    m_current.store(m_tables.back().get());
}

size_t NodeSet::slotOf(const void *pointer, unsigned bits)
{
    // Fibonacci hashing: the top bits of the product mix every bit of the address.
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(pointer)) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Probes linearly from the home slot, wrapping at the end. The table must have a free slot, which
// add() ensures, and additions must be serialised, so that no other thread takes the slot between
// the check and the store.
void NodeSet::insert(Table &table, const void *pointer)
{
    const size_t mask = (size_t(1) << table.bits) - 1;
    size_t i = slotOf(pointer, table.bits);
    while (table.slots[i].load(std::memory_order_relaxed))
    {
        i = (i + 1) & mask;
    }
    table.slots[i].store(pointer, std::memory_order_release);
}

void NodeSet::add(const AtNode *node)
{
    Table &current = *m_tables.back();
    // Keeps the table at most half full. With 64 slots the 32nd node still fits (64 > 64 is
    // false), while the 33rd (66 > 64) first doubles the table to 128.
    if (2 * (m_count + 1) > (size_t(1) << current.bits))
    {
        auto grown = std::make_unique<Table>(current.bits + 1);
        for (size_t i = 0; i < (size_t(1) << current.bits); ++i)
        {
            if (const void *pointer = current.slots[i].load(std::memory_order_relaxed))
            {
                insert(*grown, pointer);
            }
        }
        m_tables.push_back(std::move(grown));
    }
    insert(*m_tables.back(), node);
    // Published after the node is inserted, so a reader that moves to a grown table finds all the
    // old nodes and the new one there.
    m_current.store(m_tables.back().get(), std::memory_order_release);
    ++m_count;
}

bool NodeSet::contains(const void *pointer) const
{
    const Table &table = *m_current.load(std::memory_order_acquire);
    const size_t mask = (size_t(1) << table.bits) - 1;
    // Ends at the pointer or at the first free slot, which exists because at most half are used. A
    // null pointer can only match a free slot and so gives false.
    for (size_t i = slotOf(pointer, table.bits);; i = (i + 1) & mask)
    {
        const void *slot = table.slots[i].load(std::memory_order_acquire);
        if (slot == pointer || !slot)
        {
            return slot != nullptr;
        }
    }
}

UniverseReadLock::UniverseReadLock()
{
    ReaderSlot &slot = t_slot.slot;
    // Remembered so that the destructor lowers this same count. Construction and destruction
    // belong on one thread, since the count is changed by a separate load and store.
    m_depth = &slot.depth;
    std::atomic<unsigned> &depth = slot.depth;
    const unsigned nested = depth.load(std::memory_order_relaxed);
    // A nested lock must not look at g_changing: the changer may be waiting for the outer lock,
    // and waiting for it in turn would never end. The changing thread itself also passes here.
    if (nested != 0 || slot.changing)
    {
        depth.store(nested + 1, std::memory_order_relaxed);
        return;
    }
    for (;;)
    {
        depth.store(1);
        if (!g_changing.load())
        {
            return;
        }
        // The mark is taken back before waiting, or the changer would wait for this slot while
        // this thread waits for its mutex. The loop then tries again, as another change may have
        // begun.
        depth.store(0);
        std::lock_guard<std::mutex> waitForChange(g_beginEndMutex);
    }
}

UniverseReadLock::~UniverseReadLock()
{
    m_depth->store(m_depth->load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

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
    // Any non-null argument is refused, even the address of the active universe.
    if (universe)
    {
        AiMsgError("%s: only the default universe (null) exists", function);
        return nullptr;
    }
    return activeUniverse(function);
}

AtUniverse *universeOfNode(const char *function, const AtNode *node)
{
    AtUniverse *universe = activeUniverse(function);
    if (!universe)
    {
        return nullptr;
    }
    if (!node)
    {
        AiMsgError("%s: null node", function);
        return nullptr;
    }
    // Compares addresses only and never reads through `node`, so a pointer to something else is
    // reported rather than followed.
    if (!universe->nodeSet.contains(node))
    {
        AiMsgError("%s: %p is not a node of the universe", function, static_cast<const void *>(node));
        return nullptr;
    }
    return universe;
}

bool isNode(const void *pointer)
{
    const AtUniverse *universe = g_universe.load(std::memory_order_acquire);
    return universe && universe->nodeSet.contains(pointer);
}

void renameNode(AtUniverse &universe, AtNode *node, AtString oldName, AtString name)
{
    bool inUse = false;
    {
        std::lock_guard<std::mutex> lock(universe.mutex);
        removeName(universe, node, oldName);
        inUse = addName(universe, node, name);
    }
    // Warns after the mutex is released, so a message callback can call functions that lock it,
    // such as AiNodeLookUpByName.
    if (inUse)
    {
        AiMsgWarning("a node named \"%s\" already exists", name.c_str());
    }
}

} // namespace AiInternal

void AiBegin(AtSessionMode mode)
{
    UniverseChange change("AiBegin");
    if (!change.allowed())
    {
        return;
    }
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
    // The built-in entries must include the options type, as at() throws for a missing key.
    const AtNodeEntry *optionsEntry = universe->entries.at(g_optionsArnoldString);
    addNode(*universe, AiInternal::newNode(optionsEntry, g_optionsArnoldString, nullptr));
    g_universe.store(universe.release(), std::memory_order_release);
    AiInternal::recordStats([](AtStats &stats) { ++stats.begins; });
}

void AiEnd()
{
    UniverseChange change("AiEnd");
    if (!change.allowed())
    {
        return;
    }
    // Detached before deletion, so callbacks that run while nodes are destroyed find no active
    // universe instead of a half-destroyed one.
    AtUniverse *universe = g_universe.exchange(nullptr);
    if (!universe)
    {
        AiMsgError("AiEnd: no active universe");
        return;
    }
    delete universe;
    AiInternal::recordStats([](AtStats &stats) { ++stats.ends; });
}

// Takes no read lock, so another thread may begin or end the universe before the caller uses the
// answer.
bool AiUniverseIsActive()
{
    return g_universe.load(std::memory_order_acquire) != nullptr;
}

AtNode *AiNode(AtUniverse *universeArg, const AtString nentry_name, const AtString name, const AtNode *parent)
{
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::universeFor("AiNode", universeArg);
    if (!universe)
    {
        return nullptr;
    }
    const AtNodeEntry *entry = nullptr;
    {
        // Covers only the table search. The node is built without the mutex, while the read lock
        // keeps the universe from ending, and addNode locks again to register it.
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
    // A name in use only causes a warning; the node is still created and returned.
    if (addNode(*universe, std::move(node)))
    {
        AiMsgWarning("AiNode: a node named \"%s\" already exists", name.c_str());
    }
    return result;
}

AtNode *AiNodeLookUpByName(const AtUniverse *universeArg, const AtString name, const AtNode *parent)
{
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::universeFor("AiNodeLookUpByName", universeArg);
    if (!universe || name.empty())
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(universe->mutex);
    // Looks among the parent's nodes first, then among those without a parent. If `parent` has no
    // "a", the result is the parentless "a", or null.
    AtNode *node = parent ? firstNamed(*universe, parent, name) : nullptr;
    return node ? node : firstNamed(*universe, nullptr, name);
}

AtNodeIterator *AiUniverseGetNodeIterator(const AtUniverse *universeArg, unsigned node_mask)
{
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::universeFor("AiUniverseGetNodeIterator", universeArg);
    if (!universe)
    {
        return nullptr;
    }
    auto *iterator = new AtNodeIterator;
    std::lock_guard<std::mutex> lock(universe->mutex);
    for (const auto &node : universe->nodes)
    {
        if (node_mask == AI_NODE_ALL || unsigned(node->entry->type) & node_mask)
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
    // Stays at the end once there, giving null on every further call. The pointers are not checked
    // again, so the iterator must not be used for nodes after AiEnd has freed them.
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
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::activeUniverse("AiNodeEntryLookUp");
    if (!universe)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(universe->mutex);
    auto it = universe->entries.find(name);
    // An unknown name gives null without a message, unlike in AiNode.
    return it == universe->entries.end() ? nullptr : it->second;
}
