// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// A renderer plug-in for tests: node types whose parameters cover every type code.
//
// "test_all_types" (a shader) has one parameter per type code, named after it, with these defaults:
//   "byte" BYTE 7, "int" INT -3, "uint" UINT 5, "bool" BOOL true, "float" FLOAT 0.5, "rgb" RGB (0.1, 0.2,
//   0.3), "rgba" RGBA (0.1, 0.2, 0.3, 0.4), "vector" VECTOR (1, 2, 3), "vector2" VECTOR2 (1, 2), "string"
//   STRING "text", "pointer" POINTER null, "node" NODE null, "matrix" MATRIX identity, "enum" ENUM
//   (zero, one, two) "one", "closure" CLOSURE, "ushort" USHORT, "half" HALF, "mesh" NODE null, and
//   arrays "byte_array", "int_array", "uint_array", "bool_array", "float_array", "rgb_array",
//   "rgba_array", "vector_array", "vector2_array", "string_array", "pointer_array", "node_array",
//   "matrix_array" (each empty, of its element type), "float_array_default" (FLOAT 1, 2, 3) and
//   "untyped_array" (an empty array of type NONE).
// "test_camera" (a camera) has the usual camera parameters "matrix" ARRAY MATRIX, "near_clip",
//   "far_clip", "shutter_start", "shutter_end", "shutter_curve" ARRAY VECTOR2, "screen_window_min",
//   "screen_window_max", "motion_start", "motion_end", and besides "mesh" NODE, "exposure" FLOAT 0 and
//   "projection" ENUM (planar, spherical).

#include <ai.h>

namespace
{

struct Scalar
{
    const char *name;
    uint8_t type;
};

struct ArrayParam
{
    const char *name;
    uint8_t elementType;
};

const ArrayParam g_arrays[] = {
    {"byte_array", AI_TYPE_BYTE},     {"int_array", AI_TYPE_INT},         {"uint_array", AI_TYPE_UINT},
    {"bool_array", AI_TYPE_BOOLEAN},  {"float_array", AI_TYPE_FLOAT},     {"rgb_array", AI_TYPE_RGB},
    {"rgba_array", AI_TYPE_RGBA},     {"vector_array", AI_TYPE_VECTOR},   {"vector2_array", AI_TYPE_VECTOR2},
    {"string_array", AI_TYPE_STRING}, {"pointer_array", AI_TYPE_POINTER}, {"node_array", AI_TYPE_NODE},
    {"matrix_array", AI_TYPE_MATRIX}, {"untyped_array", AI_TYPE_NONE},
};

void addArray(AtNodeEntry *entry, const char *name, AtArray *defaultArray)
{
    AtParamValue value;
    value.ARRAY() = defaultArray;
    AiNodeEntryAddParam(entry, name, AI_TYPE_ARRAY, &value);
}

void defineAllTypes(AtNodeRegistrar *registrar)
{
    AtNodeEntry *entry = AiNodeEntryDefine(registrar, "test_all_types", AI_NODE_SHADER);
    AtParamValue value;
    value.BYTE() = 7;
    AiNodeEntryAddParam(entry, "byte", AI_TYPE_BYTE, &value);
    value.INT() = -3;
    AiNodeEntryAddParam(entry, "int", AI_TYPE_INT, &value);
    value.UINT() = 5;
    AiNodeEntryAddParam(entry, "uint", AI_TYPE_UINT, &value);
    value.BOOL() = true;
    AiNodeEntryAddParam(entry, "bool", AI_TYPE_BOOLEAN, &value);
    value.FLT() = 0.5f;
    AiNodeEntryAddParam(entry, "float", AI_TYPE_FLOAT, &value);
    value.RGB() = AtRGB(0.1f, 0.2f, 0.3f);
    AiNodeEntryAddParam(entry, "rgb", AI_TYPE_RGB, &value);
    value.RGBA() = AtRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    AiNodeEntryAddParam(entry, "rgba", AI_TYPE_RGBA, &value);
    value.VEC() = AtVector(1.0f, 2.0f, 3.0f);
    AiNodeEntryAddParam(entry, "vector", AI_TYPE_VECTOR, &value);
    value.VEC2() = AtVector2(1.0f, 2.0f);
    AiNodeEntryAddParam(entry, "vector2", AI_TYPE_VECTOR2, &value);
    value.STR() = AtString("text");
    AiNodeEntryAddParam(entry, "string", AI_TYPE_STRING, &value);

    for (const Scalar &scalar :
         {Scalar{"pointer", AI_TYPE_POINTER}, Scalar{"node", AI_TYPE_NODE}, Scalar{"matrix", AI_TYPE_MATRIX},
          Scalar{"closure", AI_TYPE_CLOSURE}, Scalar{"ushort", AI_TYPE_USHORT}, Scalar{"half", AI_TYPE_HALF},
          Scalar{"mesh", AI_TYPE_NODE}})
    {
        AiNodeEntryAddParam(entry, scalar.name, scalar.type, nullptr);
    }
    const char *enumNames[] = {"zero", "one", "two", nullptr};
    AiNodeEntryAddEnumParam(entry, "enum", 1, enumNames);

    for (const ArrayParam &array : g_arrays)
    {
        addArray(entry, array.name, AiArrayAllocate(0, 1, array.elementType));
    }
    const float floats[] = {1.0f, 2.0f, 3.0f};
    addArray(entry, "float_array_default", AiArrayConvert(3, 1, AI_TYPE_FLOAT, floats));
}

void defineCamera(AtNodeRegistrar *registrar)
{
    AtNodeEntry *entry = AiNodeEntryDefine(registrar, "test_camera", AI_NODE_CAMERA);
    const AtMatrix identity = AiM4Identity();
    addArray(entry, "matrix", AiArrayConvert(1, 1, AI_TYPE_MATRIX, &identity));
    AtParamValue value;
    value.FLT() = 0.0001f;
    AiNodeEntryAddParam(entry, "near_clip", AI_TYPE_FLOAT, &value);
    value.FLT() = 1e30f;
    AiNodeEntryAddParam(entry, "far_clip", AI_TYPE_FLOAT, &value);
    for (const char *name : {"shutter_start", "shutter_end", "motion_start", "exposure"})
    {
        AiNodeEntryAddParam(entry, name, AI_TYPE_FLOAT, nullptr);
    }
    value.FLT() = 1.0f;
    AiNodeEntryAddParam(entry, "motion_end", AI_TYPE_FLOAT, &value);
    addArray(entry, "shutter_curve", AiArrayAllocate(0, 1, AI_TYPE_VECTOR2));
    value.VEC2() = AtVector2(-1.0f, -1.0f);
    AiNodeEntryAddParam(entry, "screen_window_min", AI_TYPE_VECTOR2, &value);
    value.VEC2() = AtVector2(1.0f, 1.0f);
    AiNodeEntryAddParam(entry, "screen_window_max", AI_TYPE_VECTOR2, &value);
    AiNodeEntryAddParam(entry, "mesh", AI_TYPE_NODE, nullptr);
    const char *projections[] = {"planar", "spherical", nullptr};
    AiNodeEntryAddEnumParam(entry, "projection", 0, projections);
}

} // namespace

extern "C" AI_PLUGIN_EXPORT void AiPluginDefineNodes(AtNodeRegistrar *registrar)
{
    defineAllTypes(registrar);
    defineCamera(registrar);
}
