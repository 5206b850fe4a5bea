// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The entry point of the command's render library (see RenderLibrary.h).

#include "RenderLibrary.h"

extern "C" __attribute__((visibility("default"))) void
tovlinArnoldRenderForSummary(const TovlinArnoldTool::HostScene &scene,
                             const TovlinArnoldTool::RenderSettings &settings,
                             const TovlinArnoldTool::MessageReport &report, std::string &summary)
{
    summary = TovlinArnoldTool::renderForSummary(scene, settings, report);
}
