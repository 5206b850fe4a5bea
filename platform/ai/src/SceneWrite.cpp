// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"
#include "ai_universe.h"

#include "UniverseImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using AiInternal::Value;

const char *const g_categoryNames[] = {"undefined", "constant", "uniform", "varying", "indexed"};

std::string token(const char *text)
{
    const std::string value(text);
    if (!value.empty() && value.find_first_of(" \t\r\n\"#\\") == std::string::npos)
    {
        return value;
    }
    std::string quoted = "\"";
    for (char c : value)
    {
        if (c == '"' || c == '\\')
        {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string floats(const float *values, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.9g", double(values[i]));
        text += (i ? " " : "") + std::string(buffer);
    }
    return text;
}

template<typename T>
T load(const void *data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

std::string pointerText(const void *data)
{
    return load<const void *>(data) ? "(pointer)" : "NULL";
}

std::string nodeText(const void *data)
{
    // Anything but a node (written into a NODE array through AiArrayMap) is written as none.
    const auto *node = load<const AtNode *>(data);
    return node && AiInternal::isNode(node) ? token(node->name().c_str()) : "NULL";
}

// One value of `type` read from `data`, laid out as an array element.
std::string valueText(uint8_t type, const void *data, const std::vector<AtString> *enumNames)
{
    switch (type)
    {
    case AI_TYPE_BYTE:
        return std::to_string(unsigned(load<uint8_t>(data)));
    case AI_TYPE_INT:
        return std::to_string(load<int>(data));
    case AI_TYPE_UINT:
        return std::to_string(load<unsigned>(data));
    case AI_TYPE_USHORT:
    case AI_TYPE_HALF:
        return std::to_string(load<uint16_t>(data));
    case AI_TYPE_BOOLEAN:
        return *static_cast<const unsigned char *>(data) ? "true" : "false";
    case AI_TYPE_FLOAT:
    case AI_TYPE_RGB:
    case AI_TYPE_RGBA:
    case AI_TYPE_VECTOR:
    case AI_TYPE_VECTOR2:
    case AI_TYPE_MATRIX:
        return floats(static_cast<const float *>(data), AiParamGetTypeSize(type) / sizeof(float));
    case AI_TYPE_STRING:
        return token(load<AtString>(data).c_str());
    case AI_TYPE_NODE:
        return nodeText(data);
    case AI_TYPE_ENUM:
        return token((*enumNames)[size_t(load<int>(data))].c_str());
    default:
        return pointerText(data);
    }
}

void writeArray(std::ostream &out, AtString name, const AtArray &array)
{
    out << " " << name.c_str() << " " << array.nelements << " " << unsigned(array.nkeys) << " "
        << AiParamGetTypeName(array.type) << "\n";
    if (array.nelements == 0)
    {
        return;
    }
    for (size_t key = 0; key < array.nkeys; ++key)
    {
        out << " ";
        for (size_t i = 0; i < array.nelements; ++i)
        {
            out << " " << valueText(array.type, array.element(key * array.nelements + i), nullptr);
        }
        out << "\n";
    }
}

void writeParam(std::ostream &out, AtString name, uint8_t type, const Value &value,
                const std::vector<AtString> *enumNames)
{
    if (value.array)
    {
        writeArray(out, name, *value.array);
        return;
    }
    out << " " << name.c_str() << " " << valueText(type, value.address(type), enumNames) << "\n";
}

std::string declaration(const AtUserParamEntry &param)
{
    std::string text = g_categoryNames[param.category];
    if (param.category == AI_USERDEF_CONSTANT && param.type == AI_TYPE_ARRAY)
    {
        text += " ARRAY";
    }
    return text + " " + AiParamGetTypeName(param.type == AI_TYPE_ARRAY ? param.arrayType : param.type);
}

void writeNode(std::ostream &out, const AtNode &node)
{
    out << node.entry->name.c_str() << "\n{\n name " << token(node.name().c_str()) << "\n";
    for (size_t i = 1; i < node.entry->params.size(); ++i)
    {
        const AtParamEntry &param = *node.entry->params[i];
        if (!AiInternal::sameValue(node.values[i], param.defaultValue, param.type))
        {
            writeParam(out, param.name, param.type, node.values[i], &param.enumNames);
        }
    }
    for (const auto &param : node.userParams)
    {
        out << " declare " << param->name.c_str() << " " << declaration(*param) << "\n";
        if (param->set)
        {
            writeParam(out, param->name, param->type, param->value, nullptr);
        }
    }
    out << "}\n";
}

bool writeText(const char *filename, const std::string &text)
{
    if (std::strcmp(filename, "-") == 0)
    {
        std::cout << text << std::flush;
        return bool(std::cout);
    }
    std::ofstream file(filename, std::ios::binary);
    file << text;
    file.close();
    return bool(file);
}

} // namespace

bool AiSceneWrite(AtUniverse *universeArg, const char *filename, const AtParamValueMap *)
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
    std::ostringstream out;
    {
        std::lock_guard<std::mutex> lock(universe->mutex);
        // Sorted by name, so that the text does not depend on the order in which threads made the
        // nodes; nodes of equal names keep their creation order.
        std::vector<const AtNode *> nodes;
        nodes.reserve(universe->nodes.size());
        for (const auto &node : universe->nodes)
        {
            nodes.push_back(node.get());
        }
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](const AtNode *a, const AtNode *b)
                         { return std::strcmp(a->name().c_str(), b->name().c_str()) < 0; });
        for (const AtNode *node : nodes)
        {
            writeNode(out, *node);
        }
    }
    if (!writeText(filename, out.str()))
    {
        AiMsgError("AiSceneWrite: cannot write \"%s\"", filename);
        return false;
    }
    return true;
}
