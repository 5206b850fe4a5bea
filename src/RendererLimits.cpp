// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "RendererLimits.h"

#include "TovlinArnold/NodeAlgo.h"

#include "Tovlin/Exception.h"

#include <limits>

using namespace TovlinArnold;

// Stops sizes too big for the renderer's counts by throwing Tovlin::Exception with the offending
// size, before a cast could wrap them; a size equal to the limit still passes.
void Detail::ensureMotionKeyCount(size_t sampleCount, const std::string &context)
{
    if (sampleCount > NodeAlgo::maxMotionSamples)
    {
        throw Tovlin::Exception(context + "Too many motion samples (" + std::to_string(sampleCount) +
                                "): the renderer takes at most " +
                                std::to_string(NodeAlgo::maxMotionSamples) + " motion keys.");
    }
}

uint32_t Detail::elementCount(size_t size)
{
    constexpr size_t maxElements = std::numeric_limits<uint32_t>::max();
    if (size > maxElements)
    {
        throw Tovlin::Exception("Too many elements (" + std::to_string(size) +
                                "): the renderer takes at most " + std::to_string(maxElements) +
                                " elements per array key.");
    }
    // The check above keeps this cast exact: 4294967295 passes unchanged, while 4294967296 would
    // otherwise wrap to 0.
    return static_cast<uint32_t>(size);
}
