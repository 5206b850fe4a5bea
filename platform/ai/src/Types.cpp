// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_types.h"

namespace
{

struct TypeInfo
{
    const char *name;
    size_t size;
};

// Indexed by type code; sizes are those of array elements (0: arrays cannot hold the type).
const TypeInfo g_types[] = {
    {"BYTE", sizeof(uint8_t)},
    {"INT", sizeof(int)},
    {"UINT", sizeof(unsigned)},
    {"BOOL", sizeof(bool)},
    {"FLOAT", sizeof(float)},
    {"RGB", sizeof(AtRGB)},
    {"RGBA", sizeof(AtRGBA)},
    {"VECTOR", sizeof(AtVector)},
    {nullptr, 0},
    {"VECTOR2", sizeof(AtVector2)},
    {"STRING", sizeof(AtString)},
    {"POINTER", sizeof(void *)},
    {"NODE", sizeof(void *)},
    {"ARRAY", 0},
    {"MATRIX", sizeof(AtMatrix)},
    {"ENUM", 0},
    {"CLOSURE", 0},
    {"USHORT", sizeof(uint16_t)},
    {"HALF", sizeof(uint16_t)},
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
