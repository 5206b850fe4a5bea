// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The render calls of ai_render.h, forwarded to the render core library. It is loaded the first time a
// render is asked for, so that a host that never renders loads neither it nor Embree, OpenImageIO and TBB,
// which it links. It is looked for only beside this library, by the absolute path this library was loaded
// from: no search path, and nothing that a scene or a host's input can change.

#include "RenderCoreEntry.h"

#include "ai_msg.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{

std::atomic<const AiRenderCoreEntry *> g_entry{nullptr};

/// The render core library's path: the folder of the file this function was loaded from.
std::string renderCoreLibraryPath()
{
    Dl_info info{};
    char resolved[PATH_MAX];
    if (!dladdr(reinterpret_cast<const void *>(&renderCoreLibraryPath), &info) || !info.dli_fname ||
        !realpath(info.dli_fname, resolved))
    {
        return "";
    }
    const std::string self(resolved);
    return self.substr(0, self.rfind('/') + 1) + AI_RENDER_CORE_LIBRARY;
}

/// Loads the render core once; null after an error saying why it cannot be loaded (reported at each call).
const AiRenderCoreEntry *renderCore()
{
    static std::mutex mutex;
    static std::string failure;
    if (const AiRenderCoreEntry *entry = g_entry.load())
    {
        return entry;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    if (!g_entry.load() && failure.empty())
    {
        const std::string path = renderCoreLibraryPath();
        void *handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entryPoint =
            handle ? reinterpret_cast<AiRenderCoreEntryFunc>(dlsym(handle, AI_RENDER_CORE_ENTRY_POINT))
                   : nullptr;
        if (entryPoint)
        {
            g_entry = entryPoint();
        }
        else
        {
            const char *reason = dlerror();
            failure = path.empty() ? "the renderer library's own path is unknown" : reason ? reason : path;
        }
    }
    if (!g_entry.load())
    {
        AiMsgError("AiRender: the render core cannot be loaded: %s", failure.c_str());
    }
    return g_entry.load();
}

} // namespace

int AiRender(AtRenderMode mode)
{
    const AiRenderCoreEntry *entry = renderCore();
    return entry ? entry->render(mode) : AI_ERROR;
}

void AiRenderInterrupt(AtBlockingCall blocking)
{
    // Nothing renders before the render core is loaded.
    if (const AiRenderCoreEntry *entry = g_entry.load())
    {
        entry->interrupt(blocking);
    }
}

bool AiRendering()
{
    const AiRenderCoreEntry *entry = g_entry.load();
    return entry && entry->rendering();
}
