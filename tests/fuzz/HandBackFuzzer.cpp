// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the command's side of the import child's hand-back: the input is the block of bytes the child
// writes to shared memory (SceneHandBack.h), read as the command reads it (its arrays in place), then the
// host scene built from it and converted. The child is the untrusted side: every count, length and index in
// the block may be anything. A Tovlin::Exception (the block refused, an item skipped) is an allowed outcome.
// The seeds are the blocks of a few small models: an OBJ quad, glTF cameras, a skinned glTF strip and a
// morphing cube.

#include "FuzzSupport.h"

#include "Convert.h"
#include "HostScene.h"
#include "SceneHandBack.h"

#include "Tovlin/Exception.h"

#include <cstring>
#include <memory>

using namespace TovlinArnoldFuzz;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The block is read where it lies, aligned as shared memory is.
    const std::unique_ptr<max_align_t[]> block(new max_align_t[size / sizeof(max_align_t) + 1]);
    std::memcpy(block.get(), data, size);
    const FuzzUniverse universe;
    try
    {
        const TovlinArnoldTool::SceneOfViews views(block.get(), size);
        const TovlinArnoldTool::HostScene scene =
            TovlinArnoldTool::hostScene(views.scene(), "fuzz", TovlinArnoldTool::CameraPlacement::OwnFrame);
        TovlinArnoldTool::convertScene(scene);
    }
    catch (const Tovlin::Exception &)
    {
    }
    readBackAllNodes();
    return 0;
}
