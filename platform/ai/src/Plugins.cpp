// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_plugins.h"

#include "StatsImpl.h"
#include "UniverseImpl.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// Loads shared objects from a colon-separated list of directories and adds the node types they
// define to the active universe. AiLoadPlugins walks the directories in order, and loadPlugin
// opens each library and runs its entry point, which gets a registrar to pass to
// AiNodeEntryDefine. New entries wait in that registrar and reach the universe only after the
// entry point returns, so one that throws leaves no node types behind. The universe's mutex guards
// its entry table and its list of library handles.
struct AtNodeRegistrar
{
    AtUniverse *universe = nullptr;
    // Owns the entries until commitEntries moves them out; those still here are freed with the
    // registrar.
    std::vector<std::unique_ptr<AtNodeEntry>> entries;
};

namespace
{

std::vector<std::string> splitSearchPath(const std::string &path)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= path.size())
    {
        // Without a further colon, find gives npos, which min cuts to the size. "a::b" gives "a"
        // (0 to 1), nothing for the empty piece at 2, then "b" (3 to 4); start becomes 5, past the
        // size of 4, and the loop ends.
        const size_t end = std::min(path.find(':', start), path.size());
        if (end > start)
        {
            pieces.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::vector<fs::path> sortedEntries(const fs::path &directory, std::error_code &error)
{
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    {
        entries.push_back(it->path());
    }
    // Directory iteration has no set order. Sorting fixes the load order, and with it which of two
    // plug-ins gets a node type name that both define.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Adds the node types defined by one plug-in, unless a type of the same name exists.
void commitEntries(AtNodeRegistrar &registrar, const std::string &file)
{
    std::vector<std::string> refused;
    {
        std::lock_guard<std::mutex> lock(registrar.universe->mutex);
        for (auto &entry : registrar.entries)
        {
            entry->sealed = true;
            // The table takes a plain pointer, while ownership goes to pluginEntries below. Moving
            // the unique_ptr leaves the entry's address unchanged, so the pointer stays good.
            if (!registrar.universe->entries.emplace(entry->name, entry.get()).second)
            {
                refused.push_back(entry->name.c_str());
                continue;
            }
            registrar.universe->pluginEntries.push_back(std::move(entry));
        }
    }
    // Reported after the mutex is released, so that no message is written while it is held.
    for (const std::string &name : refused)
    {
        AiMsgError("AiLoadPlugins: %s defines node type \"%s\", which already exists", file.c_str(),
                   name.c_str());
    }
}

// dlopen gives the same handle for a library that is already open, so comparing handles also finds
// one reached through a second path, such as a symbolic link.
bool alreadyLoaded(AtUniverse &universe, void *handle)
{
    std::lock_guard<std::mutex> lock(universe.mutex);
    return std::find(universe.pluginHandles.begin(), universe.pluginHandles.end(), handle) !=
           universe.pluginHandles.end();
}

void keepHandle(AtUniverse &universe, void *handle)
{
    std::lock_guard<std::mutex> lock(universe.mutex);
    universe.pluginHandles.push_back(handle);
}

// Runs a plug-in's entry point; false after reporting what it threw as the plug-in's load error.
bool defineNodes(AtPluginDefineNodesFunc define, AtNodeRegistrar &registrar, const std::string &file)
{
    // The exception's type may live in the plug-in, so it is reported and let go here, before
    // loadPlugin closes the library.
    try
    {
        define(&registrar);
        return true;
    }
    catch (const std::exception &e)
    {
        AiMsgError("AiLoadPlugins: cannot load %s: its entry point threw: %s", file.c_str(), e.what());
    }
    catch (...)
    {
        AiMsgError("AiLoadPlugins: cannot load %s: its entry point threw an unknown exception", file.c_str());
    }
    return false;
}

void loadPlugin(AtUniverse &universe, const std::string &file)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call.
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char *reason = dlerror();
        AiMsgError("AiLoadPlugins: cannot load %s: %s", file.c_str(), reason ? reason : "unknown error");
        return;
    }
    auto define = reinterpret_cast<AtPluginDefineNodesFunc>(dlsym(handle, AI_PLUGIN_ENTRY_POINT));
    if (!define || alreadyLoaded(universe, handle))
    {
        AiMsgInfo("AiLoadPlugins: skipping %s: %s", file.c_str(),
                  define ? "already loaded" : "no " AI_PLUGIN_ENTRY_POINT " entry point");
        // Drops just the reference this dlopen added; a library loaded earlier stays open through
        // its kept handle.
        dlclose(handle);
        return;
    }
    AtNodeRegistrar registrar;
    registrar.universe = &universe;
    if (!defineNodes(define, registrar, file))
    {
        // Entries go before dlclose, while anything they refer to in the library is still mapped.
        registrar.entries.clear();
        dlclose(handle);
        return;
    }
    // From here on the library stays open, even if commitEntries refuses all its node types.
    keepHandle(universe, handle);
    commitEntries(registrar, file);
    AiInternal::recordStats([](AtStats &stats) { ++stats.pluginLibrariesLoaded; });
    AiMsgInfo("AiLoadPlugins: loaded %s", file.c_str());
}

void loadDirectory(AtUniverse &universe, const std::string &directory)
{
    std::error_code error;
    const std::vector<fs::path> entries = sortedEntries(directory, error);
    // An error partway through the listing also lands here, so a directory is loaded from a full
    // listing or not at all.
    if (error)
    {
        AiMsgWarning("AiLoadPlugins: cannot read plug-in directory %s: %s", directory.c_str(),
                     error.message().c_str());
        return;
    }
    for (const fs::path &entry : entries)
    {
        std::error_code statusError;
        // Links to regular files pass, as the status follows them. Only the last extension counts:
        // "libx.so.1" has ".1" and is skipped.
        if (!fs::is_regular_file(entry, statusError) || entry.extension() != ".so")
        {
            AiMsgInfo("AiLoadPlugins: skipping %s: not a shared object", entry.c_str());
            continue;
        }
        loadPlugin(universe, entry.string());
    }
}

} // namespace

void AiLoadPlugins(const char *path)
{
    AiInternal::recordStats(
        [path](AtStats &stats)
        {
            ++stats.loadPluginsCalls;
            stats.loadPluginsPaths.push_back(path ? path : "");
        });
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::activeUniverse("AiLoadPlugins");
    if (!universe)
    {
        return;
    }
    if (!path)
    {
        AiMsgError("AiLoadPlugins: null path");
        return;
    }
    for (const std::string &directory : splitSearchPath(path))
    {
        loadDirectory(*universe, directory);
    }
}

AtNodeEntry *AiNodeEntryDefine(AtNodeRegistrar *registrar, const char *name, int type)
{
    AiInternal::UniverseReadLock readLock;
    if (!registrar || !name || !*name || !AiInternal::isNodeKind(type))
    {
        AiMsgError("AiNodeEntryDefine: a node type needs a registrar, a name and a known kind (\"%s\", %d)",
                   name ? name : "", type);
        return nullptr;
    }
    const AtString entryName(name);
    // Entries of this plug-in are not in the universe yet, so a name it defines twice shows up
    // only here.
    bool exists = std::any_of(registrar->entries.begin(), registrar->entries.end(),
                              [&](const auto &entry) { return entry->name == entryName; });
    {
        std::lock_guard<std::mutex> lock(registrar->universe->mutex);
        // The mutex is released before the entry is committed, so a name free now may be taken by
        // then; commitEntries therefore tests it again.
        exists = exists || registrar->universe->entries.count(entryName);
    }
    if (exists)
    {
        AiMsgError("AiNodeEntryDefine: node type \"%s\" already exists", name);
        return nullptr;
    }
    registrar->entries.push_back(AiInternal::newNodeEntry(name, type));
    return registrar->entries.back().get();
}
