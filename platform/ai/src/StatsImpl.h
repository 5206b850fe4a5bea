// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Recording of the counters of ai_stats.h.

#include "ai_api.h"
#include "ai_stats.h"

#include <functional>

namespace AiInternal
{

/// Updates the counters under their lock. Exported for the render core library.
AI_API void recordStats(const std::function<void(AtStats &)> &update);

} // namespace AiInternal
