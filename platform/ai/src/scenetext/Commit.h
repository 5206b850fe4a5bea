// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The commit: the parsed nodes made, references resolved by name and every value set.

#include "Parsed.h"

#include <string>
#include <vector>

namespace AiInternal
{
namespace SceneText
{

/// Makes the nodes of `nodes` (or updates the options-kind nodes they name), resolves node references among
/// them first, then among the universe's nodes, and sets every value through the public setters. A
/// reference to no node is a warning naming `file` and the line, appended to `warnings`. Returns the node of
/// each block, in order.
std::vector<AtNode *> commitNodes(std::vector<ParsedNode> &nodes, std::vector<std::string> &warnings,
                                  const std::string &file);

} // namespace SceneText
} // namespace AiInternal
