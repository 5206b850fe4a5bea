// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Shader links: a parameter of a shader fed by the output of another (AiNodeLink).

#include "NodeImpl.h"
#include "ai.h"

#include <algorithm>

namespace
{

bool isShader(const AtNode *node)
{
    return node && node->entry->type == AI_NODE_SHADER;
}

/// Whether `target` is reachable from `node` through links.
bool feeds(const AtNode *node, const AtNode *target, int depth = 0)
{
    if (node == target)
    {
        return true;
    }
    return depth < 1000 &&
           std::any_of(node->links.begin(), node->links.end(),
                       [&](const auto &link) { return feeds(link.second, target, depth + 1); });
}

} // namespace

bool AiNodeLink(AtNode *src, const char *input, AtNode *target)
{
    if (!isShader(src) || !isShader(target) || !input)
    {
        AiMsgError("AiNodeLink: both nodes must be shaders");
        return false;
    }
    const AtString param(input);
    if (!AiNodeEntryLookUpParameter(target->entry, param))
    {
        AiMsgError("AiNodeLink: %s \"%s\" has no parameter \"%s\"", target->entry->name.c_str(),
                   target->name().c_str(), input);
        return false;
    }
    if (feeds(src, target))
    {
        AiMsgError("AiNodeLink: linking \"%s\" to \"%s.%s\" would make a cycle", src->name().c_str(),
                   target->name().c_str(), input);
        return false;
    }
    AiNodeUnlink(target, input);
    target->links.emplace_back(param, src);
    return true;
}

bool AiNodeUnlink(AtNode *node, const char *input)
{
    if (!node || !input)
    {
        return false;
    }
    const AtString param(input);
    const auto found = std::find_if(node->links.begin(), node->links.end(),
                                    [&](const auto &link) { return link.first == param; });
    if (found == node->links.end())
    {
        return false;
    }
    node->links.erase(found);
    return true;
}

AtNode *AiNodeGetLink(const AtNode *node, const char *input)
{
    if (!node || !input)
    {
        return nullptr;
    }
    const AtString param(input);
    for (const auto &link : node->links)
    {
        if (link.first == param)
        {
            return link.second;
        }
    }
    return nullptr;
}
