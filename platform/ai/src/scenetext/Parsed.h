// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// What the parser gives the commit: node blocks whose parameter lines are checked and ready to set.

#include "ai_arrays.h"
#include "ai_node_entry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AiInternal
{
namespace SceneText
{

struct ArrayDestroyer
{
    void operator()(AtArray *array) const { AiArrayDestroy(array); }
};
using ArrayHandle = std::unique_ptr<AtArray, ArrayDestroyer>;

// One parameter line of a block, checked and ready to set.
struct ParsedParam
{
    enum Kind
    {
        Declare,
        Link,
        Single,
        Array
    };
    Kind kind = Single;
    AtString name;
    size_t line = 0;
    uint8_t type = AI_TYPE_NONE;
    /// Declare: the declaration text.
    std::string declaration;
    /// Single: the value laid out as an array element (enum index, AtString), or the matrix.
    alignas(16) unsigned char scalar[16] = {};
    AtMatrix matrix{};
    /// Array: the array (NODE arrays are filled when references are resolved).
    ArrayHandle array;
    /// NODE values: the referenced names, empty for NULL; Link: the name of the linked node.
    std::vector<std::optional<std::string>> nodeNames;
};

struct ParsedNode
{
    const AtNodeEntry *entry = nullptr;
    AtString name;
    /// The node this block updates (an options-kind node of that name), or null for a new node.
    AtNode *existing = nullptr;
    std::vector<ParsedParam> params;
};

} // namespace SceneText
} // namespace AiInternal
