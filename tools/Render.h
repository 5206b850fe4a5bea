// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "RenderSetup.h"

#include "Tovlin/MessageHandler.h"

#include <functional>
#include <string>

/// Rendering a converted host scene, as tovlin-arnold --render does, once the universe is prepared for it
/// (RenderSetup.h).
namespace TovlinArnoldTool
{

struct RenderResult
{
    /// AiRender's result.
    int code = 0;
    double seconds = 0.0;
    unsigned long long rays = 0;
    /// The camera rendered through: "\"NAME\"", or "the framing camera".
    std::string camera;
    /// The picture files rendered: `output`, then the files of the drivers the options' outputs name.
    std::vector<std::string> files;
};

/// Receives the renderer's warnings and errors during a render, and the progress in percent.
struct RenderReporter
{
    std::function<void(Tovlin::Msg::Level level, const std::string &message)> message;
    std::function<void(int percent)> progress;
};

/// Renders the prepared universe.
RenderResult renderPrepared(const PreparedRender &prepared, const RenderReporter &reporter);

/// Prepares the universe for `scene`, already converted into it, with embedded textures in temporary files,
/// and renders it. Throws std::invalid_argument as prepareRender does.
RenderResult renderScene(const HostScene &scene, const RenderSettings &settings,
                         const RenderReporter &reporter);

/// Reports a message with where it comes from.
using MessageReport =
    std::function<void(Tovlin::Msg::Level level, const std::string &where, const std::string &message)>;

/// Renders the prepared universe as the command does: a progress bar on stderr when it is a terminal, the
/// renderer's warnings and errors reported (where: "renderer"), and a failed render reported as an error.
/// Returns the words the summary line adds: ", OUT rendered through CAMERA in S seconds at R million rays
/// per second" (", OUT, A and B rendered ..." with the drivers' files), or nothing after a failure.
std::string renderForSummary(const PreparedRender &prepared, const MessageReport &report);

} // namespace TovlinArnoldTool
