// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <cstdio>
#include <functional>

namespace
{

// Arrays need no universe; the fixture only quiets the console and records messages.
class ArrayTest : public UniverseTest
{
};

struct ArrayDeleter
{
    void operator()(AtArray *array) const { AiArrayDestroy(array); }
};
using ArrayHolder = std::unique_ptr<AtArray, ArrayDeleter>;

ArrayHolder allocate(uint32_t nelements, uint8_t nkeys, uint8_t type)
{
    return ArrayHolder(AiArrayAllocate(nelements, nkeys, type));
}

// Sets element 1 of a two-element array of `type` and reads it back.
template<typename T>
void checkRoundTrip(uint8_t type, const T &value, const std::function<bool(AtArray *, uint32_t, T)> &set,
                    const std::function<T(const AtArray *, uint32_t)> &get)
{
    SCOPED_TRACE(AiParamGetTypeName(type));
    ArrayHolder array = allocate(2, 1, type);
    ASSERT_TRUE(array);
    EXPECT_EQ(get(array.get(), 1), T{});
    EXPECT_TRUE(set(array.get(), 1, value));
    EXPECT_EQ(get(array.get(), 1), value);
    EXPECT_EQ(get(array.get(), 0), T{});
}

#define AI_ROUND_TRIP(Name, Type, typeCode, value)                                                           \
    checkRoundTrip<Type>(                                                                                    \
        typeCode, value, [](AtArray *a, uint32_t i, Type v) { return AiArraySet##Name(a, i, v); },           \
        [](const AtArray *a, uint32_t i) { return AiArrayGet##Name(a, i); })

TEST_F(ArrayTest, ElementsOfEveryTypeRoundTrip)
{
    AtMatrix matrix = AiM4Identity();
    matrix[3][0] = 5.0f;
    int pointee = 0;
    AI_ROUND_TRIP(Bool, bool, AI_TYPE_BOOLEAN, true);
    AI_ROUND_TRIP(Byte, uint8_t, AI_TYPE_BYTE, uint8_t(200));
    AI_ROUND_TRIP(Int, int, AI_TYPE_INT, -7);
    AI_ROUND_TRIP(UInt, unsigned, AI_TYPE_UINT, 4000000000u);
    AI_ROUND_TRIP(Flt, float, AI_TYPE_FLOAT, 0.25f);
    AI_ROUND_TRIP(RGB, AtRGB, AI_TYPE_RGB, AtRGB(0.1f, 0.2f, 0.3f));
    AI_ROUND_TRIP(RGBA, AtRGBA, AI_TYPE_RGBA, AtRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    AI_ROUND_TRIP(Vec, AtVector, AI_TYPE_VECTOR, AtVector(1.0f, 2.0f, 3.0f));
    AI_ROUND_TRIP(Vec2, AtVector2, AI_TYPE_VECTOR2, AtVector2(1.0f, 2.0f));
    AI_ROUND_TRIP(Str, AtString, AI_TYPE_STRING, AtString("abc"));
    AI_ROUND_TRIP(Mtx, AtMatrix, AI_TYPE_MATRIX, matrix);
    AI_ROUND_TRIP(Ptr, void *, AI_TYPE_POINTER, static_cast<void *>(&pointee));
    AI_ROUND_TRIP(Ptr, void *, AI_TYPE_NODE, static_cast<void *>(AiNode(nullptr, AtString("sphere"))));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, NodeArraysTakeOnlyNodesOfTheUniverse)
{
    ArrayHolder array = allocate(2, 1, AI_TYPE_NODE);
    AtNode *node = AiNode(nullptr, AtString("sphere"));
    int notANode = 0;
    char fake[32];
    std::snprintf(fake, sizeof(fake), "%p", static_cast<void *>(&notANode));
    const int line = __LINE__ + 1;
    EXPECT_FALSE(AiArraySetPtr(array.get(), 0, &notANode));
    EXPECT_TRUE(oneErrorContaining(log, "ArrayTest.cpp:" + std::to_string(line) + "] AiArraySetPtr: " + fake +
                                            " is not a node of the universe"));
    EXPECT_EQ(AiArrayGetPtr(array.get(), 0), nullptr);

    log.clear();
    EXPECT_TRUE(AiArraySetPtr(array.get(), 0, node));
    EXPECT_TRUE(AiArraySetPtr(array.get(), 1, nullptr));
    EXPECT_EQ(AiArrayGetPtr(array.get(), 0), node);
    // Pointer arrays take any pointer.
    ArrayHolder pointers = allocate(1, 1, AI_TYPE_POINTER);
    EXPECT_TRUE(AiArraySetPtr(pointers.get(), 0, &notANode));
    EXPECT_TRUE(log.errors().empty());

    // Without a universe no node exists.
    AiEnd();
    EXPECT_FALSE(AiArraySetPtr(array.get(), 1, &notANode));
    EXPECT_TRUE(oneErrorContaining(log, "AiArraySetPtr: no active universe"));
}

TEST_F(ArrayTest, UIntArraysRefuseNegativeValues)
{
    ArrayHolder array = allocate(2, 1, AI_TYPE_UINT);
    EXPECT_FALSE(AiArraySetInt(array.get(), 0, -1));
    EXPECT_TRUE(oneErrorContaining(log, "AiArraySetInt: the array holds UINT values and cannot take the "
                                        "negative value -1"));
    EXPECT_EQ(AiArrayGetUInt(array.get(), 0), 0u);
    log.clear();
    EXPECT_TRUE(AiArraySetUInt(array.get(), 0, 4000000000u));
    EXPECT_TRUE(AiArraySetInt(array.get(), 1, 12));
    EXPECT_EQ(AiArrayGetUInt(array.get(), 1), 12u);
    // An INT array that no UINT parameter holds takes negative values.
    ArrayHolder ints = allocate(1, 1, AI_TYPE_INT);
    EXPECT_TRUE(AiArraySetInt(ints.get(), 0, -1));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, IndexAddressesAllKeys)
{
    ArrayHolder array = allocate(3, 2, AI_TYPE_INT);
    ASSERT_TRUE(array);
    EXPECT_EQ(AiArrayGetNumElements(array.get()), 3u);
    EXPECT_EQ(AiArrayGetNumKeys(array.get()), 2);
    EXPECT_EQ(AiArrayGetType(array.get()), AI_TYPE_INT);
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(AiArraySetInt(array.get(), i, int(10 * i)));
    }
    const int *key1 = static_cast<const int *>(AiArrayGetKey(array.get(), 1));
    ASSERT_TRUE(key1);
    EXPECT_EQ(key1[0], 30);
    EXPECT_EQ(key1[2], 50);
    EXPECT_EQ(static_cast<const int *>(AiArrayMapConst(array.get()))[4], 40);
    EXPECT_EQ(AiArrayGetKey(array.get(), 2), nullptr);
    EXPECT_TRUE(oneErrorContaining(log, "key 2 out of range (2 keys)"));
}

TEST_F(ArrayTest, OutOfRangeIndexIsAnErrorNamingTheCaller)
{
    ArrayHolder array = allocate(2, 2, AI_TYPE_FLOAT);
    AiArraySetFlt(array.get(), 3, 1.5f);
    const int setLine = __LINE__ + 1;
    EXPECT_FALSE(AiArraySetFlt(array.get(), 4, 9.0f));
    EXPECT_TRUE(oneErrorContaining(log, "ArrayTest.cpp:" + std::to_string(setLine) +
                                            "] AiArraySetFlt: index 4 "
                                            "out of range (2 elements, 2 keys)"));
    log.clear();
    EXPECT_EQ(AiArrayGetFlt(array.get(), 4), 0.0f);
    EXPECT_TRUE(oneErrorContaining(log, "AiArrayGetFlt: index 4 out of range"));
    EXPECT_EQ(AiArrayGetFlt(array.get(), 3), 1.5f);
}

TEST_F(ArrayTest, AccessorsOfAnotherTypeAreErrors)
{
    ArrayHolder array = allocate(1, 1, AI_TYPE_FLOAT);
    AiArraySetFlt(array.get(), 0, 2.0f);
    const struct
    {
        const char *label;
        std::function<void(AtArray *)> call;
    } cases[] = {
        {"AiArraySetInt", [](AtArray *a) { EXPECT_FALSE(AiArraySetInt(a, 0, 1)); }},
        {"AiArraySetStr", [](AtArray *a) { EXPECT_FALSE(AiArraySetStr(a, 0, AtString("x"))); }},
        {"AiArraySetVec", [](AtArray *a) { EXPECT_FALSE(AiArraySetVec(a, 0, AtVector(1, 2, 3))); }},
        {"AiArrayGetBool", [](AtArray *a) { EXPECT_FALSE(AiArrayGetBool(a, 0)); }},
        {"AiArrayGetUInt", [](AtArray *a) { EXPECT_EQ(AiArrayGetUInt(a, 0), 0u); }},
        {"AiArrayGetPtr", [](AtArray *a) { EXPECT_EQ(AiArrayGetPtr(a, 0), nullptr); }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        c.call(array.get());
        EXPECT_TRUE(oneErrorContaining(log, std::string(c.label) + ": array of type FLOAT"));
    }
    EXPECT_EQ(AiArrayGetFlt(array.get(), 0), 2.0f);
}

TEST_F(ArrayTest, IntAndUIntAccessorsAreInterchangeable)
{
    ArrayHolder array = allocate(1, 1, AI_TYPE_INT);
    EXPECT_TRUE(AiArraySetUInt(array.get(), 0, 7u));
    EXPECT_EQ(AiArrayGetInt(array.get(), 0), 7);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, ConvertCopiesAllKeysOnce)
{
    std::vector<AtVector> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ArrayHolder array(AiArrayConvert(2, 2, AI_TYPE_VECTOR, points.data()));
    points[3] = AtVector(9, 9, 9);
    ASSERT_TRUE(array);
    EXPECT_EQ(AiArrayGetVec(array.get(), 2), AtVector(0, 1, 0));
    EXPECT_EQ(AiArrayGetVec(array.get(), 3), AtVector(0, 0, 1));
}

TEST_F(ArrayTest, ConvertedBooleansReadAsBooleans)
{
    const uint8_t bytes[] = {0, 2};
    ArrayHolder array(AiArrayConvert(2, 1, AI_TYPE_BOOLEAN, bytes));
    EXPECT_FALSE(AiArrayGetBool(array.get(), 0));
    EXPECT_TRUE(AiArrayGetBool(array.get(), 1));
}

TEST_F(ArrayTest, SetKeyCopiesOneKey)
{
    ArrayHolder array = allocate(2, 3, AI_TYPE_FLOAT);
    const float values[] = {4.0f, 5.0f};
    EXPECT_TRUE(AiArraySetKey(array.get(), 2, values));
    EXPECT_EQ(AiArrayGetFlt(array.get(), 4), 4.0f);
    EXPECT_EQ(AiArrayGetFlt(array.get(), 5), 5.0f);
    EXPECT_EQ(AiArrayGetFlt(array.get(), 1), 0.0f);
    EXPECT_FALSE(AiArraySetKey(array.get(), 3, values));
    EXPECT_TRUE(oneErrorContaining(log, "AiArraySetKey: key 3 out of range (3 keys)"));
}

TEST_F(ArrayTest, CopyIsIndependent)
{
    ArrayHolder array = allocate(1, 1, AI_TYPE_STRING);
    AiArraySetStr(array.get(), 0, AtString("before"));
    ArrayHolder copy(AiArrayCopy(array.get()));
    AiArraySetStr(array.get(), 0, AtString("after"));
    EXPECT_EQ(AiArrayGetStr(copy.get(), 0), AtString("before"));
}

TEST_F(ArrayTest, InvalidArraysAreRefused)
{
    const struct
    {
        const char *label;
        std::function<AtArray *()> make;
        const char *error;
    } cases[] = {
        {"no keys", [] { return AiArrayAllocate(1, 0, AI_TYPE_INT); }, "at least one key"},
        {"enum elements", [] { return AiArrayAllocate(1, 1, AI_TYPE_ENUM); }, "elements of type ENUM"},
        {"array elements", [] { return AiArrayAllocate(1, 1, AI_TYPE_ARRAY); }, "elements of type ARRAY"},
        {"unknown type", [] { return AiArrayAllocate(1, 1, 8); }, "elements of type (unknown)"},
        {"null data", [] { return AiArrayConvert(2, 1, AI_TYPE_FLOAT, nullptr); },
         "AiArrayConvert: null data"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_TRUE(oneErrorContaining(log, c.error));
    }
}

TEST_F(ArrayTest, NullArraysAreErrors)
{
    EXPECT_EQ(AiArrayGetNumElements(nullptr), 0u);
    EXPECT_EQ(AiArrayGetType(nullptr), AI_TYPE_NONE);
    EXPECT_FALSE(AiArraySetInt(nullptr, 0, 1));
    EXPECT_EQ(AiArrayGetInt(nullptr, 0), 0);
    EXPECT_EQ(AiArrayMap(nullptr), nullptr);
    EXPECT_EQ(log.errors().size(), 5u);
    AiArrayDestroy(nullptr);
    EXPECT_EQ(log.errors().size(), 5u);
}

} // namespace
