// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

#include "Tovlin/MurmurHash.h"
#include "Tovlin/Object.h"

#include <ai.h>

#include <memory>
#include <string>
#include <vector>

namespace TovlinArnold
{

/// InstancingConverter converts each distinct object once and instances the repeats: a scene that
/// holds the same tree a thousand times gets one "polymesh" and a thousand light "ginstance" nodes.
///
/// - Result: the first time the converter sees an object (or a set of motion samples), `convert`
///   makes its node with NodeAlgo::convert, under the family rules of NodeAlgo.h, and returns it;
///   for every later call with an equal object it makes a "ginstance" named `nodeName` under
///   `parentNode` whose "node" is that shape, and returns the instance. Each call returns a node of
///   its own, on which the host sets the placement ("matrix", with motion keys) as on any shape:
///   the instances do not inherit the shape's matrix ("inherit_xform" off), so the shape stands
///   where the first object is placed and each instance where its own object is. The motion forms
///   write "motion_start" and "motion_end" on the instances as on the shapes.
/// - Equality: by content hash, Tovlin::Object::hash() of each sample, with the motion times and
///   the `extraHash` the host gives for what changes the node beyond the object (its shader, a
///   subdivision setting, ...). Objects equal by hash share one shape whatever their names.
///   Objects whose node is not a shape (cameras) are converted anew each time.
/// - Null: a type without a converter and an empty set of samples give null, as NodeAlgo does, and
///   a null result is not remembered.
/// - Threads: several threads may convert through one converter at once. The first to ask for an
///   object makes its shape; threads asking for an equal object meanwhile wait for it and then
///   instance it. Install a Tovlin::MessageHandler::Scope in each thread, as for NodeAlgo.
/// - Errors: what NodeAlgo::convert throws reaches the caller, and the next call for an equal
///   object tries again. A null object or sample throws Tovlin::Exception naming the node.
/// - Lifetime: the converter keeps pointers to the shapes it made, so it must not outlive the
///   universe they belong to: use one converter per universe.
///
/// Messages: context "InstancingConverter".
class TOVLINARNOLD_API InstancingConverter
{
public:
    InstancingConverter();
    ~InstancingConverter();

    InstancingConverter(const InstancingConverter &) = delete;
    InstancingConverter &operator=(const InstancingConverter &) = delete;

    /// Converts one object: its shape the first time, else an instance of that shape.
    AtNode *convert(const Tovlin::Object *object, const std::string &nodeName, const AtNode *parentNode);
    /// As above, with `extraHash` telling apart objects that are equal but must give different nodes.
    AtNode *convert(const Tovlin::Object *object, const Tovlin::MurmurHash &extraHash,
                    const std::string &nodeName, const AtNode *parentNode);

    /// Converts motion samples at equally spaced times from `motionStart` to `motionEnd`, as
    /// NodeAlgo::convert does: the shape the first time these samples and times are seen, else an
    /// instance of it.
    AtNode *convert(const std::vector<const Tovlin::Object *> &samples, float motionStart, float motionEnd,
                    const std::string &nodeName, const AtNode *parentNode);
    /// As above, with an extra hash.
    AtNode *convert(const std::vector<const Tovlin::Object *> &samples, float motionStart, float motionEnd,
                    const Tovlin::MurmurHash &extraHash, const std::string &nodeName,
                    const AtNode *parentNode);

private:
    struct Shapes;
    std::unique_ptr<Shapes> m_shapes;
};

} // namespace TovlinArnold
