// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Reading and writing whole spans of a file descriptor, again where a signal interrupts a call.

#include <cstddef>
#include <optional>

namespace AiInternal
{
namespace SceneText
{

/// Reads up to `size` bytes of `fd` into `out`, from its position, or at `offset` when one is given; fewer
/// only where the file ends. The bytes read, or nothing on an error.
std::optional<size_t> readFully(int fd, char *out, size_t size, std::optional<size_t> offset = std::nullopt);
/// Writes all of [data, data + size) to `fd`; false on an error.
bool writeFully(int fd, const char *data, size_t size);

} // namespace SceneText
} // namespace AiInternal
