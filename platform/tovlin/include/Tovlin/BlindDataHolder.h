// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// BlindDataHolder: the abstract base of the objects that scenes are made of (renderables, primitives). It
// adds nothing to Object but a place in the type hierarchy.

#include "Tovlin/Object.h"

namespace Tovlin
{

class BlindDataHolder;
TOVLIN_DECLARE_PTR(BlindDataHolder)

class TOVLIN_API BlindDataHolder : public Object
{
    TOVLIN_DECLARE_RUNTIME_TYPED(BlindDataHolder, Object)

public:
    ~BlindDataHolder() override;

protected:
    BlindDataHolder() = default;
    BlindDataHolder(const BlindDataHolder &) = default;
};

} // namespace Tovlin
