// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "RenderLibrary.h"

#include <dlfcn.h>

#include <filesystem>

namespace
{

/// The library's path: its place relative to the folder of the running program.
std::filesystem::path renderLibraryPath(std::string &error)
{
    std::error_code failure;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", failure);
    if (failure)
    {
        error = "the command's own path is unknown: " + failure.message();
        return {};
    }
    return program.parent_path() / TOVLINARNOLD_RENDER_LIBRARY;
}

} // namespace

std::string TovlinArnoldTool::renderForSummaryFromLibrary(const HostScene &scene,
                                                          const RenderSettings &settings,
                                                          const MessageReport &report)
{
    std::string error;
    const std::filesystem::path path = renderLibraryPath(error);
    void *library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry =
        library ? reinterpret_cast<RenderEntry>(dlsym(library, TOVLINARNOLD_RENDER_ENTRY_POINT)) : nullptr;
    if (!entry)
    {
        const char *reason = dlerror();
        report(Tovlin::Msg::Error, "tovlin-arnold",
               "Cannot render" + (settings.output.empty() ? "" : " \"" + settings.output + "\"") +
                   ": the render library cannot be loaded: " + (error.empty() && reason ? reason : error));
        return "";
    }
    std::string summary;
    entry(scene, settings, report, summary);
    return summary;
}
