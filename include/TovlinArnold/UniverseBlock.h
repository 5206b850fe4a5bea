// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "TovlinArnold/Export.h"

namespace TovlinArnold
{

/// A scoped guard that keeps the renderer universe active while a host works with it.
///
/// The first block begins the universe when it is not active, loading the plug-ins and every
/// ".mtd" metadata file found under the directories of the environment variable
/// ARNOLD_PLUGIN_PATH (read at every begin). Any number of read-only blocks may live at once, and
/// at most one writable block. Destroying the writable block ends the universe, and begins it
/// again, empty, when read-only blocks remain; destroying a read-only block never ends it.
///
/// Blocks may be made and destroyed from any thread: one process-wide lock is held for the whole
/// of every constructor and destructor. Metadata files that fail to load are reported as
/// Tovlin::msg debug messages with the context "UniverseBlock".
class TOVLINARNOLD_API UniverseBlock
{
public:
    /// Registers a block, beginning the universe when it is not active.
    /// Throws Tovlin::Exception "Arnold is already in use" when `writable` is true and a writable
    /// block already lives. Whatever the constructor throws (including what a message handler
    /// throws while the universe begins), nothing changes: a universe it began is ended again.
    explicit UniverseBlock(bool writable);
    /// Unregisters the block; a writable block ends the universe.
    ~UniverseBlock();

    UniverseBlock(const UniverseBlock &) = delete;
    UniverseBlock &operator=(const UniverseBlock &) = delete;

private:
    bool writable;
};

} // namespace TovlinArnold
