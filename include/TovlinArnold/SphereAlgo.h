// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/SpherePrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// SphereAlgo turns a TovlinScene::SpherePrimitive into a renderer "sphere" node, under the family
/// rules of NodeAlgo.h.
///
/// The node gets "radius" and every primitive variable as a user parameter (a variable named like a
/// built-in parameter, such as "radius", is refused with a warning). The renderer's spheres are
/// whole: a zMin other than -1, a zMax other than 1 or a thetaMax other than 360 is warned about, in
/// that order, and the sphere is converted whole.
///
/// Motion: "radius" takes one key per sample, and the partial-sphere warnings are given for every
/// sample. The user parameters come from the first sample.
///
/// Warnings: context "TovlinArnold::SphereAlgo::convert".
namespace TovlinArnold::SphereAlgo
{

/// Converts one sphere.
TOVLINARNOLD_API AtNode *convert(const TovlinScene::SpherePrimitive *sphere, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples into one node.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::SpherePrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::SphereAlgo
