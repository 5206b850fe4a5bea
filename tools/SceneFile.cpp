// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneFile.h"

#include <ai.h>

#include <stdexcept>

namespace TovlinArnoldTool
{

bool isSceneFile(const std::string &path)
{
    const std::string extension = ".ass";
    // The size is tested first, since the subtraction would wrap round for a path shorter than the
    // extension. The comparison is case-sensitive: "a.ass" passes and "a.ASS" does not.
    return path.size() >= extension.size() &&
           path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

namespace
{

size_t universeNodes()
{
    size_t count = 0;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL);
    while (!AiNodeIteratorFinished(iterator))
    {
        count += AiNodeIteratorGetNext(iterator) != nullptr;
    }
    AiNodeIteratorDestroy(iterator);
    return count;
}

} // namespace

size_t loadSceneFile(const std::string &path)
{
    // Counted before the load, because the universe can hold nodes already: with 5 before and 12
    // after, 7 is returned.
    const size_t before = universeNodes();
    if (!AiSceneLoad(nullptr, path.c_str()))
    {
        throw std::runtime_error("Cannot load the scene file \"" + path + "\".");
    }
    return universeNodes() - before;
}

} // namespace TovlinArnoldTool
