// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Render.h"
#include "TextureFiles.h"

#include <ai.h>
#include <ai_stats.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace
{

/// Passes the renderer's messages on during a render: warnings and errors to the reporter (and not to the
/// console), "N% done" to the progress.
class MessageForwarder
{
public:
    // Members initialise in declaration order, so the reporter is bound and the console flags are
    // read before the callback is registered with `this`. The flags must be read before the body
    // silences the console, since the destructor puts them back.
    explicit MessageForwarder(const TovlinArnoldTool::RenderReporter &reporter)
        : m_reporter(reporter), m_consoleFlags(AiMsgGetConsoleFlags()),
          m_id(AiMsgRegisterCallback(receive, AI_LOG_INFO | AI_LOG_WARNINGS | AI_LOG_ERRORS, this))
    {
        AiMsgSetConsoleFlags(AI_LOG_NONE);
    }
    ~MessageForwarder()
    {
        AiMsgDeregisterCallback(m_id);
        AiMsgSetConsoleFlags(m_consoleFlags);
    }
    MessageForwarder(const MessageForwarder &) = delete;
    MessageForwarder &operator=(const MessageForwarder &) = delete;

private:
    static void receive(int kind, int, const char *text, AtParamValueMap *, void *self)
    {
        const auto &reporter = static_cast<MessageForwarder *>(self)->m_reporter;
        if (kind == AI_LOG_INFO)
        {
            // For "45% done" both conversions succeed, giving 45 and "done". The width in %5s
            // keeps the word and its terminator inside the 8 bytes, and other information texts
            // are dropped.
            int percent = 0;
            char rest[8] = {};
            if (reporter.progress && std::sscanf(text, "%d%% %5s", &percent, rest) == 2 &&
                std::strcmp(rest, "done") == 0)
            {
                reporter.progress(percent);
            }
        }
        else if (reporter.message)
        {
            // The callback is registered for three kinds and information is handled above, so
            // whatever is not an error counts as a warning.
            reporter.message(kind == AI_LOG_ERRORS ? Tovlin::Msg::Error : Tovlin::Msg::Warning, text);
        }
    }

    // A reference, not a copy: the reporter must outlive the forwarder.
    const TovlinArnoldTool::RenderReporter &m_reporter;
    const int m_consoleFlags;
    const unsigned m_id;
};

/// "Rendering [=====     ] 50%" on stderr while a render runs, when stderr is a terminal.
class ProgressBar
{
public:
    ProgressBar() : m_enabled(isatty(STDERR_FILENO)) {}

    /// Redraws the bar; thread safe.
    void update(int percent);
    /// Clears the bar, before other messages are printed.
    void finish();

private:
    const bool m_enabled;
    bool m_shown = false;
    std::mutex m_mutex;
};

void ProgressBar::update(int percent)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled)
    {
        return;
    }
    // Integer division fills whole cells: 50 gives 20 of 40, 99 gives 39, and only 100 or more
    // fills the bar. Without the clamp, a negative count converted to size_t would ask for an
    // enormous string.
    const int width = 40, filled = std::clamp(percent, 0, 100) * width / 100;
    std::cerr << "\rRendering [" << std::string(size_t(filled), '=')
              << std::string(size_t(width - filled), ' ') << "] " << percent << "%" << std::flush;
    m_shown = true;
}

void ProgressBar::finish()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shown)
    {
        // Returns to the start of the line and erases it, so the next text does not run into
        // remains of the bar.
        std::cerr << "\r\33[2K" << std::flush;
    }
}

/// The texts as a list in words: "A", "A and B", "A, B and C", each quoted when `quote` is.
std::string listed(const std::vector<std::string> &texts, bool quote)
{
    std::string result;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        // For A, B and C the separators are "", ", " and " and ". The first position is tested
        // before the last, so a single text gets no " and "; an empty list gives an empty string.
        result += (i == 0                  ? ""
                   : i + 1 == texts.size() ? " and "
                                           : ", ") +
                  (quote ? "\"" + texts[i] + "\"" : texts[i]);
    }
    return result;
}

} // namespace

TovlinArnoldTool::RenderResult TovlinArnoldTool::renderPrepared(const PreparedRender &prepared,
                                                                const RenderReporter &reporter)
{
    const auto start = std::chrono::steady_clock::now();
    RenderResult result;
    result.camera = prepared.camera;
    result.files = prepared.files;
    {
        // The inner scope ends the forwarding and restores the console flags as soon as the render
        // returns, before the statistics are read.
        const MessageForwarder forwarder(reporter);
        result.code = AiRender();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.rays = AiStatsGet().lastRenderRays;
    return result;
}

TovlinArnoldTool::RenderResult TovlinArnoldTool::renderScene(const HostScene &scene,
                                                             const RenderSettings &settings,
                                                             const RenderReporter &reporter)
{
    // A named local, so that it lives through the render and not only through the preparation that
    // uses it.
    EmbeddedTextureFiles textures;
    return renderPrepared(prepareRender(scene, settings, textures), reporter);
}

std::string TovlinArnoldTool::renderForSummary(const PreparedRender &prepared, const MessageReport &report)
{
    ProgressBar bar;
    RenderReporter reporter;
    reporter.message = [&](Tovlin::Msg::Level level, const std::string &message)
    {
        // Clears the bar first, so the message starts on an empty line; the next progress call
        // draws the bar again.
        bar.finish();
        report(level, "renderer", message);
    };
    reporter.progress = [&bar](int percent) { bar.update(percent); };
    const RenderResult result = renderPrepared(prepared, reporter);
    bar.finish();
    if (result.code != AI_SUCCESS)
    {
        report(Tovlin::Msg::Error, "tovlin-arnold", "Cannot render " + listed(result.files, true) + ".");
        return "";
    }
    char text[64];
    // The floor of 1e-9 seconds avoids dividing by zero. For example, 30,000,000 rays in 2 seconds
    // print as 15.0 million rays per second.
    std::snprintf(text, sizeof(text), " in %.2f seconds at %.1f million rays per second", result.seconds,
                  double(result.rays) / std::max(result.seconds, 1e-9) * 1e-6);
    return ", " + listed(result.files, false) + " rendered through " + result.camera + text;
}
