// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Scene text files given to the command: loaded into the renderer's universe instead of imported.

#include <string>

namespace TovlinArnoldTool
{

/// Whether `path` names scene text: it ends in ".ass".
bool isSceneFile(const std::string &path);
/// Loads scene text into the active universe; returns the number of nodes it made. Throws
/// std::runtime_error naming the file when it cannot be loaded (the renderer's log says why, and nothing of
/// the file is loaded).
size_t loadSceneFile(const std::string &path);

} // namespace TovlinArnoldTool
