// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Renderable: the abstract base of the scene objects that a renderer draws. Adds nothing to BlindDataHolder
// but a place in the type hierarchy.

#include "TovlinScene/Export.h"

#include "Tovlin/BlindDataHolder.h"

namespace TovlinScene
{

class Renderable;
TOVLIN_DECLARE_PTR(Renderable)

class TOVLINSCENE_API Renderable : public Tovlin::BlindDataHolder
{
    TOVLIN_DECLARE_RUNTIME_TYPED(Renderable, Tovlin::BlindDataHolder)

public:
    ~Renderable() override;

protected:
    Renderable() = default;
    Renderable(const Renderable &) = default;
};

} // namespace TovlinScene
