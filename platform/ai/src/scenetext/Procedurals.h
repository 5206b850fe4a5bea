// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Procedurals that name scene text files: each file's nodes loaded once, as hidden prototypes in a name
// scope of their own, and every procedural that names it given a "ginstance" of each of its shapes.

#include "Parsed.h"

#include <functional>
#include <string>
#include <vector>

namespace AiInternal
{
namespace SceneText
{

/// Reads and parses one scene text file (the path as given); throws SyntaxError or ReadFailure.
using SceneFileParser = std::function<std::vector<ParsedNode>(const std::string &path)>;

/// Loads the scene text files named by the "procedural" nodes among `nodes` (of the file `file`, "-" for
/// standard input), recursively: a relative "filename" is taken beside the file that names it. Each file
/// is read once; its nodes are named "FILE:NAME" (FILE the path as first resolved), its options block is
/// not loaded, and its shapes are hidden prototypes. Each procedural gets, for each shape, a ginstance named
/// "PROCEDURAL/NAME" with the procedural's "matrix" (its keys and motion range), its "visibility" (masked by
/// the shape's own) and its "shader" when it has one. A file that cannot be read or parsed, and a file that
/// includes itself, are warnings naming the procedural and the file, appended to `warnings`, and that
/// procedural has no children.
void expandProcedurals(const std::vector<AtNode *> &nodes, const std::string &file,
                       const SceneFileParser &parse, std::vector<std::string> &warnings);

} // namespace SceneText
} // namespace AiInternal
