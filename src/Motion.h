// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <ai.h>

#include <cstddef>
#include <string>

// What the motion forms of every converter do alike. Defined beside NodeAlgo's motion limit.
namespace TovlinArnold::Detail
{

/// Throws Tovlin::Exception when `sampleCount` motion samples are more than the renderer's 8-bit
/// key count can hold. The message starts with `context`, which may be empty.
void ensureMotionKeyCount(size_t sampleCount, const std::string &context = "");

/// Writes "motion_start" and "motion_end".
void setMotionRange(AtNode *node, float motionStart, float motionEnd);

/// The motion form of a converter: null for no samples; Tovlin::Exception for more samples than the renderer
/// has keys, before any node exists; else the node that `convert` makes from the samples (null when it makes
/// none), with its motion range set.
template<typename Samples, typename Convert>
AtNode *convertMotion(const Samples &samples, float motionStart, float motionEnd, Convert convert)
{
    if (samples.empty())
    {
        return nullptr;
    }
    ensureMotionKeyCount(samples.size());
    AtNode *node = convert();
    if (node)
    {
        setMotionRange(node, motionStart, motionEnd);
    }
    return node;
}

} // namespace TovlinArnold::Detail
