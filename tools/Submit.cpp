// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Submit.h"

#include "Render.h"

#include <boost/format.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

using namespace TovlinArnoldTool;

namespace
{

// Turns a sequence render into a Slurm array job. The options are checked as they are read,
// batchJob gathers them with the command's words into a BatchJob, and submitJob writes the script
// that batchScript makes of it and, if asked, hands that to sbatch. The frames are shared out by
// taskCount and by the script's own shell arithmetic, which have to agree. batchOptions feeds both
// the script's header and the sbatch command line.
const char *g_jobName = "tovlin-arnold";
// Each task's output and messages, in the folder sbatch runs the job from (%A the job, %a the task).
const char *g_taskLog = "tovlin-arnold-%A_%a.log";
// The task's index can be no longer than this, which keeps the script's arithmetic far from overflowing.
const int g_maxIndexDigits = 9;

// Refuses empty text, spaces and newlines. This matters because batchScript writes the accepted
// values unquoted into its "#SBATCH" lines.
bool onlyCharacters(const std::string &text, const char *allowed)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(),
                       [allowed](char c)
                       { return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(allowed, c); });
}

/// The whole number at the start of `text` from `position`, which it moves past the number.
int integerAt(const std::string &text, size_t &position)
{
    size_t end = 0;
    const int value = std::stoi(text.substr(position), &end);
    // std::stoi skips leading spaces and takes a '+', so both are refused here. A '-' is allowed:
    // "-5--1" reads as first -5 and last -1.
    if (end == 0 || std::isspace(static_cast<unsigned char>(text[position])) || text[position] == '+')
    {
        throw std::invalid_argument("not a number");
    }
    position += end;
    return value;
}

// Resolves against the current folder, so it has to run in the folder the command was started
// from.
std::string absolute(const std::string &path)
{
    return std::filesystem::absolute(path).string();
}

/// The script's name for the sequence `output`: its file name up to its "#" padding (or its extension),
/// without the separators that end it, and ".sbatch".
std::string scriptBeside(const std::string &output)
{
    const std::filesystem::path path = absolute(output);
    std::string stem = path.filename().string();
    const size_t padding = stem.find('#');
    stem = padding == std::string::npos ? path.stem().string() : stem.substr(0, padding);
    // "shot_.####.exr" is cut to "shot_." and ends as "shot"; "####.exr" leaves nothing, and the
    // name becomes "frames".
    while (!stem.empty() && std::strchr("._-", stem.back()))
    {
        stem.pop_back();
    }
    return (path.parent_path() / ((stem.empty() ? std::string("frames") : stem) + ".sbatch")).string();
}

/// The first executable `name` in the directories of PATH; empty when there is none.
std::string findOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':'))
    {
        // An empty entry in PATH stands for the current folder, as in a shell.
        const std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
        // Folders commonly have execute permission too, so they have to be ruled out separately.
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
        {
            return candidate;
        }
    }
    return "";
}

/// Writes `text` to `path`, executable as far as the umask allows; false on failure.
bool writeScript(const std::string &path, const std::string &text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (fd < 0)
    {
        return false;
    }
    size_t written = 0;
    while (written < text.size())
    {
        // A short write goes on from where it stopped, and an interrupted one is tried again.
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR)
        {
            break;
        }
        written += count > 0 ? size_t(count) : 0;
    }
    // close can report a write error that came late, so its result counts too.
    return close(fd) == 0 && written == text.size();
}

struct ProgramRun
{
    // Stays -1 when the program could not be started or did not exit by itself, for example when a
    // signal ended it.
    int exitCode = -1;
    std::string out;
};

/// Runs `arguments` (the program's path first), reading its standard output; its standard error is the
/// command's.
ProgramRun runProgram(const std::vector<std::string> &arguments)
{
    int pipeEnds[2];
    // Both ends close on exec. dup2 clears that mark on the copy that becomes standard output, so
    // this copy is the only one the program keeps.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        return {};
    }
    // Built before the fork, so that the child has nothing to allocate. The pointers refer to the
    // strings in arguments, which must outlive the call.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
    {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(pipeEnds[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves without flushing the output buffers copied
        // from the parent, which would otherwise be written twice.
        _exit(127);
    }
    // While the parent held a write end, the read below would never meet the end of the output.
    close(pipeEnds[1]);
    ProgramRun run;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) != 0)
    {
        if (count > 0)
        {
            run.out.append(buffer, size_t(count));
        }
        else if (errno != EINTR)
        {
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    // Waits only after reading to the end, as a program blocked on a full pipe would never exit.
    // If the fork failed there is no child, and the result is -1.
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    run.exitCode = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// For frames 1 to 10 in steps of 2, three to a task, this gives "frames 1-10x2 as 2 tasks of 3
// frames".
std::string describe(const BatchJob &job)
{
    const int tasks = taskCount(job);
    return boost::str(
        boost::format("frames %i-%i%s as %i task%s of %i frame%s") % job.frames.first % job.frames.last %
        (job.frames.step == 1 ? std::string() : "x" + std::to_string(job.frames.step)) % tasks %
        (tasks == 1 ? "" : "s") % job.settings.framesPerTask % (job.settings.framesPerTask == 1 ? "" : "s"));
}

} // namespace

FrameRange TovlinArnoldTool::parseFrameRange(const std::string &option, const std::string &text)
{
    std::optional<FrameRange> frames;
    try
    {
        FrameRange read;
        size_t position = 0;
        read.first = integerAt(text, position);
        if (position < text.size() && text[position] == '-')
        {
            read.last = integerAt(text, ++position);
        }
        else
        {
            throw std::invalid_argument("no last frame");
        }
        if (position < text.size() && text[position] == 'x')
        {
            read.step = integerAt(text, ++position);
        }
        // The whole text has to be used up, so "1-10x2a" is refused.
        if (position == text.size() && read.first <= read.last && read.step > 0)
        {
            frames = read;
        }
    }
    catch (const std::exception &)
    {
    }
    // Errors thrown while parsing, such as a number too large for an int, end in this same
    // message.
    if (!frames)
    {
        throw std::invalid_argument(option + " needs FIRST-LAST or FIRST-LASTxSTEP (FIRST not above LAST, " +
                                    "STEP positive), not \"" + text + "\"");
    }
    // The frames are counted, and the tasks' shares worked out, in an int.
    if ((static_cast<long long>(frames->last) - frames->first) / frames->step >=
        std::numeric_limits<int>::max())
    {
        // The quotient tested above is the frame count less one, so keeping it below the largest
        // int lets frameCount add 1.
        throw std::invalid_argument(option + " \"" + text + "\" holds more frames than can be counted");
    }
    return *frames;
}

int TovlinArnoldTool::frameCount(const FrameRange &frames)
{
    // For 1-10x2 this is 9 / 2 + 1 = 5: frames 1, 3, 5, 7 and 9. The last frame is not reached
    // when the step does not land on it.
    return int((static_cast<long long>(frames.last) - frames.first) / frames.step + 1);
}

bool TovlinArnoldTool::isSubmitOption(const std::string &option)
{
    return option == "--submit" || option == "--frames-per-task" || option == "--partition" ||
           option == "--time";
}

// Expects an option that isSubmitOption accepts, since the last branch takes whatever is left as
// "--time".
void TovlinArnoldTool::applySubmitOption(const std::string &option, const std::string &value,
                                         SubmitSettings &settings)
{
    if (option == "--submit")
    {
        if (value != "slurm" && value != "script")
        {
            throw std::invalid_argument("--submit needs \"slurm\" or \"script\", not \"" + value + "\"");
        }
        settings.target = value;
    }
    else if (option == "--frames-per-task")
    {
        settings.framesPerTask = positiveInteger(option, value);
    }
    else if (option == "--partition")
    {
        if (!onlyCharacters(value, "._-,"))
        {
            throw std::invalid_argument("--partition needs partition names of letters, digits and \"._-\", "
                                        "separated by commas, not \"" +
                                        value + "\"");
        }
        settings.partition = value;
    }
    else
    {
        if (!onlyCharacters(value, ":-"))
        {
            throw std::invalid_argument("--time needs a Slurm time limit (MINUTES, HOURS:MINUTES:SECONDS, "
                                        "DAYS-HOURS, ...), not \"" +
                                        value + "\"");
        }
        settings.timeLimit = value;
    }
}

BatchJob TovlinArnoldTool::batchJob(const std::string &program, const std::vector<CommandOption> &options,
                                    const std::vector<std::string> &files, const std::string &sequenceOutput,
                                    const FrameRange &frames, const SubmitSettings &settings)
{
    BatchJob job;
    job.command.push_back(absolute(program));
    for (const CommandOption &option : options)
    {
        // Left out because the script adds a "--frames" of its own for each task.
        if (option.name == "--frames")
        {
            continue;
        }
        job.command.push_back(option.name);
        if (option.value)
        {
            // A value of "-" is not a file name and has to stay as it is.
            const bool isPath = (option.name == "-o" || option.name == "--render") && *option.value != "-";
            job.command.push_back(isPath ? absolute(*option.value) : *option.value);
        }
        if (option.name == "--threads")
        {
            job.threads = std::stoi(*option.value);
        }
    }
    for (const std::string &file : files)
    {
        job.command.push_back(absolute(file));
    }
    job.frames = frames;
    job.settings = settings;
    // Capped so that 5 frames at 100 a task become one task of 5, which is also what describe
    // reports.
    job.settings.framesPerTask = std::min(settings.framesPerTask, frameCount(frames));
    job.workingDirectory = std::filesystem::current_path().string();
    job.script = scriptBeside(sequenceOutput);
    return job;
}

int TovlinArnoldTool::taskCount(const BatchJob &job)
{
    // Rounds up, so that a part share gets its own task: 5 frames at 3 a task give (5 + 2) / 3 =
    // 2.
    return (frameCount(job.frames) + job.settings.framesPerTask - 1) / job.settings.framesPerTask;
}

std::vector<std::string> TovlinArnoldTool::batchOptions(const BatchJob &job)
{
    // Task indices start at 0, the base the script's arithmetic counts from.
    std::vector<std::string> options{"--array=0-" + std::to_string(taskCount(job) - 1),
                                     std::string("--job-name=") + g_jobName,
                                     std::string("--output=") + g_taskLog};
    if (!job.settings.partition.empty())
    {
        options.push_back("--partition=" + job.settings.partition);
    }
    if (!job.settings.timeLimit.empty())
    {
        options.push_back("--time=" + job.settings.timeLimit);
    }
    if (job.threads)
    {
        options.push_back("--cpus-per-task=" + std::to_string(*job.threads));
    }
    return options;
}

std::string TovlinArnoldTool::shellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string TovlinArnoldTool::batchScript(const BatchJob &job)
{
    const int tasks = taskCount(job);
    std::ostringstream script;
    script << "#!/bin/bash\n";
    // These lines have to stay ahead of the first command, where sbatch stops reading options.
    for (const std::string &option : batchOptions(job))
    {
        script << "#SBATCH " << option << "\n";
    }
    // The index is checked for digits and length before any arithmetic; "10#" keeps one such as 08
    // from being read as octal. For frames 1-10x2 at 3 a task, task 1 starts at 1 + 1 * 3 * 2 = 7,
    // its last would be 7 + 2 * 2 = 11, and the cap makes that 10, so it renders 7 and 9.
    script << "# tovlin-arnold: " << describe(job)
           << ". Submit it with sbatch, which reads the lines above;\n"
           << "# another queue runs it with the task's index, 0 to " << tasks - 1 << ", as its argument.\n"
           << "set -eu\n"
           << "fail()\n"
           << "{\n"
           << "    echo \"$0: the task index must be a number from 0 to " << tasks - 1 << "\" >&2\n"
           << "    exit 2\n"
           << "}\n"
           << "task=${SLURM_ARRAY_TASK_ID:-${1:-}}\n"
           << "case $task in '' | *[!0-9]*) fail ;; esac\n"
           << "[ ${#task} -le " << g_maxIndexDigits << " ] && [ $((10#$task)) -lt " << tasks << " ] || fail\n"
           << "first=$((" << job.frames.first << " + 10#$task * " << job.settings.framesPerTask << " * "
           << job.frames.step << "))\n"
           << "last=$((first + " << job.settings.framesPerTask - 1 << " * " << job.frames.step << "))\n"
           << "[ $last -le " << job.frames.last << " ] || last=" << job.frames.last << "\n"
           << "cd -- " << shellQuoted(job.workingDirectory) << "\n"
           << "exec";
    for (const std::string &word : job.command)
    {
        script << " " << shellQuoted(word);
    }
    // In double quotes, unlike the words above, so that the shell fills in the task's frames.
    // Through exec the task's exit code is the command's own.
    script << " --frames \"$first-${last}x" << job.frames.step << "\"\n";
    return script.str();
}

int TovlinArnoldTool::submitJob(const BatchJob &job, std::ostream &out, std::ostream &err)
{
    // Looked up before the script is written, so that without sbatch no script is left behind.
    const std::string sbatch = job.settings.target == "slurm" ? findOnPath("sbatch") : "";
    if (job.settings.target == "slurm" && sbatch.empty())
    {
        err << "tovlin-arnold: sbatch is not on the PATH: --submit slurm needs Slurm's commands; --submit "
               "script only writes the batch script\n";
        return 2;
    }
    if (!writeScript(job.script, batchScript(job)))
    {
        err << "tovlin-arnold: Cannot write the batch script \"" << job.script
            << "\": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (job.settings.target == "script")
    {
        err << "tovlin-arnold: " << describe(job) << ", written to " << job.script << "\n";
        // Only the result goes to out, here the path and further down the job id; messages go to
        // err, so other programs can read out alone.
        out << job.script << std::endl;
        return 0;
    }
    // --parsable makes sbatch print just the id, with ";" and the cluster's name after it where
    // there is one. --chdir runs the job from the script's folder, where the task logs then go.
    std::vector<std::string> command{sbatch, "--parsable",
                                     "--chdir=" + std::filesystem::path(job.script).parent_path().string()};
    // Repeated from the script because sbatch puts its command line above both its environment
    // variables and the "#SBATCH" lines.
    const std::vector<std::string> options = batchOptions(job);
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(job.script);
    const ProgramRun run = runProgram(command);
    // "123;cluster" and "123" with a newline both give "123".
    const std::string id = run.out.substr(0, run.out.find_first_of(";\n"));
    // An exit code of 0 without an id counts as a failure too.
    if (run.exitCode != 0 || id.empty())
    {
        err << "tovlin-arnold: sbatch could not submit " << job.script << " (exit code " << run.exitCode
            << ")\n";
        return 1;
    }
    err << "tovlin-arnold: " << describe(job) << ", submitted as job " << id << " with " << job.script
        << "\n";
    out << id << std::endl;
    return 0;
}
