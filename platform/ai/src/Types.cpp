// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TypesImpl.h"

namespace
{

struct TypeInfo
{
    const char *name;
    size_t size;
    size_t components;
};

// Indexed by type code; sizes are those of array elements (0: arrays cannot hold the type), components the
// scalars of one value.
const TypeInfo g_types[] = {
    {"BYTE", sizeof(uint8_t), 1},
    {"INT", sizeof(int), 1},
    {"UINT", sizeof(unsigned), 1},
    {"BOOL", sizeof(bool), 1},
    {"FLOAT", sizeof(float), 1},
    {"RGB", sizeof(AtRGB), 3},
    {"RGBA", sizeof(AtRGBA), 4},
    {"VECTOR", sizeof(AtVector), 3},
    {nullptr, 0, 1},
    {"VECTOR2", sizeof(AtVector2), 2},
    {"STRING", sizeof(AtString), 1},
    {"POINTER", sizeof(void *), 1},
    {"NODE", sizeof(void *), 1},
    {"ARRAY", 0, 1},
    {"MATRIX", sizeof(AtMatrix), 16},
    {"ENUM", 0, 1},
    {"CLOSURE", 0, 1},
    {"USHORT", sizeof(uint16_t), 1},
    {"HALF", sizeof(uint16_t), 1},
};

constexpr size_t g_typeCount = sizeof(g_types) / sizeof(g_types[0]);

} // namespace

const char *AiParamGetTypeName(uint8_t type)
{
    if (type == AI_TYPE_NONE)
    {
        return "NONE";
    }
    if (type < g_typeCount && g_types[type].name)
    {
        return g_types[type].name;
    }
    return "(unknown)";
}

size_t AiParamGetTypeSize(uint8_t type)
{
    return type < g_typeCount ? g_types[type].size : 0;
}

size_t AiInternal::componentCount(uint8_t type)
{
    return type < g_typeCount ? g_types[type].components : 1;
}
