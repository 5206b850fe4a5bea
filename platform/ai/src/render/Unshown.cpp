// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Unshown.h"

#include "../NodeImpl.h"

#include <algorithm>

namespace AiRenderCore
{

namespace
{

/// The names listed in the warning for each kind; more are counted.
constexpr size_t maxNames = 4;

const char *const g_drawnTypes[] = {"polymesh", "curves", "points", "sphere", "ginstance"};
const char *const g_volumeTypes[] = {"volume", "implicit"};

template<size_t N>
bool among(const std::string &type, const char *const (&types)[N])
{
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

std::string quotedName(const AtNode *node)
{
    return std::string("\"") + AiNodeGetName(node) + "\"";
}

/// "what "a", "b" and 3 more", or nothing for no names.
std::string listed(const char *what, const std::vector<std::string> &names)
{
    if (names.empty())
    {
        return {};
    }
    std::string text = what;
    for (size_t i = 0; i < std::min(names.size(), maxNames); ++i)
    {
        text += (i ? ", " : " ") + names[i];
    }
    if (names.size() > maxNames)
    {
        text += " and " + std::to_string(names.size() - maxNames) + " more";
    }
    return text;
}

std::vector<std::string> lights()
{
    std::vector<std::string> names;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_LIGHT);
    while (!AiNodeIteratorFinished(iterator))
    {
        if (const AtNode *light = AiNodeIteratorGetNext(iterator))
        {
            names.push_back(quotedName(light));
        }
    }
    AiNodeIteratorDestroy(iterator);
    return names;
}

/// A procedural whose "filename" is a scene text file.
bool namesSceneFile(const AtNode *procedural)
{
    const std::string filename = AiNodeGetStr(procedural, AtString("filename")).c_str();
    return filename.size() > 4 && filename.compare(filename.size() - 4, 4, ".ass") == 0;
}

} // namespace

bool Unshown::skip(const AtNode *shape)
{
    const std::string type = AiNodeEntryGetName(AiNodeGetNodeEntry(shape));
    if (among(type, g_volumeTypes))
    {
        m_volumes.push_back(quotedName(shape));
        return true;
    }
    // A loaded procedural's scene file became instances of its shapes, drawn in its place; the scene file
    // of one made through the API is not read here.
    if (shape->expanded)
    {
        return true;
    }
    if (type == "procedural" && namesSceneFile(shape))
    {
        m_sceneFiles.push_back(quotedName(shape));
        return true;
    }
    if (!among(type, g_drawnTypes))
    {
        m_procedurals.push_back(quotedName(shape));
        return true;
    }
    const AtArray *displacement = AiNodeGetArray(shape, AtString("disp_map"));
    if (displacement && AiArrayGetType(displacement) == AI_TYPE_NODE && AiArrayGetNumElements(displacement) &&
        AiArrayGetPtr(displacement, 0))
    {
        m_displaced.push_back(quotedName(shape));
    }
    return false;
}

void Unshown::warn() const
{
    std::string text;
    for (const std::string &part :
         {listed("the displacement of", m_displaced), listed("the volumes", m_volumes),
          listed("the compiled procedurals", m_procedurals),
          listed("the scene files of the procedurals", m_sceneFiles),
          listed("the light of the lights", lights())})
    {
        if (!part.empty())
        {
            text += (text.empty() ? "" : "; ") + part;
        }
    }
    if (!text.empty())
    {
        AiMsgWarning("[render] this preview does not show %s (it lights what it shows from the camera)",
                     text.c_str());
    }
}

} // namespace AiRenderCore
