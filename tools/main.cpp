// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// tovlin-arnold: converts 3D files, or a built-in demo scene, into renderer nodes and writes the renderer's
// scene text. Exit codes: 0 on success, 1 when a file or an object could not be converted or the scene could
// not be written, 2 for bad arguments.

#include "Convert.h"
#include "DemoScene.h"
#include "HostScene.h"
#include "Render.h"

#include "TovlinArnold/UniverseBlock.h"

#include <ai.h>

#include <boost/format.hpp>

#include <tbb/global_control.h>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>

using namespace TovlinArnoldTool;

namespace
{

const char *g_usage =
    "Usage: tovlin-arnold [FILE...] [-o OUT] [--threads N]\n"
    "       tovlin-arnold [FILE...] --render IMAGE [--resolution WxH] [--samples N] [-o OUT] [--threads N]\n"
    "\n"
    "Converts 3D files (OBJ, glTF/GLB, PLY, FBX, Collada, STL and the other formats that Assimp reads) into\n"
    "renderer nodes and writes the renderer's scene text to standard output, or to OUT. Without a FILE it\n"
    "converts a built-in demo scene. With --render it then renders the scene to IMAGE (.png, .exr, .tif or\n"
    ".jpg) through its first camera, or a camera that frames it, and writes the scene text only with -o.\n"
    "\n"
    "Options:\n"
    "  -o OUT        write the scene to the file OUT\n"
    "  --threads N   convert with N threads (default: all cores)\n"
    "  --render IMAGE  render the scene to the file IMAGE\n"
    "  --resolution WxH  the picture's size in pixels (default: 640 wide, as high as the camera's aspect\n"
    "                asks; 640x480 through the framing camera)\n"
    "  --samples N   N by N samples per pixel (default: 3)\n"
    "  -h, --help    show this help\n";

const char *g_context = "tovlin-arnold";

using Clock = std::chrono::steady_clock;
// The progress line appears once a conversion has run this long, and is redrawn at most this often.
const Clock::duration g_progressDelay = std::chrono::milliseconds(500);
const Clock::duration g_progressInterval = std::chrono::milliseconds(100);

struct Arguments
{
    std::vector<std::string> files;
    std::string output = "-";
    bool outputGiven = false;
    std::optional<int> threads;
    std::optional<RenderSettings> render;
};

struct UsageError
{
    std::string reason;
};

int positiveInteger(const std::string &text)
{
    size_t end = 0;
    int value = 0;
    try
    {
        value = std::stoi(text, &end);
    }
    catch (const std::exception &)
    {
        end = 0;
    }
    if (end == 0 || end != text.size() || value < 1)
    {
        throw UsageError{"--threads needs a positive whole number, not \"" + text + "\""};
    }
    return value;
}

/// Parses the command line; an empty result asks for the help text.
std::optional<Arguments> parseArguments(int argc, char **argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string
        {
            if (i + 1 == argc)
            {
                throw UsageError{argument + " needs a value"};
            }
            return argv[++i];
        };
        if (argument == "-h" || argument == "--help")
        {
            return std::nullopt;
        }
        else if (argument == "-o")
        {
            arguments.output = value();
            arguments.outputGiven = true;
        }
        else if (argument == "--render" || argument == "--resolution" || argument == "--samples")
        {
            const std::string text = value();
            try
            {
                applyRenderOption(argument, text,
                                  arguments.render ? *arguments.render : arguments.render.emplace());
            }
            catch (const std::invalid_argument &e)
            {
                throw UsageError{e.what()};
            }
        }
        else if (argument == "--threads")
        {
            arguments.threads = positiveInteger(value());
        }
        else if (argument.size() > 1 && argument[0] == '-')
        {
            throw UsageError{"unknown option " + argument};
        }
        else
        {
            arguments.files.push_back(argument);
        }
    }
    if (arguments.render && arguments.render->output.empty())
    {
        throw UsageError{"--resolution and --samples need --render"};
    }
    return arguments;
}

std::string counted(size_t count, const char *noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

/// Prints messages to stderr as "LEVEL : where : message" and counts warnings and errors; debug messages are
/// dropped.
class ConsoleMessages : public Tovlin::MessageHandler
{
public:
    void handle(Level level, const std::string &context, const std::string &message) override
    {
        report(level, context, message);
    }

    void report(Level level, const std::string &where, const std::string &message)
    {
        if (level == Debug)
        {
            return;
        }
        std::cerr << levelAsString(level) << " : " << where << " : " << message << std::endl;
        warnings += level == Warning;
        errors += level == Error;
    }

    size_t warnings = 0;
    size_t errors = 0;
};

/// A line on stderr, kept up to date from the converting threads, telling how many objects are done. It
/// appears only on a terminal and only for conversions that take a while.
class ProgressLine
{
public:
    ProgressLine() : m_enabled(isatty(STDERR_FILENO)), m_start(Clock::now()), m_lastShown(m_start) {}

    void update(size_t done, size_t total)
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        const Clock::time_point now = Clock::now();
        if (!m_enabled || !lock || now - m_start < g_progressDelay || now - m_lastShown < g_progressInterval)
        {
            return;
        }
        m_lastShown = now;
        m_shown = true;
        std::cerr << boost::format("\rConverting: %i of %i objects") % done % total << std::flush;
    }

    /// Clears the line, before other messages are printed.
    void finish()
    {
        if (m_shown)
        {
            std::cerr << "\r\33[2K" << std::flush;
        }
    }

private:
    const bool m_enabled;
    const Clock::time_point m_start;
    Clock::time_point m_lastShown;
    bool m_shown = false;
    std::mutex m_mutex;
};

/// Imports every file into one scene; a file that cannot be read is reported and the others still are.
/// Returns the number of files imported.
size_t importFiles(const std::vector<std::string> &files, HostScene &scene, ConsoleMessages &console)
{
    size_t imported = 0;
    for (const std::string &file : files)
    {
        try
        {
            HostScene fileScene = importFile(file);
            scene.objects.insert(scene.objects.end(), std::make_move_iterator(fileScene.objects.begin()),
                                 std::make_move_iterator(fileScene.objects.end()));
            ++imported;
        }
        catch (const std::exception &e)
        {
            console.report(Tovlin::Msg::Error, g_context, e.what());
        }
    }
    makeNamesUnique(scene);
    return imported;
}

int run(const Arguments &arguments)
{
    const Clock::time_point start = Clock::now();
    std::optional<tbb::global_control> threads;
    if (arguments.threads)
    {
        threads.emplace(tbb::global_control::max_allowed_parallelism,
                        static_cast<size_t>(*arguments.threads));
    }

    ConsoleMessages console;
    const Tovlin::MessageHandler::Scope scope(&console);
    const TovlinArnold::UniverseBlock universe(true);

    HostScene scene;
    size_t files = 0;
    if (arguments.files.empty())
    {
        scene = demoScene();
    }
    else
    {
        files = importFiles(arguments.files, scene, console);
    }

    ProgressLine progress;
    const ConversionResult result =
        convertScene(scene, [&progress](size_t done, size_t total) { progress.update(done, total); });
    progress.finish();
    for (const ObjectMessage &message : result.messages)
    {
        console.report(message.level, message.object + " : " + message.context, message.message);
    }

    if ((!arguments.render || arguments.outputGiven) && !AiSceneWrite(nullptr, arguments.output.c_str()))
    {
        console.report(Tovlin::Msg::Error, g_context,
                       boost::str(boost::format("Cannot write the scene to \"%s\".") % arguments.output));
    }
    const std::string rendered =
        arguments.render ? renderForSummary(scene, *arguments.render,
                                            [&console](Tovlin::Msg::Level level, const std::string &where,
                                                       const std::string &message)
                                            { console.report(level, where, message); })
                         : "";

    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cerr << boost::format("%s: %s, %s, %s, %s, %s%s, %.2f seconds") % g_context %
                     (arguments.files.empty() ? std::string("demo scene") : counted(files, "file")) %
                     counted(scene.objects.size(), "object") % counted(result.nodes, "node") %
                     counted(console.warnings, "warning") % counted(console.errors, "error") % rendered %
                     seconds
              << std::endl;
    return console.errors ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<Arguments> arguments;
    try
    {
        arguments = parseArguments(argc, argv);
    }
    catch (const UsageError &e)
    {
        std::cerr << "tovlin-arnold: " << e.reason << "\n\n" << g_usage;
        return 2;
    }
    if (!arguments)
    {
        std::cout << g_usage;
        return 0;
    }
    try
    {
        return run(*arguments);
    }
    catch (const std::exception &e)
    {
        std::cerr << "tovlin-arnold: " << e.what() << std::endl;
        return 1;
    }
}
