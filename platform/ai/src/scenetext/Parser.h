// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The parser: the node blocks of a part of the text, each value checked against the parameter it is for
// (built-in, or declared earlier in the block).

#include "BlockSplit.h"
#include "Parsed.h"

#include <string>
#include <vector>

namespace AiInternal
{
namespace SceneText
{

/// The node blocks of `range`, which holds whole blocks. Warnings (unknown node types and parameters, which
/// are skipped) are appended to `warnings`, naming `file` and the line; the first error is thrown as a
/// SyntaxError.
std::vector<ParsedNode> parseBlocks(const TextRange &range, std::vector<std::string> &warnings,
                                    const std::string &file);

} // namespace SceneText
} // namespace AiInternal
