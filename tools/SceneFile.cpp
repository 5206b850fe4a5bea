// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneFile.h"

#include <ai.h>

#include <stdexcept>

namespace TovlinArnoldTool
{

// Recognises scene text by a case-sensitive suffix and loads it, turning the renderer's failure
// result into an exception.
bool isSceneFile(const std::string &path)
{
    const std::string extension = ".ass";
    // Checked first because for a shorter name, such as "a.c", 3 - 4 would wrap and compare would
    // throw std::out_of_range.
    return path.size() >= extension.size() &&
           path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

void loadSceneFile(const std::string &path)
{
    if (!AiSceneLoad(nullptr, path.c_str()))
    {
        throw std::runtime_error("Cannot load the scene file \"" + path + "\".");
    }
}

} // namespace TovlinArnoldTool
