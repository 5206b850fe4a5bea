// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "Tovlin/Object.h"

#include <ai.h>

#include <string>
#include <vector>

/// NodeAlgo is the generic entry point that turns a scene object into a renderer node.
///
/// A process-wide registry maps an object's exact type id to a pair of converters: one for a
/// single sample and one for a set of motion samples. The converters of the library register
/// themselves while the library loads (cameras, curves, meshes, points, spheres); hosts may add
/// their own for further type ids. The first registration for a type id wins.
///
/// The node made belongs to the active renderer universe; the caller must hold a UniverseBlock.
/// Exceptions raised by a converter reach the caller unchanged, and the node it had already made
/// stays in the universe. Registration is not thread safe against lookups: hosts register their
/// converters before they convert.
namespace TovlinArnold::NodeAlgo
{

/// A single-sample converter: makes the node `nodeName` under `parentNode` from `object`.
using Converter = AtNode *(*)(const Tovlin::Object *object, const std::string &nodeName,
                              const AtNode *parentNode);

/// A motion converter: makes one node whose animated parameters take one key per sample.
/// The samples stand for equally spaced times from `motionStart` to `motionEnd`.
using MotionConverter = AtNode *(*)(const std::vector<const Tovlin::Object *> &samples, float motionStart,
                                    float motionEnd, const std::string &nodeName, const AtNode *parentNode);

/// The most motion samples a set may hold: the renderer's key count is an 8-bit value.
constexpr size_t maxMotionSamples = 255;

/// Converts one object with the converter registered for its exact type id.
/// Returns the new node, or null when no converter is registered for that type id.
TOVLINARNOLD_API AtNode *convert(const Tovlin::Object *object, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts a set of motion samples, which must all report the same type id.
/// Returns null for an empty set or a type id without a converter. Without a registered motion
/// converter the node is made from the first sample alone.
/// Throws Tovlin::Exception for samples of different type ids, and for more than
/// `maxMotionSamples` samples.
TOVLINARNOLD_API AtNode *convert(const std::vector<const Tovlin::Object *> &samples, float motionStart,
                                 float motionEnd, const std::string &nodeName, const AtNode *parentNode);

/// Registers the converters for `fromType`, unless that type id already has converters, in which
/// case nothing changes. `converter` must not be null; `motionConverter` may be.
TOVLINARNOLD_API void registerConverter(Tovlin::TypeId fromType, Converter converter,
                                        MotionConverter motionConverter);

/// Checks that motion sample times are equally spaced, within 0.01 time units.
/// Throws Tovlin::Exception for an empty list, and for non-uniform times with a message that
/// names the first sample that does not fit.
TOVLINARNOLD_API void ensureUniformTimeSamples(const std::vector<float> &times);

} // namespace TovlinArnold::NodeAlgo
