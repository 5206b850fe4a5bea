// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The renderer's own parallel loop, on plain threads (so that ThreadSanitizer sees every hand-over), as many
// as TBB's max_allowed_parallelism allows when the host has TBB loaded: a host limits the renderer's threads
// as it limits its own. This library does not load TBB; without it, as many as the processors the process
// may run on.

#include <cstddef>
#include <functional>

namespace AiInternal
{

/// The number of threads parallelFor may use.
size_t threadCount();
/// Calls `body(i)` for every i in [0, count) on the calling thread and on helper threads, and returns when
/// all calls have; the first exception a call throws is rethrown then. Loops share threadCount() - 1
/// helpers among them: a loop nested in another one gets the helpers that the outer one leaves idle.
void parallelFor(size_t count, const std::function<void(size_t)> &body);

} // namespace AiInternal
