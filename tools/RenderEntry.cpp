// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The entry points of the command's render library (see RenderLibrary.h).

#include "RenderLibrary.h"
#include "TextureFiles.h"

extern "C" __attribute__((visibility("default"))) void
tovlinArnoldRenderForSummary(const TovlinArnoldTool::PreparedRender &prepared,
                             const TovlinArnoldTool::MessageReport &report, std::string &summary)
{
    summary = TovlinArnoldTool::renderForSummary(prepared, report);
}

extern "C" __attribute__((visibility("default"))) void
tovlinArnoldEmbeddedTextureFiles(const std::filesystem::path &scene,
                                 std::unique_ptr<TovlinArnoldTool::TextureFileSource> &files)
{
    files = scene.empty() ? std::make_unique<TovlinArnoldTool::EmbeddedTextureFiles>()
                          : std::make_unique<TovlinArnoldTool::EmbeddedTextureFiles>(scene);
}
