// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include "Tovlin/MessageHandler.h"

#include <functional>
#include <string>
#include <vector>

/// Conversion of a host scene into renderer nodes, one object per task, in parallel on plain threads.
///
/// Each object goes through an InstancingConverter (its motion form for objects of several samples, whose
/// times must be uniform) under its name: the first of the objects of equal content and look (material)
/// becomes a shape, and the others "ginstance" nodes of it. The first of each kind converts before the
/// others, so the shapes are the same nodes whatever the thread count. Each node's transform is written as
/// its "matrix" through the parameter bridge, with one key per sample time when it moves (an object of one
/// sample that moves with its transform gets the sample times as its motion range). The caller holds a
/// writable UniverseBlock and chooses the number of threads. Messages issued while an object converts are
/// collected per object and returned in object order, so that what a conversion reports does not depend on
/// the thread count. An exception from an object's conversion is reported as an Error message naming the
/// object, and the other objects are still converted; the node it may have made stays in the universe.
namespace TovlinArnoldTool
{

/// A message issued while an object converted.
struct ObjectMessage
{
    std::string object;
    Tovlin::Msg::Level level;
    std::string context;
    std::string message;
};

struct ConversionResult
{
    /// Objects for which a node was made; of those, the shapes (not instances) and the instances.
    size_t nodes = 0;
    size_t shapes = 0;
    size_t instances = 0;
    /// In object order, and for each object in the order issued.
    std::vector<ObjectMessage> messages;
};

/// Called after each object with the number of objects done and the total; from any thread, so it must be
/// thread safe.
using Progress = std::function<void(size_t done, size_t total)>;

/// The threads this process may run at once: the processors it may run on.
size_t availableThreads();

/// Converts every object of `scene` into the active universe on at most `threads` threads (0: as many as
/// availableThreads()).
ConversionResult convertScene(const HostScene &scene, const Progress &progress = Progress(),
                              size_t threads = 0);

} // namespace TovlinArnoldTool
