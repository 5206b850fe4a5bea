// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Shader links: a parameter of a shader fed by the output of another, whole or one of its components
// (AiNodeLink, AiNodeLinkOutput).

#include "NodeImpl.h"
#include "ai.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr const char *g_components = "rgbaxyz";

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
                       [&](const AtNodeLink &link) { return feeds(link.source, target, depth + 1); });
}

/// The component letter an output name stands for, 0 for the whole output; false for any other name.
bool componentOf(const char *output, char &component)
{
    component = 0;
    if (!output || !*output)
    {
        return true;
    }
    if (output[1] || !std::strchr(g_components, output[0]))
    {
        return false;
    }
    component = output[0];
    return true;
}

const AtNodeLink *findLink(const AtNode *node, const char *input)
{
    if (!node || !input)
    {
        return nullptr;
    }
    const AtString param(input);
    for (const auto &link : node->links)
    {
        if (link.input == param)
        {
            return &link;
        }
    }
    return nullptr;
}

} // namespace

bool AiNodeLinkOutput(AtNode *src, const char *output, AtNode *target, const char *input)
{
    if (!isShader(src) || !isShader(target) || !input)
    {
        AiMsgError("AiNodeLink: both nodes must be shaders");
        return false;
    }
    char component = 0;
    if (!componentOf(output, component))
    {
        AiMsgError("AiNodeLinkOutput: \"%s\" is no output component of \"%s\" (r, g, b, a, x, y or z)",
                   output, src->name().c_str());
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
    target->links.push_back({param, src, component});
    return true;
}

bool AiNodeLink(AtNode *src, const char *input, AtNode *target)
{
    return AiNodeLinkOutput(src, nullptr, target, input);
}

bool AiNodeUnlink(AtNode *node, const char *input)
{
    const AtNodeLink *found = findLink(node, input);
    if (!found)
    {
        return false;
    }
    node->links.erase(node->links.begin() + (found - node->links.data()));
    return true;
}

AtNode *AiNodeGetLink(const AtNode *node, const char *input, int *component)
{
    const AtNodeLink *link = findLink(node, input);
    if (component)
    {
        // r, g, b, a are 0 to 3 and x, y, z 0 to 2.
        *component =
            link && link->component ? int(std::strchr(g_components, link->component) - g_components) % 4 : -1;
    }
    return link ? link->source : nullptr;
}
