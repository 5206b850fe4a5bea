// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "TovlinScene/SpherePrimitive.h"

#include <ai.h>

#include <string>
#include <vector>

/// SphereAlgo turns a TovlinScene::SpherePrimitive into a renderer "sphere" node.
///
/// The node owns what the converter writes: "radius", and every primitive variable of the sphere as a
/// user parameter (ShapeAlgo::convertPrimitiveVariables, none skipped; a variable named like a built-in
/// parameter, such as "radius", is refused with a warning). Only full spheres are made: a zMin other than
/// -1, a zMax other than 1 or a thetaMax other than 360 gives the warning "zMin not supported", "zMax not
/// supported" or "thetaMax not supported" (context "TovlinArnold::SphereAlgo::convert"), in that order,
/// and the sphere is converted whole.
///
/// Motion: the user parameters come from the first sample alone; "radius" takes one key per sample, the
/// partial-sphere warnings are given for every sample that has them, and "motion_start" and
/// "motion_end" are written.
///
/// Errors: conversion problems are Tovlin::msg warnings and conversion goes on; exceptions of the
/// primitive-variable conversion reach the caller, and the node made so far stays in the universe. The
/// converters keep no state and run on the caller's thread; the caller must hold a UniverseBlock.
namespace TovlinArnold::SphereAlgo
{

/// Converts one sphere into the node `nodeName` under `parentNode` (which may be null).
/// Returns the new node, or null when the renderer makes none (outside an active universe).
TOVLINARNOLD_API AtNode *convert(const TovlinScene::SpherePrimitive *sphere, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts motion samples taken at equally spaced times from `motionStart` to `motionEnd` into one node.
/// Returns the new node, or null for an empty set or when the renderer makes no node. Throws
/// Tovlin::Exception for more than NodeAlgo::maxMotionSamples samples, before any node is made.
TOVLINARNOLD_API AtNode *convert(const std::vector<const TovlinScene::SpherePrimitive *> &samples,
                                 float motionStart, float motionEnd, const std::string &nodeName,
                                 const AtNode *parentNode);

} // namespace TovlinArnold::SphereAlgo
