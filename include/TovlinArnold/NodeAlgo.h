// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "Tovlin/Object.h"

#include <ai.h>

#include <string>
#include <vector>

/// NodeAlgo is the generic entry point that turns a scene object into a renderer node, and the
/// home of the rules that every converter family of the library (MeshAlgo, CurvesAlgo, PointsAlgo,
/// SphereAlgo, CameraAlgo) follows:
///
/// - Result: each call makes one node named `nodeName` under `parentNode` (which may be null) in
///   the active renderer universe, and returns it; null when the renderer makes none (outside an
///   active universe, or a node type it does not know) and for an empty set of motion samples.
/// - Ownership: the node belongs to the universe; the caller must hold a UniverseBlock. The
///   objects are only read; copies a converter makes (resampled curves) live until it returns,
///   but for the data that the node's arrays read. Arrays of data already in the renderer's
///   layout (positions, normals, uvs, index arrays, the primitive's own radii, user parameters)
///   share the objects' storage instead of copying it (see "Shared arrays" in ParameterAlgo.h):
///   the host may destroy or change its objects as soon as a call returns, and the node keeps the
///   values it was made with.
/// - Threads: converters keep no state, so different objects may be converted on different threads
///   at once. Registration is not thread safe against lookups: hosts register their converters
///   before they convert.
/// - Errors: a problem that loses one item (a primitive variable, the normals, a uv set, a
///   parameter value) is a Tovlin::msg warning that names the item, and the conversion goes on.
///   What the caller must handle throws Tovlin::Exception: unusable positions ("P" missing, not
///   Vertex V3fVectorData, indexed, or short of a vertex), motion samples that differ in type or
///   length, more than `maxMotionSamples` samples (checked before any node exists), and an array
///   the renderer cannot allocate (the message names the parameter and element count). A node
///   already made stays in the universe when a later step throws.
/// - Motion: the samples stand for equally spaced times from `motionStart` to `motionEnd`. The node,
///   its topology and its user parameters come from the first sample; the animated parameters take
///   one key per sample, and "motion_start" and "motion_end" are written.
/// - Messages: every warning has a fixed context, which hosts may filter on; the family headers
///   name theirs.
///
/// The registry maps an object's exact type id to a pair of converters: one for a single sample
/// and one for a set of motion samples. The library's converters register themselves while it
/// loads; hosts may add their own for further type ids. The first registration for a type id wins.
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
/// Throws Tovlin::Exception for a null object.
TOVLINARNOLD_API AtNode *convert(const Tovlin::Object *object, const std::string &nodeName,
                                 const AtNode *parentNode);

/// Converts a set of motion samples, which must all report the same type id.
/// Returns null for an empty set or a type id without a converter. Without a registered motion
/// converter the node is made from the first sample alone.
/// Throws Tovlin::Exception for a null sample, for samples of different type ids, and for more than
/// `maxMotionSamples` samples.
TOVLINARNOLD_API AtNode *convert(const std::vector<const Tovlin::Object *> &samples, float motionStart,
                                 float motionEnd, const std::string &nodeName, const AtNode *parentNode);

/// Registers the converters for `fromType`, unless that type id already has converters, in which
/// case nothing changes. `converter` must not be null; `motionConverter` may be.
TOVLINARNOLD_API void registerConverter(Tovlin::TypeId fromType, Converter converter,
                                        MotionConverter motionConverter);

/// Checks that motion sample times are equally spaced, within 0.01 time units.
/// Throws Tovlin::Exception for an empty list, and for non-uniform times (a time that is not
/// finite among them) with a message that names the first sample that does not fit.
TOVLINARNOLD_API void ensureUniformTimeSamples(const std::vector<float> &times);

} // namespace TovlinArnold::NodeAlgo
