// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// tovlin-arnold: converts 3D files, or a built-in demo scene, into renderer nodes and writes the renderer's
// scene text. Exit codes: 0 on success, 1 when a file or an object could not be converted or the scene could
// not be written, or when the renderer reported errors; 2 for bad arguments.

#include "Convert.h"
#include "DemoScene.h"
#include "HostScene.h"
#include "ImportServer.h"
#include "IsolatedImport.h"
#include "OutputFile.h"
#include "Render.h"
#include "RenderLibrary.h"
#include "SceneFile.h"
#include "Sequence.h"
#include "Submit.h"

#include "TovlinArnold/UniverseBlock.h"

#include <ai.h>

#include <boost/format.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>

using namespace TovlinArnoldTool;

namespace
{

const char *g_usage =
    "Usage: tovlin-arnold [FILE...] [-o OUT] [--threads N]\n"
    "       tovlin-arnold [FILE...] --render IMAGE [--resolution WxH] [--samples N] [--camera NAME]\n"
    "                     [--up y|z] [-o OUT] [--threads N]\n"
    "       tovlin-arnold SCENE.ass... --outputs [--render IMAGE] [OPTIONS...]\n"
    "       tovlin-arnold [FILE...] --frames A-B[xSTEP] --render IMAGE --submit slurm|script\n"
    "                     [--frames-per-task N] [--partition P] [--time LIMIT] [OPTIONS...]\n"
    "\n"
    "Converts 3D files (OBJ, glTF/GLB, PLY, FBX, Collada, STL and the other formats that Assimp reads) into\n"
    "renderer nodes and writes the renderer's scene text to standard output, or to OUT. Without a FILE it\n"
    "converts a built-in demo scene. A FILE ending in \".ass\" is scene text, loaded as it is. With "
    "--render\n"
    "it then renders the scene to IMAGE (.png, .exr, .tif or .jpg) through its active or first camera, or a\n"
    "camera that frames it, and writes the scene text only with -o.\n"
    "\n"
    "Options:\n"
    "  -o OUT        write the scene to the file OUT, as it is rendered: its camera, options and shaders,\n"
    "                and the textures that the files hold beside it (OUT's name.texture0.tif, ...)\n"
    "  --threads N   convert with N threads (default: all cores; at most as many as the machine runs)\n"
    "  --import-timeout SECONDS\n"
    "                stop importing a file after SECONDS (default: 600)\n"
    "  --render IMAGE  render the scene to the file IMAGE\n"
    "  --outputs     render the outputs of the scene files' options to their drivers' files (each driver's\n"
    "                \"filename\", relative to the working folder), besides IMAGE when --render is given\n"
    "  --resolution WxH  the picture's size in pixels (default: 640 wide, as high as the camera's aspect\n"
    "                asks; 640x480 through the framing camera; a scene file's options)\n"
    "  --samples N   N by N samples per pixel (default: 3; a scene file's options)\n"
    "  --camera NAME render through the camera of that name or node path, or \"frame\" for a camera that\n"
    "                frames the scene (default: a scene file's options' camera, else the file's active\n"
    "                camera, else its first, else \"frame\")\n"
    "  --up y|z      the world's up axis for the framing camera (default: the one the files state, as\n"
    "                FBX files do, else y)\n"
    "  --frame F     sample the files' animation at frame F (default: the animation's start)\n"
    "  --fps N       frames per second (default: the file's own, else 24)\n"
    "  --shutter OPEN,CLOSE  the shutter in frames relative to the frame (default: -0.25,0.25)\n"
    "  --motion-samples N  motion samples over the shutter (default: 2 for an animated file, else 1)\n"
    "  --animation NAME|INDEX  the animation to sample (default: the first)\n"
    "  --frames A-B[xSTEP]  render the frames A to B (every STEP-th), each on its own: a run of # in FILE,\n"
    "                IMAGE and OUT gives the frame number padded to its length (out.####.png)\n"
    "  --skip-existing  render only the frames whose files are missing\n"
    "  --submit slurm|script\n"
    "                write a batch script beside the frames that renders them as a Slurm job array, each\n"
    "                task running this command on its frames; \"slurm\" submits it with sbatch\n"
    "  --frames-per-task N  the frames each task renders (default: 1)\n"
    "  --partition P, --time LIMIT  the job's Slurm partition, and its time limit per task\n"
    "  -h, --help    show this help\n";

const char *g_context = "tovlin-arnold";

using Clock = std::chrono::steady_clock;
// The progress line appears once a conversion has run this long, and is redrawn at most this often.
const Clock::duration g_progressDelay = std::chrono::milliseconds(500);
const Clock::duration g_progressInterval = std::chrono::milliseconds(100);
const std::chrono::seconds g_defaultImportTimeout(600);
// The command runs itself to import each file in a process of its own.
const char *g_selfProgram = "/proc/self/exe";

struct Arguments
{
    std::vector<std::string> files;
    std::string output = "-";
    bool outputGiven = false;
    std::optional<int> threads;
    std::chrono::seconds importTimeout = g_defaultImportTimeout;
    std::optional<RenderSettings> render;
    AnimationRequest animation;
    std::optional<FrameRange> frames;
    /// The frame of the sequence this run renders, and its label in the summary.
    std::optional<int> sequenceFrame;
    std::string sequenceLabel;
    /// Frames whose files all exist are left as they are (--skip-existing).
    bool skipExisting = false;
    /// Every option but those of --submit, as given, for the tasks of a submitted sequence.
    std::vector<CommandOption> options;
    std::optional<SubmitSettings> submit;
};

struct UsageError
{
    std::string reason;
};

/// An output that is one of the input files (the same file, under any name) would destroy it.
void refuseOutputAmongInputs(const Arguments &arguments)
{
    if (arguments.output == "-")
    {
        return;
    }
    for (const std::string &file : arguments.files)
    {
        std::error_code error;
        if (std::filesystem::equivalent(arguments.output, file, error))
        {
            throw UsageError{"-o \"" + arguments.output + "\" is the input file \"" + file + "\""};
        }
    }
}

/// Parses the command line; an empty result asks for the help text.
/// The arguments; std::invalid_argument for a value an option cannot take.
std::optional<Arguments> readArguments(int argc, char **argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i)
    {
        const int optionIndex = i;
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
        else if (argument == "--render" || argument == "--resolution" || argument == "--samples" ||
                 argument == "--camera" || argument == "--up")
        {
            const std::string text = value();
            applyRenderOption(argument, text,
                              arguments.render ? *arguments.render : arguments.render.emplace());
        }
        else if (argument == "--outputs")
        {
            (arguments.render ? *arguments.render : arguments.render.emplace()).sceneOutputs = true;
        }
        else if (argument == "--frames")
        {
            arguments.frames = parseFrameRange(argument, value());
        }
        else if (isAnimationOption(argument))
        {
            const std::string text = value();
            applyAnimationOption(argument, text, arguments.animation);
        }
        else if (argument == "--threads")
        {
            arguments.threads = positiveInteger(argument, value());
        }
        else if (argument == "--import-timeout")
        {
            arguments.importTimeout = std::chrono::seconds(positiveInteger(argument, value()));
        }
        else if (argument == "--skip-existing")
        {
            arguments.skipExisting = true;
        }
        else if (isSubmitOption(argument))
        {
            const std::string text = value();
            applySubmitOption(argument, text,
                              arguments.submit ? *arguments.submit : arguments.submit.emplace());
            continue;
        }
        else if (argument.size() > 1 && argument[0] == '-')
        {
            throw UsageError{"unknown option " + argument};
        }
        else
        {
            arguments.files.push_back(argument);
            continue;
        }
        arguments.options.push_back(
            {argument, i > optionIndex ? std::optional<std::string>(argv[i]) : std::nullopt});
    }
    return arguments;
}

/// A submitted sequence needs its frames; --skip-existing is for sequences.
void refuseIncompleteSubmission(const Arguments &arguments)
{
    if (arguments.skipExisting && !arguments.frames)
    {
        throw UsageError{"--skip-existing needs --frames"};
    }
    if (arguments.submit && arguments.submit->target.empty())
    {
        throw UsageError{"--frames-per-task, --partition and --time need --submit"};
    }
    if (arguments.submit && !arguments.frames)
    {
        throw UsageError{"--submit needs --frames"};
    }
}

/// Each frame of a sequence writes files of its own: every output's name must hold its frame number.
void refuseSequenceWithoutFrameNames(const Arguments &arguments)
{
    if (!arguments.frames)
    {
        return;
    }
    if (arguments.animation.frame)
    {
        throw UsageError{"--frame and --frames cannot be given together"};
    }
    if (arguments.render && arguments.render->sceneOutputs)
    {
        throw UsageError{"--outputs renders one frame: it cannot be given with --frames"};
    }
    const bool sceneWritten = !arguments.render || arguments.outputGiven;
    if ((sceneWritten && !hasFrameNumber(arguments.output)) ||
        (arguments.render && !hasFrameNumber(arguments.render->output)))
    {
        throw UsageError{"--frames needs a # for the frame number in the name of each output (-o OUT, "
                         "--render IMAGE), such as out.####.png"};
    }
}

std::optional<Arguments> parseArguments(int argc, char **argv)
{
    std::optional<Arguments> arguments;
    try
    {
        arguments = readArguments(argc, argv);
    }
    catch (const std::invalid_argument &e)
    {
        throw UsageError{e.what()};
    }
    if (arguments)
    {
        refuseOutputAmongInputs(*arguments);
        if (arguments->render && arguments->render->output.empty() && !arguments->render->sceneOutputs)
        {
            throw UsageError{"--resolution, --samples, --camera and --up need --render or --outputs"};
        }
        refuseSequenceWithoutFrameNames(*arguments);
        refuseIncompleteSubmission(*arguments);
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

/// Counts the renderer's own warnings and errors that it prints to stderr itself, from any thread; those it
/// does not print (a render passes them on as the command's own messages) are counted there.
class RendererMessages
{
public:
    RendererMessages()
        : m_id(AiMsgRegisterCallback(&RendererMessages::count, AI_LOG_WARNINGS | AI_LOG_ERRORS, this))
    {
    }
    RendererMessages(const RendererMessages &) = delete;
    RendererMessages &operator=(const RendererMessages &) = delete;
    ~RendererMessages() { AiMsgDeregisterCallback(m_id); }

    std::atomic<size_t> warnings{0};
    std::atomic<size_t> errors{0};

private:
    static void count(int, int severity, const char *, AtParamValueMap *, void *user)
    {
        RendererMessages &messages = *static_cast<RendererMessages *>(user);
        const int printed = AiMsgGetConsoleFlags();
        messages.errors += severity == AI_SEVERITY_ERROR && (printed & AI_LOG_ERRORS);
        messages.warnings += severity == AI_SEVERITY_WARNING && (printed & AI_LOG_WARNINGS);
    }

    const unsigned m_id;
};

/// Why `file` cannot be read, in the system's words ("it is a directory" for one); empty when it can.
std::string unreadableInput(const std::string &file)
{
    // Without blocking: a pipe without a writer would hold the open.
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        return std::strerror(errno);
    }
    struct stat status;
    const bool directory = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    close(fd);
    return directory ? "it is a directory" : "";
}

/// Imports one file, or loads it into the universe when it is scene text (adding the nodes it made to
/// `loadedNodes`); a file that cannot be read is reported and gives no objects. True when it was read.
bool importFileInto(const std::string &file, const Arguments &arguments, ImportsAhead &imports,
                    HostScene &scene, size_t &loadedNodes, ConsoleMessages &console)
{
    try
    {
        if (isSceneFile(file))
        {
            loadedNodes += loadSceneFile(file);
            return true;
        }
        HostScene fileScene = imports.next(arguments.animation);
        scene.objects.insert(scene.objects.end(), std::make_move_iterator(fileScene.objects.begin()),
                             std::make_move_iterator(fileScene.objects.end()));
        scene.animations.insert(scene.animations.end(), fileScene.animations.begin(),
                                fileScene.animations.end());
        return true;
    }
    catch (const std::exception &e)
    {
        console.report(Tovlin::Msg::Error, g_context, e.what());
        return false;
    }
}

/// Imports every file into one scene, up to `threads` at once (0: as many as the machine runs), and loads the
/// scene text files (counting their nodes in `loadedNodes`); returns the number of files read.
size_t importFiles(const Arguments &arguments, size_t threads, HostScene &scene, size_t &loadedNodes,
                   ConsoleMessages &console)
{
    std::vector<std::string> unreadable, imported;
    for (const std::string &file : arguments.files)
    {
        unreadable.push_back(unreadableInput(file));
        if (unreadable.back().empty() && !isSceneFile(file))
        {
            imported.push_back(file);
        }
    }
    ImportsAhead imports(imported, g_selfProgram, arguments.importTimeout,
                         threads ? threads : availableThreads());
    size_t read = 0;
    for (size_t i = 0; i < arguments.files.size(); ++i)
    {
        const std::string &file = arguments.files[i];
        if (!unreadable[i].empty())
        {
            console.report(Tovlin::Msg::Error, g_context,
                           (isSceneFile(file) ? "Cannot load the scene file \"" : "Cannot import \"") + file +
                               "\": " + unreadable[i]);
            continue;
        }
        read += importFileInto(file, arguments, imports, scene, loadedNodes, console);
    }
    makeNamesUnique(scene);
    return read;
}

/// The threads to convert and render with: the count asked for, capped with a warning at what the machine
/// runs; 0 for all of them.
size_t threadLimit(const Arguments &arguments, ConsoleMessages &console)
{
    if (!arguments.threads)
    {
        return 0;
    }
    const size_t available = availableThreads();
    size_t threads = size_t(*arguments.threads);
    if (threads > available)
    {
        console.report(Tovlin::Msg::Warning, g_context,
                       boost::str(boost::format("--threads %i is more than the %i threads this machine runs: "
                                                "converting with %i") %
                                  threads % available % available));
        threads = available;
    }
    return threads;
}

/// Converts the scene into the universe and reports what its objects' conversions issued; returns the
/// counts of nodes made.
ConversionResult convert(const HostScene &scene, size_t threads, ConsoleMessages &console)
{
    ProgressLine progress;
    const ConversionResult result = convertScene(
        scene, [&progress](size_t done, size_t total) { progress.update(done, total); }, threads);
    progress.finish();
    for (const ObjectMessage &message : result.messages)
    {
        console.report(message.level, message.object + " : " + message.context, message.message);
    }
    return result;
}

/// "N nodes" made and loaded, and when some conversions made instances "N nodes (S shapes, I instances)";
/// the other nodes are cameras and the nodes of scene text files.
std::string nodesMade(const ConversionResult &converted, size_t loadedNodes)
{
    const std::string nodes = counted(converted.nodes + loadedNodes, "node");
    if (!converted.instances)
    {
        return nodes;
    }
    return boost::str(boost::format("%s (%s, %s)") % nodes % counted(converted.shapes, "shape") %
                      counted(converted.instances, "instance"));
}

/// Writes the scene text to `path`; returns the system's reason for a failure, empty when written. The
/// renderer's own message would name `path`, which may be a temporary file: the caller reports the failure.
std::string writeSceneText(const char *path)
{
    const int consoleFlags = AiMsgGetConsoleFlags();
    AiMsgSetConsoleFlags(consoleFlags & ~AI_LOG_ERRORS);
    errno = 0;
    const bool written = AiSceneWrite(nullptr, path);
    const int error = errno;
    AiMsgSetConsoleFlags(consoleFlags);
    return written ? "" : error ? std::strerror(error) : "the renderer could not write it";
}

/// Writes the scene text to `output` whole or not at all (see writeWhole). Standard output ("-") and outputs
/// that are not regular files (a device, a pipe) are written directly. Returns the system's reason for a
/// failure; empty when written.
std::string writeScene(const std::string &output)
{
    const std::filesystem::path target = wholeFileTarget(output);
    return target.empty() ? writeSceneText(output.c_str()) : writeWhole(target, writeSceneText);
}

/// The render settings; a scene that moves is seen through the shutter asked for, and a loaded scene file
/// through its options.
RenderSettings renderSettings(const Arguments &arguments, const HostScene &scene)
{
    RenderSettings settings = arguments.render.value_or(RenderSettings());
    settings.sceneOptions = std::any_of(arguments.files.begin(), arguments.files.end(), isSceneFile);
    settings.protectedFiles = arguments.files;
    if (arguments.outputGiven && arguments.output != "-")
    {
        settings.protectedFiles.push_back(arguments.output);
    }
    if (std::any_of(scene.objects.begin(), scene.objects.end(),
                    [](const SceneObject &object) { return !object.sampleTimes.empty(); }))
    {
        settings.shutterStart = static_cast<float>(arguments.animation.shutterOpen);
        settings.shutterEnd = static_cast<float>(arguments.animation.shutterClose);
    }
    return settings;
}

/// The universe prepared for a render (and for the scene text, which holds what is rendered with); nothing,
/// after an error naming the reason, when it cannot be.
std::optional<PreparedRender> prepare(const HostScene &scene, const RenderSettings &settings,
                                      TextureFileSource &textures, ConsoleMessages &console)
{
    try
    {
        return prepareRender(scene, settings, textures);
    }
    catch (const std::invalid_argument &e)
    {
        console.report(Tovlin::Msg::Error, g_context, e.what());
        return std::nullopt;
    }
}

/// The summary's words on what the files' animations were sampled at.
std::string sampled(const HostScene &scene)
{
    std::string result;
    for (const std::string &animation : scene.animations)
    {
        result += ", " + animation;
    }
    return result;
}

int run(const Arguments &arguments)
{
    const Clock::time_point start = Clock::now();
    // A write beyond the file-size limit then fails as an error instead of ending the command.
    std::signal(SIGXFSZ, SIG_IGN);

    ConsoleMessages console;
    const Tovlin::MessageHandler::Scope scope(&console);
    const RendererMessages renderer;
    const size_t threads = threadLimit(arguments, console);
    const TovlinArnold::UniverseBlock universe(true);

    HostScene scene;
    size_t files = 0;
    size_t loadedNodes = 0;
    if (arguments.files.empty())
    {
        scene = demoScene();
    }
    else
    {
        files = importFiles(arguments, threads, scene, loadedNodes, console);
    }

    const ConversionResult converted = convert(scene, threads, console);
    // A frame of a sequence that lacks a file writes nothing, so that it is not taken for done.
    const bool write = !arguments.sequenceFrame || files == arguments.files.size();
    const bool writeText = write && (!arguments.render || arguments.outputGiven);
    const MessageReport report =
        [&console](Tovlin::Msg::Level level, const std::string &where, const std::string &message)
    { console.report(level, where, message); };
    // Embedded textures go beside the scene file written, else (standard output, or only a render) to
    // temporary files.
    const std::filesystem::path sceneFile = writeText ? wholeFileTarget(arguments.output) : "";
    LibraryTextureFiles textures(sceneFile, report);
    const std::optional<PreparedRender> prepared =
        write ? prepare(scene, renderSettings(arguments, scene), textures, console) : std::nullopt;

    if (prepared && writeText)
    {
        if (sceneFile.empty() && textures.gaveFiles())
        {
            console.report(
                Tovlin::Msg::Warning, g_context,
                "The scene text written to " +
                    (arguments.output == "-" ? "standard output" : "\"" + arguments.output + "\"") +
                    " names its embedded textures by temporary files, removed when the command ends: "
                    "write it to a file (-o FILE.ass) to keep them beside it");
        }
        if (const std::string reason = writeScene(arguments.output); !reason.empty())
        {
            console.report(Tovlin::Msg::Error, g_context,
                           boost::str(boost::format("Cannot write the scene to \"%s\": %s") %
                                      arguments.output % reason));
        }
    }
    if (prepared && arguments.render && threads)
    {
        // After the scene text, which is the same for any thread count.
        AiNodeSetInt(AiNodeLookUpByName(nullptr, AtString("options")), AtString("threads"), int(threads));
    }
    const std::string rendered = !write ? ", nothing written"
                                 : prepared && arguments.render
                                     ? renderForSummaryFromLibrary(*prepared, report)
                                     : "";

    const size_t warnings = console.warnings + renderer.warnings;
    const size_t errors = console.errors + renderer.errors;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string frame = arguments.sequenceFrame ? arguments.sequenceLabel + ": " : "";
    std::cerr << boost::format("%s: %s%s, %s, %s%s, %s, %s%s, %.2f seconds") % g_context % frame %
                     (arguments.files.empty() ? std::string("demo scene") : counted(files, "file")) %
                     counted(scene.objects.size(), "object") % nodesMade(converted, loadedNodes) %
                     sampled(scene) % counted(warnings, "warning") % counted(errors, "error") % rendered %
                     seconds
              << std::endl;
    return errors ? 1 : 0;
}

/// The arguments of one frame of the sequence: its own file names and its frame. An output that is one of
/// the frame's inputs fails that frame alone.
Arguments frameArguments(const Arguments &arguments, int frame, const std::string &label)
{
    Arguments result = arguments;
    result.frames.reset();
    result.sequenceFrame = frame;
    result.sequenceLabel = label;
    result.animation.frame = frame;
    for (std::string &file : result.files)
    {
        file = frameName(file, frame);
    }
    result.output = frameName(arguments.output, frame);
    if (result.render)
    {
        result.render->output = frameName(arguments.render->output, frame);
    }
    return result;
}

/// Whether every file the frame writes is there.
bool frameWritten(const Arguments &frame)
{
    const bool sceneWritten = !frame.render || frame.outputGiven;
    return (!sceneWritten || std::filesystem::is_regular_file(frame.output)) &&
           (!frame.render || std::filesystem::is_regular_file(frame.render->output));
}

/// Writes the batch script of a submitted sequence and submits it.
int submitSequence(const Arguments &arguments)
{
    const std::filesystem::path program = std::filesystem::read_symlink(g_selfProgram);
    const std::string &output = arguments.render ? arguments.render->output : arguments.output;
    return submitJob(batchJob(program.string(), arguments.options, arguments.files, output, *arguments.frames,
                              *arguments.submit),
                     std::cout, std::cerr);
}

int runSequence(const Arguments &arguments)
{
    return renderSequence(
        *arguments.frames,
        [&arguments](int frame, const std::string &label)
        {
            std::string reason;
            try
            {
                const Arguments frameRun = frameArguments(arguments, frame, label);
                refuseOutputAmongInputs(frameRun);
                if (arguments.skipExisting && frameWritten(frameRun))
                {
                    std::cerr << g_context << ": " << label << ": its files exist, skipped" << std::endl;
                    return 0;
                }
                return run(frameRun);
            }
            catch (const UsageError &e)
            {
                reason = e.reason;
            }
            catch (const std::exception &e)
            {
                reason = e.what();
            }
            std::cerr << "ERROR : " << g_context << " : " << label << ": " << reason << std::endl;
            return 1;
        },
        std::cerr, isatty(STDERR_FILENO));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], importServerArgument) == 0)
    {
        return runImportServer();
    }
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
        if (arguments->submit)
        {
            return submitSequence(*arguments);
        }
        return arguments->frames ? runSequence(*arguments) : run(*arguments);
    }
    catch (const std::exception &e)
    {
        std::cerr << "tovlin-arnold: " << e.what() << std::endl;
        return 1;
    }
}
