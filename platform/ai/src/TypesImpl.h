// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// What the layers of the renderer learn of a type code beyond its name and size (ai_types.h).

#include "ai_types.h"

namespace AiInternal
{

/// The number of scalars that one value of `type` is made of: 2 for VECTOR2, 3 for RGB and VECTOR, 4 for
/// RGBA, 16 for MATRIX, and 1 for every other code (a number, a string, a node, ..., and the codes that hold
/// no value of their own, so that a count of values never divides by zero). Exported for the render core
/// library.
AI_API size_t componentCount(uint8_t type);

} // namespace AiInternal
