// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Primitive.h"

#include <ai.h>

#include <cstddef>
#include <functional>
#include <vector>

// How the converters write "radius": ShapeAlgo for every primitive, CurvesAlgo with the widths of a curved
// basis resampled as they are written. Defined in ShapeAlgo.cpp.
namespace TovlinArnold::Detail
{

/// Where a primitive's radii come from, by the rules of ShapeAlgo::convertRadius.
struct RadiusSource
{
    /// The "radius" or "width" values, or null for a single radius.
    const Tovlin::FloatVectorData *values;
    /// The interpolation of `values`.
    TovlinScene::PrimitiveVariable::Interpolation interpolation;
    /// 1 for "radius" values, 0.5 for "width" values.
    float scale;
    /// The radius when there are no values.
    float single;
};

/// The source of the radii of `primitive`. Throws the object model's Tovlin::Exception for an indexed
/// "radius" or "width".
RadiusSource radiusSource(const TovlinScene::Primitive *primitive);

/// One key of a "radius" array: `count` radii that `write` writes, or, when `values` is set, those values as
/// they are.
struct RadiusKey
{
    const Tovlin::FloatVectorData *values;
    size_t count;
    std::function<void(float *)> write;
};

/// The key of `source`: its values as they are or scaled, or its single radius.
RadiusKey radiusKey(const RadiusSource &source);

/// Writes "radius" with one key per element of `keys` (at least one): an array reading the keys' values when
/// every key has values, else one that each key is written into. Throws ParameterAlgo::dataToArray's
/// Tovlin::Exception for keys of different counts.
void setRadius(AtNode *node, const std::vector<RadiusKey> &keys);

} // namespace TovlinArnold::Detail
