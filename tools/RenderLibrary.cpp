// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "RenderLibrary.h"

#include <dlfcn.h>

namespace
{

/// The library's path: its place relative to the folder of the running program.
std::filesystem::path renderLibraryPath(std::string &error)
{
    std::error_code failure;
    // Resolving the link gives an absolute path, so the result does not depend on the working
    // directory.
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", failure);
    if (failure)
    {
        error = "the command's own path is unknown: " + failure.message();
        return {};
    }
    return program.parent_path() / TOVLINARNOLD_RENDER_LIBRARY;
}

/// The entry point `name` of the library, loaded on first use; null with the reason in `error` when the
/// library cannot be loaded.
void *renderLibraryEntry(const char *name, std::string &error)
{
    const std::filesystem::path path = renderLibraryPath(error);
    // RTLD_NOW resolves the library's functions here, so a missing symbol is reported as a load
    // failure instead of stopping a render midway. The handle is not closed, because the returned
    // entry point and objects made through it need the library to stay loaded.
    void *library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *entry = library ? dlsym(library, name) : nullptr;
    if (!entry)
    {
        // An error already set by renderLibraryPath is kept; otherwise the text comes from
        // dlerror, for a failed dlopen or dlsym.
        const char *reason = dlerror();
        error = "the render library cannot be loaded: " + (error.empty() && reason ? reason : error);
    }
    return entry;
}

} // namespace

std::string TovlinArnoldTool::renderForSummaryFromLibrary(const PreparedRender &prepared,
                                                          const MessageReport &report)
{
    std::string error;
    // The compiler cannot check this cast: RenderEntry must match the signature of the exported
    // function, whose C linkage keeps its name findable by dlsym.
    const auto entry =
        reinterpret_cast<RenderEntry>(renderLibraryEntry(TOVLINARNOLD_RENDER_ENTRY_POINT, error));
    if (!entry)
    {
        const std::string &output = prepared.settings.output;
        report(Tovlin::Msg::Error, "tovlin-arnold",
               "Cannot render" + (output.empty() ? "" : " \"" + output + "\"") + ": " + error);
        return "";
    }
    std::string summary;
    entry(prepared, report, summary);
    return summary;
}

TovlinArnoldTool::LibraryTextureFiles::LibraryTextureFiles(std::filesystem::path scene, MessageReport report)
    : m_scene(std::move(scene)), m_report(std::move(report))
{
}

std::string TovlinArnoldTool::LibraryTextureFiles::file(const EmbeddedTexture &texture,
                                                        const std::string &objectName)
{
    // Loading is tried once. After a failure m_failed stays set, so later textures get an empty
    // string without a second report.
    if (!m_files && !m_failed)
    {
        std::string error;
        const auto entry =
            reinterpret_cast<TexturesEntry>(renderLibraryEntry(TOVLINARNOLD_TEXTURES_ENTRY_POINT, error));
        m_failed = !entry;
        if (entry)
        {
            entry(m_scene, m_files);
        }
        else
        {
            m_report(Tovlin::Msg::Error, "tovlin-arnold", "Cannot write the embedded textures: " + error);
        }
    }
    const std::string file = m_files ? m_files->file(texture, objectName) : "";
    // Stays true once a file was given, even if a later texture yields none.
    m_gaveFiles = m_gaveFiles || !file.empty();
    return file;
}
