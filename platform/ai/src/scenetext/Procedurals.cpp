// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Procedurals.h"

#include "Commit.h"
#include "Cursor.h"
#include "TextReader.h"

#include "../NodeImpl.h"

#include "ai_arrays.h"
#include "ai_node_entry.h"
#include "ai_nodes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace AiInternal
{
namespace SceneText
{

namespace
{

std::string typeOf(const AtNode *node)
{
    return AiNodeEntryGetName(AiNodeGetNodeEntry(node));
}

// Case matters, and a name that is only ".ass" does not count. A match also means the name is not
// empty, which besideFile needs for its front().
bool namesSceneFile(const std::string &filename)
{
    return filename.size() > 4 && filename.compare(filename.size() - 4, 4, ".ass") == 0;
}

/// `filename` beside `includingFile`, unless it is absolute; the path is only ever opened, never run.
std::string besideFile(const std::string &filename, const std::string &includingFile)
{
    // "tree.ass" included from "scenes/main.ass" becomes "scenes/tree.ass". With no slash in the
    // including file, or with "-" for it, there is no directory to add.
    const size_t slash = includingFile.rfind('/');
    if (filename.front() == '/' || includingFile == "-" || slash == std::string::npos)
    {
        return filename;
    }
    return includingFile.substr(0, slash + 1) + filename;
}

/// One included file: its shapes (hidden) with their own names and visibility.
struct Prototype
{
    struct Member
    {
        AtNode *shape;
        // The name before read() puts the path in front of it; instances are named after this one.
        std::string name;
        // The shape's own visibility, saved because the shape itself is set to 0.
        uint8_t visibility;
    };
    std::vector<Member> members;
};

// Loads each included file once and places it many times. expand() asks load() for a file's
// prototype; load() has read() commit the file's nodes, and read() calls expand() again for
// procedurals inside that file. Two procedurals naming one file of three shapes thus give one load
// and up to six instances.
class Includer
{
public:
    Includer(const std::string &file, const SceneFileParser &parse, std::vector<std::string> &warnings)
        : m_parse(parse), m_warnings(warnings)
    {
        // realpath allocates its result with malloc, hence std::free.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.c_str(), nullptr), &std::free);
        if (file != "-" && resolved)
        {
            // The top file counts as being read, so a procedural that includes it again is
            // refused.
            m_open.push_back(resolved.get());
        }
    }

    /// The ginstances made for the procedurals among `nodes`.
    std::vector<AtNode *> expand(const std::vector<AtNode *> &nodes, const std::string &file)
    {
        std::vector<AtNode *> instances;
        for (AtNode *node : nodes)
        {
            if (!node || typeOf(node) != "procedural")
            {
                continue;
            }
            const std::string filename = AiNodeGetStr(node, AtString("filename")).c_str();
            if (!namesSceneFile(filename))
            {
                continue;
            }
            // Set before loading and left set if that fails.
            node->expanded = true;
            if (const Prototype *prototype = load(node, besideFile(filename, file)))
            {
                for (const Prototype::Member &member : prototype->members)
                {
                    if (AtNode *instance = instanceOf(node, member))
                    {
                        instance->expansionOf = node;
                        instances.push_back(instance);
                    }
                }
            }
        }
        return instances;
    }

private:
    void warn(const AtNode *procedural, const std::string &problem)
    {
        m_warnings.push_back(std::string("procedural \"") + AiNodeGetName(procedural) + "\": " + problem);
    }

    /// The prototype of the file at `path`, loaded on first use; null after a warning.
    const Prototype *load(const AtNode *procedural, const std::string &path)
    {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved)
        {
            warn(procedural, "cannot read \"" + path + "\": " + std::strerror(errno));
            return nullptr;
        }
        // The resolved path, so that a symbolic link or "a/../tree.ass" finds the same prototype
        // as the plain path.
        const std::string key = resolved.get();
        // Stops endless recursion. A file still being read is not in m_prototypes yet, so the
        // lookup below would not find it.
        if (std::find(m_open.begin(), m_open.end(), key) != m_open.end())
        {
            warn(procedural, "\"" + path + "\" includes itself, and is not loaded again");
            return nullptr;
        }
        const auto found = m_prototypes.find(key);
        if (found != m_prototypes.end())
        {
            return &found->second;
        }
        // Pushed before read(), which can come back to load() through nested procedurals.
        m_open.push_back(key);
        Prototype prototype;
        const bool loaded = read(procedural, path, prototype);
        m_open.pop_back();
        // Pointers to elements of a std::map stay valid when others are added, so callers may keep
        // this one. A failed file is not remembered: the next procedural naming it tries and warns
        // again.
        return loaded ? &m_prototypes.emplace(key, std::move(prototype)).first->second : nullptr;
    }

    bool read(const AtNode *procedural, const std::string &path, Prototype &prototype)
    {
        std::vector<ParsedNode> parsed;
        // A file that cannot be parsed or read costs only its own procedural a warning; the rest
        // of the scene goes on.
        try
        {
            parsed = m_parse(path);
        }
        catch (const SyntaxError &error)
        {
            warn(procedural, "cannot load \"" + path + "\": line " + std::to_string(error.line) +
                                 ", column " + std::to_string(error.column) + ": " + error.message);
            return false;
        }
        catch (const ReadFailure &failure)
        {
            warn(procedural, failure.message);
            return false;
        }
        // The including scene's options stay as they are.
        parsed.erase(std::remove_if(parsed.begin(), parsed.end(),
                                    [](const ParsedNode &node)
                                    { return std::strcmp(AiNodeEntryGetName(node.entry), "options") == 0; }),
                     parsed.end());
        std::vector<AtNode *> nodes = commitNodes(parsed, m_warnings, path);
        std::vector<std::string> names;
        for (AtNode *node : nodes)
        {
            node->expansionOf = procedural;
            // The name is saved first, then the node is renamed: "leaf" becomes "PATH:leaf", which
            // keeps equal names in different files apart.
            names.push_back(AiNodeGetName(node));
            AiNodeSetStr(node, AtString("name"), AtString((path + ":" + names.back()).c_str()));
        }
        // expand() returns a vector of its own, so adding to `nodes` inside the loop does not
        // disturb it. `names` grows in step, as the loop below pairs them by index.
        for (AtNode *instance : expand(nodes, path))
        {
            nodes.push_back(instance);
            names.push_back(AiNodeGetName(instance));
        }
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            AtNode *node = nodes[i];
            // Procedurals are left out because the instances made from them were added above in
            // their place.
            if (AiNodeEntryGetType(AiNodeGetNodeEntry(node)) == AI_NODE_SHAPE && typeOf(node) != "procedural")
            {
                // The visibility has to be read before the next line clears it.
                prototype.members.push_back({node, names[i], AiNodeGetByte(node, AtString("visibility"))});
                AiNodeSetByte(node, AtString("visibility"), 0);
            }
        }
        return true;
    }

    /// A ginstance of a prototype's shape placed, shown and shaded as the procedural says; null when the
    /// procedural and the shape leave no ray that sees it.
    static AtNode *instanceOf(const AtNode *procedural, const Prototype::Member &member)
    {
        // A ray type must be allowed by both: 3 & 1 leaves 1, while 2 & 1 leaves 0 and no instance
        // is made.
        const uint8_t visibility = AiNodeGetByte(procedural, AtString("visibility")) & member.visibility;
        if (!visibility)
        {
            return nullptr;
        }
        const std::string name = std::string(AiNodeGetName(procedural)) + "/" + member.name;
        AtNode *instance = AiNode(nullptr, AtString("ginstance"), AtString(name.c_str()));
        AiNodeSetPtr(instance, AtString("node"), member.shape);
        // Copied, so that the procedural and each of its instances have an array of their own.
        AiNodeSetArray(instance, AtString("matrix"),
                       AiArrayCopy(AiNodeGetArray(procedural, AtString("matrix"))));
        AiNodeSetFlt(instance, AtString("motion_start"), AiNodeGetFlt(procedural, AtString("motion_start")));
        AiNodeSetFlt(instance, AtString("motion_end"), AiNodeGetFlt(procedural, AtString("motion_end")));
        AiNodeSetByte(instance, AtString("visibility"), visibility);
        const AtArray *shader = AiNodeGetArray(procedural, AtString("shader"));
        // The procedural's shaders are used only if the first one is set; otherwise the instance's
        // shader parameter is not touched.
        if (shader && AiArrayGetNumElements(shader) && AiArrayGetPtr(shader, 0))
        {
            AiNodeSetArray(instance, AtString("shader"), AiArrayCopy(shader));
        }
        return instance;
    }

    const SceneFileParser &m_parse;
    std::vector<std::string> &m_warnings;
    // Keyed by resolved path; holds only files that loaded.
    std::map<std::string, Prototype> m_prototypes;
    // The resolved paths of the files being read, outermost first.
    std::vector<std::string> m_open;
};

} // namespace

void expandProcedurals(const std::vector<AtNode *> &nodes, const std::string &file,
                       const SceneFileParser &parse, std::vector<std::string> &warnings)
{
    // The prototypes last for this call only. The returned list is not needed here, as the
    // instances were created as nodes by expand().
    Includer(file, parse, warnings).expand(nodes, file);
}

} // namespace SceneText
} // namespace AiInternal
