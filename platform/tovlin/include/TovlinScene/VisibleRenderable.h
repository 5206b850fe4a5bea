// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// VisibleRenderable: the abstract base of renderables that appear in the image themselves (primitives), as
// opposed to those that only set up the render. Adds nothing but a place in the type hierarchy.

#include "TovlinScene/Renderable.h"

namespace TovlinScene
{

class VisibleRenderable;
TOVLIN_DECLARE_PTR(VisibleRenderable)

class TOVLINSCENE_API VisibleRenderable : public Renderable
{
    TOVLIN_DECLARE_RUNTIME_TYPED(VisibleRenderable, Renderable)

public:
    ~VisibleRenderable() override;

protected:
    VisibleRenderable() = default;
    VisibleRenderable(const VisibleRenderable &) = default;
};

} // namespace TovlinScene
