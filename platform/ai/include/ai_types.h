// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Value types, type codes and opaque handles of the renderer API.
//
// Values (AtVector, AtRGB, AtMatrix, ...) are plain structs of floats, laid out as the arrays that
// hold them, so that contiguous host data of the same layout can be copied into arrays in one block.
// Handles (AtNode, AtArray, ...) are opaque: they are made and destroyed by the API functions only.

#include "ai_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

/// \name Type codes of parameters and array elements
/// @{
#define AI_TYPE_BYTE 0x00
#define AI_TYPE_INT 0x01
#define AI_TYPE_UINT 0x02
#define AI_TYPE_BOOLEAN 0x03
#define AI_TYPE_FLOAT 0x04
#define AI_TYPE_RGB 0x05
#define AI_TYPE_RGBA 0x06
#define AI_TYPE_VECTOR 0x07
#define AI_TYPE_VECTOR2 0x09
#define AI_TYPE_STRING 0x0A
#define AI_TYPE_POINTER 0x0B
#define AI_TYPE_NODE 0x0C
#define AI_TYPE_ARRAY 0x0D
#define AI_TYPE_MATRIX 0x0E
#define AI_TYPE_ENUM 0x0F
#define AI_TYPE_CLOSURE 0x10
#define AI_TYPE_USHORT 0x11
#define AI_TYPE_HALF 0x12
#define AI_TYPE_NONE 0xFF
/// @}

/// Interns `text` and gives the interned copy; equal texts give the same pointer. A null or empty
/// text gives null. Thread safe; interned texts live until the process ends.
AI_API const char *AiCreateAtStringData_private(const char *text);
/// The length of an interned text (0 for null).
AI_API size_t AiAtStringLength(const char *data);
/// The hash of an interned text, computed once when it was interned (0 for null).
AI_API size_t AiAtStringHash(const char *data);

/// A text interned by the renderer: one pointer, compared by identity. The default value and the
/// empty text are the same null string, whose c_str() is "" (never null).
class AtString
{
public:
    AtString() = default;
    AtString(const char *text) : m_data(AiCreateAtStringData_private(text)) {}

    /// The text; "" for the empty string.
    const char *c_str() const { return m_data ? m_data : ""; }
    size_t length() const { return AiAtStringLength(m_data); }
    bool empty() const { return m_data == nullptr; }
    size_t hash() const { return AiAtStringHash(m_data); }

    bool operator==(const AtString &other) const { return m_data == other.m_data; }
    bool operator!=(const AtString &other) const { return m_data != other.m_data; }
    /// Compares the text; a null `text` equals the empty string.
    bool operator==(const char *text) const { return std::strcmp(c_str(), text ? text : "") == 0; }
    bool operator!=(const char *text) const { return !(*this == text); }

private:
    const char *m_data = nullptr;
};

namespace std
{
template<>
struct hash<AtString>
{
    size_t operator()(const AtString &s) const { return s.hash(); }
};
} // namespace std

struct AtVector
{
    float x, y, z;
    AtVector() = default;
    constexpr AtVector(float x, float y, float z) : x(x), y(y), z(z) {}
    bool operator==(const AtVector &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const AtVector &o) const { return !(*this == o); }
};

struct AtVector2
{
    float x, y;
    AtVector2() = default;
    constexpr AtVector2(float x, float y) : x(x), y(y) {}
    bool operator==(const AtVector2 &o) const { return x == o.x && y == o.y; }
    bool operator!=(const AtVector2 &o) const { return !(*this == o); }
};

struct AtRGB
{
    float r, g, b;
    AtRGB() = default;
    constexpr AtRGB(float r, float g, float b) : r(r), g(g), b(b) {}
    bool operator==(const AtRGB &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const AtRGB &o) const { return !(*this == o); }
};

struct AtRGBA
{
    float r, g, b, a;
    AtRGBA() = default;
    constexpr AtRGBA(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    bool operator==(const AtRGBA &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const AtRGBA &o) const { return !(*this == o); }
};

/// A 4x4 matrix of floats, rows first: data[row][column].
struct AtMatrix
{
    float data[4][4];
    float *operator[](int row) { return data[row]; }
    const float *operator[](int row) const { return data[row]; }
    bool operator==(const AtMatrix &o) const { return std::memcmp(data, o.data, sizeof(data)) == 0; }
    bool operator!=(const AtMatrix &o) const { return !(*this == o); }
};

/// The identity matrix.
AI_API AtMatrix AiM4Identity();

/// A null-terminated list of the names of an enum parameter, in index order.
typedef const char **AtEnum;

struct AtNode;
struct AtNodeEntry;
struct AtParamEntry;
struct AtUserParamEntry;
struct AtArray;
struct AtUserParamIterator;
struct AtNodeIterator;
struct AtUniverse;
struct AtParamValueMap;

/// A parameter value of any type: the default of a parameter (AiParamGetDefault) or the default given
/// when a plug-in defines one (AiNodeEntryAddParam). The accessor for the parameter's type is the one
/// to use: BYTE() for AI_TYPE_BYTE, INT() for AI_TYPE_INT and for the index of AI_TYPE_ENUM, PTR()
/// for AI_TYPE_POINTER and AI_TYPE_NODE, ARRAY() for AI_TYPE_ARRAY (an array whose type is the
/// element type), pMTX() for AI_TYPE_MATRIX (a pointer to the matrix). A new value is all zeros.
struct AtParamValue
{
    AtParamValue() : m_rgba(0.0f, 0.0f, 0.0f, 0.0f) {}

    uint8_t &BYTE() { return m_byte; }
    uint8_t BYTE() const { return m_byte; }
    int &INT() { return m_int; }
    int INT() const { return m_int; }
    unsigned &UINT() { return m_uint; }
    unsigned UINT() const { return m_uint; }
    bool &BOOL() { return m_bool; }
    bool BOOL() const { return m_bool; }
    float &FLT() { return m_flt; }
    float FLT() const { return m_flt; }
    AtRGB &RGB() { return m_rgb; }
    const AtRGB &RGB() const { return m_rgb; }
    AtRGBA &RGBA() { return m_rgba; }
    const AtRGBA &RGBA() const { return m_rgba; }
    AtVector &VEC() { return m_vec; }
    const AtVector &VEC() const { return m_vec; }
    AtVector2 &VEC2() { return m_vec2; }
    const AtVector2 &VEC2() const { return m_vec2; }
    AtString &STR() { return m_str; }
    const AtString &STR() const { return m_str; }
    void *&PTR() { return m_ptr; }
    void *PTR() const { return m_ptr; }
    AtArray *&ARRAY() { return m_array; }
    AtArray *ARRAY() const { return m_array; }
    AtMatrix *&pMTX() { return m_matrix; }
    const AtMatrix *pMTX() const { return m_matrix; }

private:
    union
    {
        uint8_t m_byte;
        int m_int;
        unsigned m_uint;
        bool m_bool;
        float m_flt;
        AtRGB m_rgb;
        AtRGBA m_rgba;
        AtVector m_vec;
        AtVector2 m_vec2;
        void *m_ptr;
        AtArray *m_array;
        AtMatrix *m_matrix;
    };
    AtString m_str;
};

/// The name of a type code: "BYTE", "INT", "UINT", "BOOL", "FLOAT", "RGB", "RGBA", "VECTOR",
/// "VECTOR2", "STRING", "POINTER", "NODE", "ARRAY", "MATRIX", "ENUM", "CLOSURE", "USHORT", "HALF",
/// "NONE"; "(unknown)" for any other code.
AI_API const char *AiParamGetTypeName(uint8_t type);
/// The size in bytes of one array element of a type code; 0 for types whose values arrays do not store
/// (ARRAY, ENUM, CLOSURE, NONE and unnamed codes). Arrays hold every type of non-zero size, and NONE
/// (arrays that take no elements, such as the default of an untyped array parameter).
AI_API size_t AiParamGetTypeSize(uint8_t type);
