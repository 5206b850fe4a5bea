// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <ai_nodes.h>

#include <string>

namespace TovlinArnoldTool
{

/// The node `name` of the node type `type` that preparing a render adds: the universe's node of that name
/// where it has that type (made by an earlier run, in a scene file the command wrote), else a new one.
AtNode *commandNode(const char *type, const std::string &name);

} // namespace TovlinArnoldTool
