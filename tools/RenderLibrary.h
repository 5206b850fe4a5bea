// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Render.h"

#include <filesystem>
#include <memory>

/// The command's rendering as a library of its own (libtovlin-arnold-render.so, made of Render.cpp and
/// TextureFiles.cpp), loaded only when the command renders or writes embedded textures, so that another run
/// loads neither it nor OpenImageIO, which it links for embedded textures. It is looked for only in the
/// command's library folder, by the absolute path of the running program (/proc/self/exe) and the folder's
/// place relative to the program's, fixed when the command is built: no search path, nothing an input can
/// change.
namespace TovlinArnoldTool
{

/// The name of the library's render entry point, renderForSummary with its result through the last argument.
#define TOVLINARNOLD_RENDER_ENTRY_POINT "tovlinArnoldRenderForSummary"
using RenderEntry = void (*)(const PreparedRender &prepared, const MessageReport &report,
                             std::string &summary);

/// The name of the library's entry point that makes EmbeddedTextureFiles beside the scene file of its first
/// argument, or in a temporary folder for an empty path.
#define TOVLINARNOLD_TEXTURES_ENTRY_POINT "tovlinArnoldEmbeddedTextureFiles"
using TexturesEntry = void (*)(const std::filesystem::path &scene, std::unique_ptr<TextureFileSource> &files);

/// renderForSummary, run from the loaded library; a library that cannot be loaded is reported as an error
/// (where: "tovlin-arnold") naming the reason, and gives nothing.
std::string renderForSummaryFromLibrary(const PreparedRender &prepared, const MessageReport &report);

/// The library's EmbeddedTextureFiles, the library loaded for the first texture asked for. A library that
/// cannot be loaded is reported once as an error (where: "tovlin-arnold"), and gives no files.
class LibraryTextureFiles : public TextureFileSource
{
public:
    /// Files beside the scene file `scene` (an absolute path), or in a temporary folder for an empty path.
    LibraryTextureFiles(std::filesystem::path scene, MessageReport report);

    std::string file(const EmbeddedTexture &texture, const std::string &objectName) override;

    /// Whether it has given a file.
    bool gaveFiles() const { return m_gaveFiles; }

private:
    const std::filesystem::path m_scene;
    const MessageReport m_report;
    std::unique_ptr<TextureFileSource> m_files;
    bool m_failed = false;
    bool m_gaveFiles = false;
};

} // namespace TovlinArnoldTool
