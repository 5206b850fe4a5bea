// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "IsolatedImport.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

/// The import process of IsolatedImport.h, kept running and fed file after file, so that a file costs its
/// import alone and not the start of a program.
///
/// The process is the command run again in a hidden mode (fork and exec, no shell), with one end of a
/// socket pair of its own as its descriptor 3 and its standard output thrown away. For each file it is sent
/// the path and the shared memory for the scene (passed as a descriptor), imports the file under a limit on
/// its address space, and sends the reply's frames back. The parent waits for them under a time limit. A
/// process that crashes, stops or runs out of time (it is then killed) loses that file alone: it is reaped,
/// and the next file starts a new one. The process never outlives its ImportServer, which kills and reaps
/// it, nor the thread that started it, whose end sends it a parent-death signal (so that it ends with the
/// command however the command ends).
namespace TovlinArnoldTool
{

/// The hidden argument that makes the command the process of an ImportServer.
extern const char *const importServerArgument;

/// An import process of `program` (this command), started for the first file and after one that failed.
class ImportServer
{
public:
    explicit ImportServer(std::string program);
    ImportServer(const ImportServer &) = delete;
    ImportServer &operator=(const ImportServer &) = delete;
    /// Kills and reaps the process.
    ~ImportServer();

    /// The reply for `path`, stopped after `timeout`, or as soon as `stop` (may be null) is set. Throws
    /// Tovlin::Exception "Cannot import \"PATH\": REASON" when the process fails or is stopped, which then
    /// goes.
    ImportReply fetch(const std::string &path, std::chrono::seconds timeout, const std::atomic<bool> *stop);

    /// The process's id, or 0 when none runs.
    pid_t pid() const;

private:
    class Process;

    const std::string m_program;
    std::unique_ptr<Process> m_process;
};

/// The import process's whole run: serves the requests that come on descriptor 3 until it closes, under a
/// limit on memory. Returns the process's exit code.
int runImportServer();

} // namespace TovlinArnoldTool
