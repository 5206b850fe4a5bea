// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_param_value_map.h"
#include "ai_scene.h"

#include "Parallel.h"
#include "SceneText.h"
#include "UniverseImpl.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using AiInternal::Value;
using namespace AiInternal::SceneText;

const AtString g_binaryArnoldString("binary");

// Arrays with more elements than this are formatted in pieces of this many elements, in parallel.
constexpr size_t g_pieceElements = 16384;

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
    switch (type)
    {
    case AI_TYPE_BYTE:
        return appendInteger(out, load<uint8_t>(data));
    case AI_TYPE_INT:
        return appendInteger(out, load<int>(data));
    case AI_TYPE_UINT:
        return appendInteger(out, load<unsigned>(data));
    case AI_TYPE_USHORT:
    case AI_TYPE_HALF:
        return appendInteger(out, load<uint16_t>(data));
    case AI_TYPE_BOOLEAN:
        out += *static_cast<const unsigned char *>(data) ? "on" : "off";
        return;
    case AI_TYPE_FLOAT:
    case AI_TYPE_RGB:
    case AI_TYPE_RGBA:
    case AI_TYPE_VECTOR:
    case AI_TYPE_VECTOR2:
    case AI_TYPE_MATRIX:
        return appendFloats(out, data, componentCount(type));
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

// The longest text of one scalar with its blank: "-1.17549435e-38" is 15 characters, INT_MIN 11.
constexpr size_t g_longestScalar = 17;

// Appends the scalars of elements [begin, end), each after a blank, formatted straight into `out`.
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

// Appends elements [begin, end) of the key starting at element `first`, formatted straight into `out`.
template<typename Scalar, typename Widened = Scalar>
void appendScalars(std::string &out, const AtArray &array, size_t first, size_t begin, size_t end)
{
    const size_t components = array.elementSize() / sizeof(Scalar);
    const size_t perLine = elementsPerLine(array.type);
    // Formatted in a buffer of the thread's that is big enough for anything, then copied: the text itself
    // takes only the memory it needs.
    thread_local std::vector<char> scratch;
    scratch.resize(std::max(scratch.size(), (end - begin) * (components * g_longestScalar + 3)));
    char *p = scratch.data();
    char *const limit = scratch.data() + scratch.size();
    for (size_t i = begin; i < end; ++i)
    {
        const unsigned char *element = array.element(first + i);
        p = separator(p, i, perLine);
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
                p = std::to_chars(p, limit, Widened(value)).ptr;
            }
        }
    }
    out.append(scratch.data(), p);
}

// Appends elements [begin, end) of the key starting at element `first` of an array of numbers; false for
// other element types.
bool appendNumbers(std::string &out, const AtArray &array, size_t first, size_t begin, size_t end)
{
    switch (array.type)
    {
    case AI_TYPE_BYTE:
        appendScalars<uint8_t, unsigned>(out, array, first, begin, end);
        return true;
    case AI_TYPE_INT:
        appendScalars<int>(out, array, first, begin, end);
        return true;
    case AI_TYPE_UINT:
        appendScalars<unsigned>(out, array, first, begin, end);
        return true;
    case AI_TYPE_USHORT:
    case AI_TYPE_HALF:
        appendScalars<uint16_t, unsigned>(out, array, first, begin, end);
        return true;
    case AI_TYPE_FLOAT:
    case AI_TYPE_RGB:
    case AI_TYPE_RGBA:
    case AI_TYPE_VECTOR:
    case AI_TYPE_VECTOR2:
    case AI_TYPE_MATRIX:
        appendScalars<float>(out, array, first, begin, end);
        return true;
    default:
        return false;
    }
}

// Elements [begin, end) of one key's lines, "\n" after the last.
void appendKeyLinePart(std::string &out, const AtArray &array, size_t key, size_t begin, size_t end)
{
    const size_t first = key * array.nelements;
    if (!appendNumbers(out, array, first, begin, end))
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

// The values of a big array, one key line after another, formatted in parallel pieces.
void appendPiecesOfKeyLines(Pieces &pieces, const AtArray &array)
{
    struct Range
    {
        size_t key, begin, end;
    };
    std::vector<Range> ranges;
    for (size_t key = 0; key < array.nkeys; ++key)
    {
        for (size_t begin = 0; begin < array.nelements; begin += g_pieceElements)
        {
            ranges.push_back({key, begin, std::min<size_t>(begin + g_pieceElements, array.nelements)});
        }
    }
    std::vector<std::string> parts(ranges.size());
    AiInternal::parallelFor(
        ranges.size(),
        [&](size_t i) { appendKeyLinePart(parts[i], array, ranges[i].key, ranges[i].begin, ranges[i].end); });
    for (std::string &part : parts)
    {
        pieces.push_back(std::move(part));
    }
    pieces.emplace_back();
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
    else if (array.nelements > g_pieceElements)
    {
        appendPiecesOfKeyLines(pieces, array);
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

// An upper bound of the text of a node's arrays that are small enough to go into its first piece.
size_t estimatedSize(const AtNode &node)
{
    size_t size = 256;
    for (const Value &value : node.values)
    {
        if (value.array && value.array->nelements <= g_pieceElements)
        {
            size += value.array->totalElements() * componentCount(value.array->type) * g_longestScalar;
        }
    }
    return size;
}

Pieces nodeText(const AtNode &node, bool binary)
{
    Pieces pieces(1);
    std::string &out = pieces.back();
    out.reserve(estimatedSize(node));
    appendName(out, node.entry->name.c_str());
    out += "\n{\n name ";
    appendName(out, node.name().c_str());
    out += '\n';
    for (size_t i = 1; i < node.entry->params.size(); ++i)
    {
        const AtParamEntry &param = *node.entry->params[i];
        if (!AiInternal::sameValue(node.values[i], param.defaultValue, param.type))
        {
            writeParam(pieces, param.name, param.type, node.values[i], &param.enumNames, binary);
        }
    }
    const AtUserParamEntry *previous = nullptr;
    for (const auto &param : node.userParams)
    {
        if (!isIndexArrayOf(*param, previous))
        {
            std::string &line = pieces.back();
            line += " declare ";
            appendName(line, param->name.c_str());
            line += ' ';
            line += declarationText(*param);
            line += '\n';
        }
        if (param->set)
        {
            writeParam(pieces, param->name, param->type, param->value, nullptr, binary);
        }
        previous = param.get();
    }
    pieces.back() += "}\n";
    return pieces;
}

// The universe's nodes sorted by name; nodes of equal names keep their creation order.
std::vector<const AtNode *> sortedNodes(const AtUniverse &universe)
{
    std::vector<const AtNode *> nodes;
    nodes.reserve(universe.nodes.size());
    for (const auto &node : universe.nodes)
    {
        nodes.push_back(node.get());
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const AtNode *a, const AtNode *b)
                     { return std::strcmp(a->name().c_str(), b->name().c_str()) < 0; });
    return nodes;
}

bool writePieces(std::FILE *file, const std::vector<Pieces> &nodes)
{
    for (const Pieces &pieces : nodes)
    {
        for (const std::string &piece : pieces)
        {
            if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size())
            {
                return false;
            }
        }
    }
    return true;
}

bool writeText(const char *filename, const std::vector<Pieces> &nodes)
{
    if (std::strcmp(filename, "-") == 0)
    {
        return writePieces(stdout, nodes) && std::fflush(stdout) == 0;
    }
    std::FILE *file = std::fopen(filename, "wb");
    if (!file)
    {
        return false;
    }
    const bool written = writePieces(file, nodes);
    return std::fclose(file) == 0 && written;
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
    std::vector<Pieces> texts;
    {
        std::lock_guard<std::mutex> lock(universe->mutex);
        const std::vector<const AtNode *> nodes = sortedNodes(*universe);
        texts.resize(nodes.size());
        AiInternal::parallelFor(nodes.size(), [&](size_t i) { texts[i] = nodeText(*nodes[i], binary); });
    }
    if (!writeText(filename, texts))
    {
        AiMsgError("AiSceneWrite: cannot write \"%s\"", filename);
        return false;
    }
    return true;
}
