// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/Primitive.h"

#include <ai.h>

#include <vector>

/// ShapeAlgo holds the conversion shared by every geometry converter: positions, radii and
/// primitive variables as user parameters. It follows the family rules of NodeAlgo.h, but makes no
/// nodes: the functions write parameters of a node the caller has made.
///
/// Positions come from the Vertex "P" variable (V3fVectorData, not indexed), which must hold a
/// position for every vertex of the primitive; anything else throws Tovlin::Exception. Radii come
/// from "radius", else half of "width", else half of "constantwidth", else 0.5. The motion forms
/// write one array key per sample, in order, and throw the parameter bridge's exceptions when
/// samples differ in type or length; nothing is written then.
///
/// Primitive variables that cannot be converted (a built-in parameter's name, no data, an
/// interpolation or data type without a user-parameter form, fewer values or indices than the
/// interpolation needs, indices outside the data) are warned about with the context
/// "ShapeAlgo::convertPrimitiveVariable" and skipped before anything is declared. Constant
/// variables are written through ParameterAlgo::setParameter, which gives its own warnings.
namespace TovlinArnold::ShapeAlgo
{

/// Writes the positions of `primitive` to the array parameter `name` of `node`.
TOVLINARNOLD_API void convertP(const TovlinScene::Primitive *primitive, AtNode *node, AtString name);

/// Writes the positions of every sample, one key per sample, to the array parameter `name`.
TOVLINARNOLD_API void convertP(const std::vector<const TovlinScene::Primitive *> &samples, AtNode *node,
                               AtString name);

/// Writes the "radius" array of `node` from the radius or width variables of `primitive`.
TOVLINARNOLD_API void convertRadius(const TovlinScene::Primitive *primitive, AtNode *node);

/// Writes the "radius" array of `node`, one key per sample.
TOVLINARNOLD_API void convertRadius(const std::vector<const TovlinScene::Primitive *> &samples, AtNode *node);

/// Converts one primitive variable of `primitive` into the user parameter `name` of `node`, with a
/// declaration class chosen from its interpolation; face-varying mesh variables are written as
/// "indexed" values with an index array named `name` followed by "idxs".
TOVLINARNOLD_API void convertPrimitiveVariable(const TovlinScene::Primitive *primitive,
                                               const TovlinScene::PrimitiveVariable &primitiveVariable,
                                               AtNode *node, AtString name);

/// Converts every primitive variable of `primitive`, in name order, except those named in
/// `ignoredNames`, a null-terminated list of names (or null for none).
TOVLINARNOLD_API void convertPrimitiveVariables(const TovlinScene::Primitive *primitive, AtNode *node,
                                                const char **ignoredNames);

} // namespace TovlinArnold::ShapeAlgo
