#pragma once

#include <cstddef>
#include <string>

namespace TovlinArnold::Detail
{

/// Throws Tovlin::Exception when `sampleCount` motion samples are more than the renderer's 8-bit
/// key count can hold. The message starts with `context`, which may be empty.
void ensureMotionKeyCount(size_t sampleCount, const std::string &context = "");

} // namespace TovlinArnold::Detail
