// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TovlinArnold::Detail
{

/// Throws Tovlin::Exception when `sampleCount` motion samples are more than the renderer's 8-bit
/// key count can hold. The message starts with `context`, which may be empty.
void ensureMotionKeyCount(size_t sampleCount, const std::string &context = "");

/// `size` as the renderer's 32-bit element count of an array key. Throws Tovlin::Exception when it
/// does not fit, so that no array is ever made shorter than the data copied into it.
uint32_t elementCount(size_t size);

} // namespace TovlinArnold::Detail
