// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Render.h"

/// The command's rendering as a library of its own (libtovlin-arnold-render.so, made of Render.cpp and
/// TextureFiles.cpp), loaded only when the command renders, so that a run that does not render loads neither
/// it nor OpenImageIO, which it links for embedded textures. It is looked for only in the command's library
/// folder, by the absolute path of the running program (/proc/self/exe) and the folder's place relative to
/// the program's, fixed when the command is built: no search path, nothing an input can change.
namespace TovlinArnoldTool
{

/// The name of the library's entry point, renderForSummary with its result through the last argument.
#define TOVLINARNOLD_RENDER_ENTRY_POINT "tovlinArnoldRenderForSummary"
using RenderEntry = void (*)(const HostScene &scene, const RenderSettings &settings,
                             const MessageReport &report, std::string &summary);

/// renderForSummary, run from the loaded library; a library that cannot be loaded is reported as an error
/// (where: "tovlin-arnold") naming the reason, and gives nothing.
std::string renderForSummaryFromLibrary(const HostScene &scene, const RenderSettings &settings,
                                        const MessageReport &report);

} // namespace TovlinArnoldTool
