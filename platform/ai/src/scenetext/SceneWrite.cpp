// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_param_value_map.h"
#include "ai_scene.h"

#include "../UniverseImpl.h"
#include "B85.h"
#include "FileIO.h"
#include "NumberText.h"
#include "Parallel.h"
#include "SceneText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using AiInternal::Value;
using namespace AiInternal::SceneText;

const AtString g_binaryArnoldString("binary");

// Arrays of more scalars than this are formatted in pieces of about this many, in parallel.
constexpr size_t g_pieceScalars = 16384;

// The elements of one piece of `array`: whole elements, so that a piece is about g_pieceScalars scalars
// whatever its type, and its text of a bounded size.
size_t pieceElements(const AtArray &array)
{
    return std::max<size_t>(1, g_pieceScalars / componentCount(array.type));
}

// The text of one node, in pieces that are written one after another: a big array is formatted in
// several pieces at once.
using Pieces = std::vector<std::string>;

template<typename T>
T load(const void *data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

void appendFloats(std::string &out, const void *data, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
        {
            out += ' ';
        }
        appendFloat(out, load<float>(static_cast<const float *>(data) + i));
    }
}

void appendNodeName(std::string &out, const void *data)
{
    // Anything but a node (written into a NODE array through AiArrayMap) is written as none.
    const auto *node = load<const AtNode *>(data);
    if (node && AiInternal::isNode(node))
    {
        appendName(out, node->name().c_str());
    }
    else
    {
        out += "NULL";
    }
}

void appendEnum(std::string &out, const void *data, const std::vector<AtString> &names)
{
    const int index = load<int>(data);
    if (index >= 0 && size_t(index) < names.size())
    {
        appendName(out, names[size_t(index)].c_str());
    }
    else
    {
        appendInteger(out, index);
    }
}

// One value of `type` read from `data`, laid out as an array element.
void appendValue(std::string &out, uint8_t type, const void *data, const std::vector<AtString> *enumNames)
{
    const bool number = visitScalarType(type,
                                        [&](auto scalar)
                                        {
                                            using Scalar = decltype(scalar);
                                            if constexpr (std::is_same_v<Scalar, float>)
                                            {
                                                appendFloats(out, data, componentCount(type));
                                            }
                                            else
                                            {
                                                appendInteger(out, load<Scalar>(data));
                                            }
                                        });
    if (number)
    {
        return;
    }
    switch (type)
    {
    case AI_TYPE_BOOLEAN:
        out += *static_cast<const unsigned char *>(data) ? "on" : "off";
        return;
    case AI_TYPE_STRING:
        return appendQuoted(out, load<AtString>(data).c_str());
    case AI_TYPE_NODE:
        return appendNodeName(out, data);
    case AI_TYPE_ENUM:
        return appendEnum(out, data, *enumNames);
    default:
        out += load<const void *>(data) ? "(pointer)" : "NULL";
    }
}

// The room given to one scalar: the longest float text with its blank and a byte more, which formatFloat's
// fast path needs beyond its text (INT_MIN is 11 characters).
constexpr size_t g_longestScalar = g_longestFloatText + 2;

// A key's values go on lines of this many scalars, at least one element each.
constexpr size_t g_lineScalars = 48;

size_t elementsPerLine(uint8_t type)
{
    return std::max<size_t>(1, g_lineScalars / componentCount(type));
}

// Writes what goes before element `i` of a key: the indent of its first line, a new line or a blank.
char *separator(char *p, size_t i, size_t perLine)
{
    if (i == 0 || i % perLine == 0)
    {
        if (i)
        {
            *p++ = '\n';
        }
        *p++ = ' ';
    }
    *p++ = ' ';
    return p;
}

// Appends elements [begin, end) of key `key`.
template<typename Scalar>
void appendScalars(std::string &out, const AtArray &array, size_t key, size_t begin, size_t end)
{
    const size_t components = array.elementSize() / sizeof(Scalar);
    const unsigned char *const elements = array.keyData(key);
    const size_t perLine = elementsPerLine(array.type);
    // Formatted in a buffer of the thread's that is big enough for anything, then copied: the text itself
    // takes only the memory it needs.
    thread_local std::vector<char> scratch;
    scratch.resize(std::max(scratch.size(), (end - begin) * (components * g_longestScalar + 3)));
    char *p = scratch.data();
    char *const limit = scratch.data() + scratch.size();
    // The place of element i on its line, counted rather than divided out.
    size_t column = begin % perLine;
    for (size_t i = begin; i < end; ++i)
    {
        const unsigned char *element = elements + i * components * sizeof(Scalar);
        p = column == 0 ? separator(p, i, perLine) : (*p = ' ', p + 1);
        column = column + 1 == perLine ? 0 : column + 1;
        for (size_t c = 0; c < components; ++c)
        {
            *p = ' ';
            p += c > 0;
            const Scalar value = load<Scalar>(element + c * sizeof(Scalar));
            if constexpr (std::is_same_v<Scalar, float>)
            {
                p = formatFloat(p, limit, value);
            }
            else
            {
                p = formatInteger(p, limit, value);
            }
        }
    }
    out.append(scratch.data(), p);
}

// Appends elements [begin, end) of key `key` of an array of numbers; false for other element types.
bool appendNumbers(std::string &out, const AtArray &array, size_t key, size_t begin, size_t end)
{
    return visitScalarType(array.type, [&](auto scalar)
                           { appendScalars<decltype(scalar)>(out, array, key, begin, end); });
}

// Elements [begin, end) of one key's lines, "\n" after the last.
void appendKeyLinePart(std::string &out, const AtArray &array, size_t key, size_t begin, size_t end)
{
    const size_t first = key * array.nelements;
    if (!appendNumbers(out, array, key, begin, end))
    {
        const size_t perLine = elementsPerLine(array.type);
        for (size_t i = begin; i < end; ++i)
        {
            char text[3];
            out.append(text, separator(text, i, perLine));
            appendValue(out, array.type, array.element(first + i), nullptr);
        }
    }
    out += end == array.nelements ? "\n" : "";
}

void appendStringLines(std::string &out, const AtArray &array)
{
    for (size_t i = 0; i < array.totalElements(); ++i)
    {
        out += "  ";
        appendQuoted(out, load<AtString>(array.element(i)).c_str());
        out += '\n';
    }
}

void appendB85Line(std::string &out, const AtArray &array)
{
    std::vector<unsigned char> elements(array.totalElements() * array.elementSize());
    for (size_t i = 0; i < array.totalElements(); ++i)
    {
        std::memcpy(elements.data() + i * array.elementSize(), array.element(i), array.elementSize());
    }
    appendB85(out, array.type, elements.data(), array.totalElements());
    out += '\n';
}

// Whether the values of `array`, written as text, are split into pieces formatted apart.
bool isSplit(const AtArray &array, bool binary)
{
    return array.nelements > pieceElements(array) && array.type != AI_TYPE_STRING &&
           !(binary && hasB85Form(array.type));
}

void writeArray(Pieces &pieces, AtString name, const AtArray &array, bool binary)
{
    std::string &out = pieces.back();
    const bool b85 = binary && hasB85Form(array.type) && array.nelements > 0;
    out += ' ';
    appendName(out, name.c_str());
    out += ' ';
    appendInteger(out, array.nelements);
    out += ' ';
    appendInteger(out, array.nkeys);
    out += b85 ? " b85" : " ";
    out += AiParamGetTypeName(array.type);
    out += '\n';
    if (array.nelements == 0)
    {
        return;
    }
    if (b85)
    {
        appendB85Line(out, array);
    }
    else if (array.type == AI_TYPE_STRING)
    {
        appendStringLines(out, array);
    }
    else if (isSplit(array, binary))
    {
        // The values are formatted apart, between this piece and the next.
        pieces.emplace_back();
    }
    else
    {
        for (size_t key = 0; key < array.nkeys; ++key)
        {
            appendKeyLinePart(out, array, key, 0, array.nelements);
        }
    }
}

void writeParam(Pieces &pieces, AtString name, uint8_t type, const Value &value,
                const std::vector<AtString> *enumNames, bool binary)
{
    if (value.array)
    {
        writeArray(pieces, name, *value.array, binary);
        return;
    }
    std::string &out = pieces.back();
    out += ' ';
    appendName(out, name.c_str());
    out += ' ';
    appendValue(out, type, value.address(type), enumNames);
    out += '\n';
}

// Whether `param` is the index array that declaring `previous` as "indexed" made.
bool isIndexArrayOf(const AtUserParamEntry &param, const AtUserParamEntry *previous)
{
    return previous && previous->category == AI_USERDEF_INDEXED &&
           std::string(param.name.c_str()) == std::string(previous->name.c_str()) + "idxs";
}

// One line of a node's text after its name: a parameter's value, with a declaration before it for a
// user parameter; or a declaration alone.
struct ParamLine
{
    AtString name;
    uint8_t type = AI_TYPE_NONE;
    /// The value, or null for a declaration alone.
    const Value *value = nullptr;
    const std::vector<AtString> *enumNames = nullptr;
    /// The user parameter to declare first, or null.
    const AtUserParamEntry *declaration = nullptr;
    /// The link whose shader output feeds the parameter, written in place of its value, or null.
    const AtNodeLink *link = nullptr;
};

// The link of the parameter `name` of `node`, or null.
const AtNodeLink *linkOf(const AtNode &node, AtString name)
{
    for (const auto &link : node.links)
    {
        if (link.input == name)
        {
            return &link;
        }
    }
    return nullptr;
}

// A link as the loader reads it: the source's name, with ".COMPONENT" after it for one component.
void appendLink(std::string &out, const AtNodeLink &link)
{
    std::string text = link.source->name().c_str();
    if (link.component)
    {
        text += '.';
        text += link.component;
    }
    appendName(out, text.c_str());
}

// The lines of a node's text: the built-in parameters that differ from their defaults, then the user
// parameters, declared (the index array of an indexed one is declared with it) and written when set.
std::vector<ParamLine> paramLines(const AtNode &node)
{
    std::vector<ParamLine> lines;
    for (size_t i = 1; i < node.entry->params.size(); ++i)
    {
        const AtParamEntry &param = *node.entry->params[i];
        if (const AtNodeLink *link = linkOf(node, param.name))
        {
            lines.push_back({param.name, param.type, nullptr, nullptr, nullptr, link});
        }
        else if (!AiInternal::sameValue(node.values[i], param.defaultValue, param.type))
        {
            lines.push_back({param.name, param.type, &node.values[i], &param.enumNames, nullptr, nullptr});
        }
    }
    const AtUserParamEntry *previous = nullptr;
    for (const auto &param : node.userParams)
    {
        const AtUserParamEntry *declaration = isIndexArrayOf(*param, previous) ? nullptr : param.get();
        if (declaration || param->set)
        {
            lines.push_back(
                {param->name, param->type, param->set ? &param->value : nullptr, nullptr, declaration});
        }
        previous = param.get();
    }
    return lines;
}

// An upper bound of the text of a node's arrays that are small enough to go into its first piece.
size_t estimatedSize(const std::vector<ParamLine> &lines)
{
    size_t size = 256;
    for (const ParamLine &line : lines)
    {
        if (line.value && line.value->array &&
            line.value->array->nelements <= pieceElements(*line.value->array))
        {
            size += line.value->array->totalElements() * componentCount(line.value->array->type) *
                    g_longestScalar;
        }
    }
    return size;
}

// The text of a node, in pieces: one more than its split arrays, whose values go between them. The first
// piece is written into `buffer`.
Pieces nodeText(const AtNode &node, const std::vector<ParamLine> &lines, bool binary, std::string buffer)
{
    Pieces pieces(1);
    pieces.back() = std::move(buffer);
    std::string &out = pieces.back();
    out.reserve(estimatedSize(lines));
    appendName(out, node.entry->name.c_str());
    out += "\n{\n name ";
    appendName(out, node.name().c_str());
    out += '\n';
    for (const ParamLine &line : lines)
    {
        if (line.declaration)
        {
            std::string &text = pieces.back();
            text += " declare ";
            appendName(text, line.name.c_str());
            text += ' ';
            text += declarationText(*line.declaration);
            text += '\n';
        }
        if (line.link)
        {
            std::string &text = pieces.back();
            text += ' ';
            appendName(text, line.name.c_str());
            text += ' ';
            appendLink(text, *line.link);
            text += '\n';
        }
        else if (line.value)
        {
            writeParam(pieces, line.name, line.type, *line.value, line.enumNames, binary);
        }
    }
    pieces.back() += "}\n";
    return pieces;
}

// The universe's nodes sorted by name; nodes of equal names keep their creation order. The nodes a
// procedural's scene file was loaded into are left out: loading the procedural makes them again.
std::vector<const AtNode *> sortedNodes(const AtUniverse &universe)
{
    std::vector<const AtNode *> nodes;
    nodes.reserve(universe.nodes.size());
    for (const auto &node : universe.nodes)
    {
        if (!node->expansionOf)
        {
            nodes.push_back(node.get());
        }
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const AtNode *a, const AtNode *b)
                     { return std::strcmp(a->name().c_str(), b->name().c_str()) < 0; });
    return nodes;
}

// The scene text's tasks for an ordered pipeline: a node's task makes the pieces of its text, and each piece
// of elements of its split arrays has a task of its own, whose text goes between two of the node's pieces.
class SceneTasks
{
public:
    SceneTasks(const std::vector<const AtNode *> &nodes, bool binary) : m_binary(binary)
    {
        for (const AtNode *node : nodes)
        {
            addNode(*node);
        }
    }

    /// The task that makes each text of the scene, in order.
    const std::vector<size_t> &textTasks() const { return m_textTasks; }

    /// The texts of task `task`, the first in `buffer`.
    std::vector<std::string> make(size_t task, std::string buffer) const
    {
        const Task &t = m_tasks[task];
        if (t.array)
        {
            appendKeyLinePart(buffer, *t.array, t.range.key, t.range.begin, t.range.end);
            return {std::move(buffer)};
        }
        return nodeText(*t.node, t.lines, m_binary, std::move(buffer));
    }

private:
    struct Range
    {
        size_t key, begin, end;
    };

    // A node's text; or, with `array` set, `range` of its values.
    struct Task
    {
        const AtNode *node = nullptr;
        std::vector<ParamLine> lines;
        const AtArray *array = nullptr;
        Range range{};
    };

    void addNode(const AtNode &node)
    {
        const size_t nodeTask = m_tasks.size();
        m_tasks.push_back({&node, paramLines(node), nullptr, {}});
        std::vector<const AtArray *> split;
        for (const ParamLine &line : m_tasks.back().lines)
        {
            if (line.value && line.value->array && isSplit(*line.value->array, m_binary))
            {
                split.push_back(line.value->array.get());
            }
        }
        m_textTasks.push_back(nodeTask);
        for (const AtArray *array : split)
        {
            const size_t piece = pieceElements(*array);
            for (size_t key = 0; key < array->nkeys; ++key)
            {
                for (size_t begin = 0; begin < array->nelements; begin += piece)
                {
                    const size_t end = std::min<size_t>(begin + piece, array->nelements);
                    m_textTasks.push_back(m_tasks.size());
                    m_tasks.push_back({nullptr, {}, array, {key, begin, end}});
                }
            }
            m_textTasks.push_back(nodeTask);
        }
    }

    bool m_binary;
    std::vector<Task> m_tasks;
    std::vector<size_t> m_textTasks;
};

// Tasks start at most this many texts per thread ahead of the text being written: with pieces of at most
// g_pieceScalars numbers, the text held ahead of the output is a few MB per thread, besides nodes' own lines.
constexpr size_t g_windowTextsPerThread = 16;

// Formats the text on all threads and writes it to `fd` in order, on one of them. Returns 0, or the errno of
// the write that failed (read on the thread that wrote).
int writeScene(int fd, const SceneTasks &tasks)
{
    AiInternal::OrderedPipeline pipeline(tasks.textTasks());
    int error = 0;
    const bool written =
        pipeline.run([&](size_t task, std::string buffer) { return tasks.make(task, std::move(buffer)); },
                     [&](const std::string &text)
                     {
                         const bool done = writeFully(fd, text.data(), text.size());
                         error = done ? 0 : errno;
                         return done;
                     },
                     g_windowTextsPerThread);
    return written ? 0 : error ? error : EIO;
}

// Writes the text to standard output for "-", else to the file, which is truncated first: a failed write
// never leaves new text over the tail of an earlier one. Returns 0, or the errno of the failure.
int writeText(const char *filename, const SceneTasks &tasks)
{
    if (std::strcmp(filename, "-") == 0)
    {
        return std::fflush(stdout) == 0 ? writeScene(STDOUT_FILENO, tasks) : errno;
    }
    const int fd = ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        return errno;
    }
    int error = 0;
    try
    {
        error = writeScene(fd, tasks);
    }
    catch (...)
    {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && !error)
    {
        error = errno;
    }
    return error;
}

} // namespace

bool AiSceneWrite(AtUniverse *universeArg, const char *filename, const AtParamValueMap *params)
{
    AiInternal::UniverseReadLock readLock;
    AtUniverse *universe = AiInternal::universeFor("AiSceneWrite", universeArg);
    if (!universe)
    {
        return false;
    }
    if (!filename)
    {
        AiMsgError("AiSceneWrite: null file name");
        return false;
    }
    bool binary = false;
    AiParamValueMapGetBool(params, g_binaryArnoldString, &binary);
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(universe->mutex);
        const SceneTasks tasks(sortedNodes(*universe), binary);
        error = writeText(filename, tasks);
    }
    if (error)
    {
        AiMsgError("AiSceneWrite: cannot write \"%s\": %s", filename, std::strerror(error));
        // The caller may give the system's reason too.
        errno = error;
        return false;
    }
    return true;
}
