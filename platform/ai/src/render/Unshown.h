// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Unshown.cpp: what the scene holds that this preview cannot show, named once per render.

#include "ai.h"

#include <string>
#include <vector>

namespace AiRenderCore
{

/// Gathers, over one scene build, the displacement, volumes, compiled procedurals and procedurals' scene
/// files not loaded (made through the API) that the preview does not show, and names them with the universe's
/// lights in one warning.
class Unshown
{
public:
    /// Whether a shape that camera rays see is of a kind the preview cannot show (a volume, a procedural or
    /// another type without geometry here), noted for the warning; notes its displacement too.
    bool skip(const AtNode *shape);
    /// The one warning, when anything was noted or the universe has lights.
    void warn() const;

private:
    std::vector<std::string> m_displaced, m_volumes, m_procedurals, m_sceneFiles;
};

} // namespace AiRenderCore
