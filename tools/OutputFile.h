// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Output files that are written whole or not at all.

#include <filesystem>
#include <functional>
#include <string>

namespace TovlinArnoldTool
{

/// The regular file `output` names, by its absolute path with its links resolved; empty for standard output
/// ("-") and for what is no regular file (a device, a pipe), which is written directly.
std::filesystem::path wholeFileTarget(const std::string &output);

/// Writes the file `target` whole or not at all: `write` fills a temporary file of the same folder (given by
/// its path), made exclusively with the mode the target has (else what the umask leaves), which is renamed
/// over the target once complete. It is removed on failure, and when SIGINT, SIGTERM or SIGHUP stops the
/// command meanwhile. `write` returns the reason it failed, empty when done. Returns the reason for a
/// failure (the system's, or that of `write`); empty when written.
std::string writeWhole(const std::filesystem::path &target,
                       const std::function<std::string(const char *)> &write);

} // namespace TovlinArnoldTool
