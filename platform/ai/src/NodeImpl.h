// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The representation of nodes and user parameters.

#include "ai_user_params.h"

#include "EntryImpl.h"

struct AtUserParamEntry
{
    AtString name;
    /// The value type: TYPE for "constant TYPE", AI_TYPE_ARRAY for the others.
    uint8_t type = AI_TYPE_NONE;
    uint8_t arrayType = AI_TYPE_NONE;
    uint8_t category = AI_USERDEF_UNDEFINED;
    AiInternal::Value value;
    /// Whether a value was written since the declaration.
    bool set = false;
};

/// A shader link: the parameter fed, the shader whose output feeds it, and the output component taken
/// ('r', 'g', 'b', 'a', 'x', 'y' or 'z'), or 0 for the whole output (AiNodeLink, AiNodeLinkOutput).
struct AtNodeLink
{
    AtString input;
    AtNode *source = nullptr;
    char component = 0;
};

struct AtNode
{
    const AtNodeEntry *entry = nullptr;
    const AtNode *parent = nullptr;
    /// One value per built-in parameter of the entry, in its order; values[0] is "name".
    std::vector<AiInternal::Value> values;
    std::vector<std::unique_ptr<AtUserParamEntry>> userParams;
    /// Shader links, one per linked parameter.
    std::vector<AtNodeLink> links;
    /// The procedural whose scene file the loader made this node from (a prototype or an instance); loading
    /// that procedural makes the node again, so the scene writer leaves it out.
    const AtNode *expansionOf = nullptr;
    /// Whether the loader expanded this procedural's scene file into nodes drawn in its place.
    bool expanded = false;

    AtString name() const
    {
        AtString name;
        std::memcpy(&name, values[0].scalar, sizeof(name));
        return name;
    }
    AtUserParamEntry *findUserParam(AtString param) const
    {
        for (const auto &userParam : userParams)
        {
            if (userParam->name == param)
            {
                return userParam.get();
            }
        }
        return nullptr;
    }
};

namespace AiInternal
{

/// A new node of `entry` whose parameters hold their defaults.
std::unique_ptr<AtNode> newNode(const AtNodeEntry *entry, AtString name, const AtNode *parent);

} // namespace AiInternal
