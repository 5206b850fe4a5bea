// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// What the render core library (libai_render.so, the files of render/) gives the API core, which loads it
// the first time a render is asked for (RenderCoreLoader.cpp): the render calls of ai_render.h.

#include "ai_render.h"

/// The render core's implementations of AiRender, AiRenderInterrupt and AiRendering.
struct AiRenderCoreEntry
{
    int (*render)(AtRenderMode mode);
    void (*interrupt)(AtBlockingCall blocking);
    bool (*rendering)();
};

/// The name of the render core library's one exported function, which gives its entry.
#define AI_RENDER_CORE_ENTRY_POINT "AiRenderCoreEntryPoint"
/// The file of the render core library, beside the API core's own.
#define AI_RENDER_CORE_LIBRARY "libai_render.so"

extern "C"
{
    /// Defined by the render core library: its entry, for the life of the process.
    AI_API const AiRenderCoreEntry *AiRenderCoreEntryPoint();
    typedef const AiRenderCoreEntry *(*AiRenderCoreEntryFunc)();
}
