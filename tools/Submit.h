// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

/// Sending a frame sequence to a Slurm cluster, as tovlin-arnold --submit does.
///
/// The command writes a batch script beside the sequence's files and submits it with `sbatch` as a job
/// array: each array task runs the command again, by absolute paths and with the options it was given, on
/// its own frames. The script is built so that no option value or file name can change what it runs: every
/// word the user gave is quoted for the shell, the `#SBATCH` lines hold only checked values, and the task
/// index Slurm gives is checked to be a number of the array before any arithmetic uses it.
namespace TovlinArnoldTool
{

/// The frames first, first + step, ... up to last.
struct FrameRange
{
    int first = 1;
    int last = 1;
    int step = 1;
};

/// The frames "A-B" or "A-BxSTEP" (A not above B, STEP positive, fewer than 2^31 frames). Throws
/// std::invalid_argument naming `option` for any other text.
FrameRange parseFrameRange(const std::string &option, const std::string &text);

/// The number of frames in `frames`.
int frameCount(const FrameRange &frames);

struct SubmitSettings
{
    /// "slurm" writes the script and submits it; "script" only writes it.
    std::string target;
    int framesPerTask = 1;
    /// Slurm's partition and time limit; empty for the cluster's defaults.
    std::string partition;
    std::string timeLimit;
};

/// Whether `option` is one of the options read by applySubmitOption.
bool isSubmitOption(const std::string &option);

/// Sets the setting of a command-line option: "--submit" ("slurm" or "script"), "--frames-per-task" (a
/// positive whole number), "--partition" (a partition name, or names separated by commas, of letters,
/// digits and "._-") or "--time" (a Slurm time limit such as "90", "4:00:00" or "1-12"). Throws
/// std::invalid_argument with the reason for a value it cannot take.
void applySubmitOption(const std::string &option, const std::string &value, SubmitSettings &settings);

/// A command-line option as it was given, with its value when it takes one.
struct CommandOption
{
    std::string name;
    std::optional<std::string> value;
};

/// A frame sequence to be rendered as an array job.
struct BatchJob
{
    /// The command each task runs, without "--frames": the task appends its own frames.
    std::vector<std::string> command;
    FrameRange frames;
    SubmitSettings settings;
    /// The folder the tasks run in.
    std::string workingDirectory;
    /// The file the script is written to.
    std::string script;
    /// Threads per task when the command was given --threads, asked of Slurm as CPUs per task.
    std::optional<int> threads;
};

/// The job for the command `program` (an absolute path) given `options` (those of --submit left out) and
/// the input `files`, with the files, the outputs of "-o" and "--render" and the program by absolute paths.
/// The script goes beside `sequenceOutput`, the sequence's picture (or scene file) name: "out.####.png"
/// gives "out.sbatch".
BatchJob batchJob(const std::string &program, const std::vector<CommandOption> &options,
                  const std::vector<std::string> &files, const std::string &sequenceOutput,
                  const FrameRange &frames, const SubmitSettings &settings);

/// The number of array tasks: the frames in groups of `framesPerTask`, the last group possibly smaller.
int taskCount(const BatchJob &job);

/// The options sbatch takes for the job ("--array=0-N", the job name, the partition and time limit when
/// given, the CPUs per task when the threads are), which the script also holds as its #SBATCH lines.
std::vector<std::string> batchOptions(const BatchJob &job);

/// The text of the batch script. It takes the task's index from SLURM_ARRAY_TASK_ID, or from its first
/// argument where another queue runs it, and exits with 2 for an index that is not one of the array's.
std::string batchScript(const BatchJob &job);

/// The text as one word of the POSIX shell, in single quotes: nothing in it is expanded.
std::string shellQuoted(const std::string &text);

/// Writes the job's script and, for the target "slurm", submits it with sbatch from the PATH, printing the
/// job id to `out`; what happened goes to `err`. Returns the command's exit code: 0 when done, 1 when the
/// script cannot be written or sbatch fails (its own messages shown), 2 when sbatch is not on the PATH
/// (nothing is written then).
int submitJob(const BatchJob &job, std::ostream &out, std::ostream &err);

} // namespace TovlinArnoldTool
