// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinScene/Primitive.h"

// The one rule by which every converter tells whether a primitive variable fits its primitive.
namespace TovlinArnold::Detail
{

/// Why a primitive variable does not fit its primitive.
enum class VariableFit
{
    Fits,
    FewerValues,
    FewerIndices,
    IndicesOutsideValues,
};

/// Whether `variable`, which has data, fits `primitive`: a Constant variable always does; any other has at
/// least as many indices (or values, when it has no indices) as its interpolation needs
/// (Primitive::interpolationSize), and every index addresses one of its values.
VariableFit variableFit(const TovlinScene::Primitive *primitive,
                        const TovlinScene::PrimitiveVariable &variable);

} // namespace TovlinArnold::Detail
