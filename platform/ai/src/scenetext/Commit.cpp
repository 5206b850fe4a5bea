// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Commit.h"

#include "Cursor.h"

#include "../NodeImpl.h"

#include "ai_nodes.h"
#include "ai_render.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace AiInternal
{
namespace SceneText
{
namespace
{

// Makes the parsed nodes, resolves references and sets every value.
class Committer
{
public:
    Committer(std::vector<ParsedNode> &nodes, std::vector<std::string> &warnings, const std::string &file)
        : m_nodes(nodes), m_warnings(warnings), m_file(file)
    {
    }

    // Works in two passes: every node exists and is named before the first value is set, so a
    // parameter in the first block can refer to a node whose block comes later in the text.
    std::vector<AtNode *> commit()
    {
        std::vector<AtNode *> made;
        for (const ParsedNode &parsed : m_nodes)
        {
            AtNode *node =
                parsed.existing ? parsed.existing : AiNode(nullptr, parsed.entry->name, parsed.name);
            // Kept parallel to m_nodes, since the second pass pairs made[i] with the parameters of
            // m_nodes[i].
            made.push_back(node);
            if (!parsed.name.empty())
            {
                // emplace keeps the first entry, so when two blocks share a name, references go to
                // the earlier one. Unnamed nodes are left out of the map.
                m_byName.emplace(parsed.name.c_str(), node);
            }
        }
        for (size_t i = 0; i < m_nodes.size(); ++i)
        {
            // Parameters are applied in their stored order, so a declaration has to precede the
            // value set on the parameter it declares.
            for (ParsedParam &param : m_nodes[i].params)
            {
                set(made[i], param);
            }
        }
        return made;
    }

private:
    // The node a name refers to: of the file first, then of the universe; null with a warning if none.
    AtNode *resolve(const std::optional<std::string> &name, const ParsedParam &param,
                    const char *instead = "NULL instead")
    {
        // An empty optional is a deliberate null reference, so it gives no warning.
        if (!name)
        {
            return nullptr;
        }
        if (AtNode *node = find(*name))
        {
            return node;
        }
        warnUnknown(*name, param, instead);
        return nullptr;
    }

    AtNode *find(const std::string &name) const
    {
        const auto it = m_byName.find(name);
        return it != m_byName.end() ? it->second : AiNodeLookUpByName(nullptr, AtString(name.c_str()));
    }

    void warnUnknown(const std::string &name, const ParsedParam &param, const char *instead)
    {
        m_warnings.push_back("AiSceneLoad: " + m_file + ":" + std::to_string(param.line) +
                             ": no node named " + quotedForMessage(name) + " for parameter \"" +
                             param.name.c_str() + "\": " + instead);
    }

    // "NODE" or "NODE.C": the whole text names a node, or else the part before the last '.' does and C is
    // one of the output components r, g, b, a, x, y, z.
    void link(AtNode *node, const ParsedParam &param)
    {
        const std::string &text = *param.nodeNames.front();
        // The whole text is tried first, so a node actually named "tex.r" wins over component r of
        // a node "tex".
        if (AtNode *source = find(text))
        {
            AiNodeLink(source, param.name.c_str(), node);
            return;
        }
        const size_t dot = text.rfind('.');
        // Exactly one character may follow the last dot: "tex.r" has its dot at 3 and size 5, so
        // it passes, while "tex.rgb" has size 7 and does not. The npos test is needed because npos
        // + 2 wraps round to 1, which would match a one-letter text such as "r".
        const bool component = dot != std::string::npos && dot + 2 == text.size() &&
                               std::string_view("rgbaxyz").find(text.back()) != std::string_view::npos;
        AtNode *source = component ? find(text.substr(0, dot)) : nullptr;
        if (!source)
        {
            warnUnknown(text, param, "not linked");
            return;
        }
        AiNodeLinkOutput(source, text.substr(dot + 1).c_str(), node, param.name.c_str());
    }

    // Takes the parameter as non-const because an array is moved out of it.
    void set(AtNode *node, ParsedParam &param)
    {
        switch (param.kind)
        {
        case ParsedParam::Declare:
            AiNodeDeclare(node, param.name, param.declaration.c_str());
            return;
        case ParsedParam::Link:
            link(node, param);
            return;
        case ParsedParam::Array:
            if (param.type == AI_TYPE_NODE)
            {
                for (size_t i = 0; i < param.nodeNames.size(); ++i)
                {
                    // Name i fills element i, which had to wait until all nodes were made. An
                    // unresolved name puts null in its element, so the others keep their places.
                    AiArraySetPtr(param.array.get(), uint32_t(i), resolve(param.nodeNames[i], param));
                }
            }
            // release() gives up the parameter's ownership with this call and leaves its pointer
            // null, so the same parsed nodes cannot be committed a second time.
            AiNodeSetArray(node, param.name, param.array.release());
            return;
        case ParsedParam::Single:
            setSingle(node, param);
        }
    }

    // Copies the leading bytes of the parameter's raw storage, so T must be the type that was
    // stored there. memcpy avoids any demand on alignment.
    template<typename T>
    static T scalar(const ParsedParam &param)
    {
        T value;
        std::memcpy(&value, param.scalar, sizeof(T));
        return value;
    }

    void setSingle(AtNode *node, const ParsedParam &param)
    {
        const AtString name = param.name;
        switch (param.type)
        {
        case AI_TYPE_BYTE:
            return AiNodeSetByte(node, name, scalar<uint8_t>(param));
        case AI_TYPE_INT:
        case AI_TYPE_ENUM:
            return AiNodeSetInt(node, name, scalar<int>(param));
        case AI_TYPE_UINT:
            return AiNodeSetUInt(node, name, scalar<unsigned>(param));
        case AI_TYPE_BOOLEAN:
            // Read as a byte and compared with zero, because copying a byte other than 0 or 1
            // straight into a bool would be undefined.
            return AiNodeSetBool(node, name, scalar<unsigned char>(param) != 0);
        case AI_TYPE_FLOAT:
            return AiNodeSetFlt(node, name, scalar<float>(param));
        case AI_TYPE_RGB:
        {
            const AtRGB v = scalar<AtRGB>(param);
            return AiNodeSetRGB(node, name, v.r, v.g, v.b);
        }
        case AI_TYPE_RGBA:
        {
            const AtRGBA v = scalar<AtRGBA>(param);
            return AiNodeSetRGBA(node, name, v.r, v.g, v.b, v.a);
        }
        case AI_TYPE_VECTOR:
        {
            const AtVector v = scalar<AtVector>(param);
            return AiNodeSetVec(node, name, v.x, v.y, v.z);
        }
        case AI_TYPE_VECTOR2:
        {
            const AtVector2 v = scalar<AtVector2>(param);
            return AiNodeSetVec2(node, name, v.x, v.y);
        }
        case AI_TYPE_MATRIX:
            // Matrices have a field of their own and do not pass through the scalar storage.
            return AiNodeSetMatrix(node, name, param.matrix);
        case AI_TYPE_STRING:
            return AiNodeSetStr(node, name, scalar<AtString>(param));
        case AI_TYPE_POINTER:
            return AiNodeSetPtr(node, name, nullptr);
        case AI_TYPE_NODE:
            // An unresolved name still sets the parameter, to null, whereas a failed link leaves
            // it untouched.
            return AiNodeSetPtr(node, name, resolve(param.nodeNames.front(), param));
        default:
            return;
        }
    }

    std::vector<ParsedNode> &m_nodes;
    std::vector<std::string> &m_warnings;
    const std::string &m_file;
    // Filled in the first pass of commit() and only read in the second.
    std::unordered_map<std::string, AtNode *> m_byName;
};

} // namespace

std::vector<AtNode *> commitNodes(std::vector<ParsedNode> &nodes, std::vector<std::string> &warnings,
                                  const std::string &file)
{
    return Committer(nodes, warnings, file).commit();
}

} // namespace SceneText
} // namespace AiInternal
