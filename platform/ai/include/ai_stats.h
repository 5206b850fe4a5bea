// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Counters of this implementation of the renderer, for tests: they tell how often the universe was
// begun and ended and what was loaded into it. They count from the process start or the last reset,
// across universes. Thread safe.

#include "ai_api.h"

#include <string>
#include <vector>

struct AtStats
{
    unsigned begins = 0;                        ///< AiBegin calls that began the universe
    unsigned ends = 0;                          ///< AiEnd calls that ended it
    unsigned loadPluginsCalls = 0;              ///< AiLoadPlugins calls
    std::vector<std::string> loadPluginsPaths;  ///< the path of each AiLoadPlugins call, in order
    unsigned pluginLibrariesLoaded = 0;         ///< shared objects loaded as plug-ins
    std::vector<std::string> metaDataRequested; ///< the file of each AiMetaDataLoadFile call, in order
    std::vector<std::string> metaDataLoaded;    ///< the files loaded successfully, in order
    unsigned renders = 0;                       ///< AiRender calls that rendered (to the end or interrupted)
    unsigned long long lastRenderRays = 0;      ///< rays traced by the last render: camera and occlusion rays
    double lastRenderSceneSeconds = 0.0;        ///< the time the last render took to build its scene
    double lastRenderTraceSeconds = 0.0; ///< the time the last render took to trace and shade its tiles
    double lastRenderSeconds = 0.0;      ///< the time the last render took, from start to files written
    double lastRenderWriteSeconds = 0.0; ///< the time the last render took to write its files
};

/// A copy of the counters.
AI_API AtStats AiStatsGet();
/// Sets every counter back to zero and empties the lists.
AI_API void AiStatsReset();
