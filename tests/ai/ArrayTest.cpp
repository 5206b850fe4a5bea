// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace
{

// Arrays need no universe; the fixture only quiets the console and records messages.
class ArrayTest : public UniverseTest
{
};

// Lets a unique_ptr free arrays through AiArrayDestroy, so an ASSERT that returns early from a
// test still frees them. An array handed to AiNodeSetArray must stay out of such a holder: the
// node takes it over, even when it refuses it, and a second destroy would follow.
struct ArrayDeleter
{
    void operator()(AtArray *array) const { AiArrayDestroy(array); }
};
using ArrayHolder = std::unique_ptr<AtArray, ArrayDeleter>;

// `nelements` counts the elements of one key, so allocate(3, 2, type) holds six values. A refused
// allocation gives an empty holder, which the callers that go on to use the array check with
// ASSERT_TRUE or rely on not happening.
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
    // Reading before the first write checks that a fresh array starts out as value-initialised
    // elements and not as leftover memory.
    EXPECT_EQ(get(array.get(), 1), T{});
    EXPECT_TRUE(set(array.get(), 1, value));
    EXPECT_EQ(get(array.get(), 1), value);
    // Element 0 must still hold its starting value, which shows that the write to element 1 used
    // the right element size and offset.
    EXPECT_EQ(get(array.get(), 0), T{});
}

// Pastes `Name` into the accessor pair, so Flt gives AiArraySetFlt and AiArrayGetFlt. `Type` has
// to be spelled out as the template argument because T cannot be deduced from a lambda passed
// where a std::function is expected.
#define AI_ROUND_TRIP(Name, Type, typeCode, value)                                                           \
    checkRoundTrip<Type>(                                                                                    \
        typeCode, value, [](AtArray *a, uint32_t i, Type v) { return AiArraySet##Name(a, i, v); },           \
        [](const AtArray *a, uint32_t i) { return AiArrayGet##Name(a, i); })

TEST_F(ArrayTest, ElementsOfEveryTypeRoundTrip)
{
    AtMatrix matrix = AiM4Identity();
    // Makes the matrix differ from the identity as well as from the zero matrix, so neither
    // default can pass for the stored value.
    matrix[3][0] = 5.0f;
    int pointee = 0;
    AI_ROUND_TRIP(Bool, bool, AI_TYPE_BOOLEAN, true);
    // 200 is above 127, so a byte handled as signed on the way would come back negative.
    AI_ROUND_TRIP(Byte, uint8_t, AI_TYPE_BYTE, uint8_t(200));
    AI_ROUND_TRIP(Int, int, AI_TYPE_INT, -7);
    // Larger than the greatest 32-bit int, 2147483647, so the value survives only if it is kept as
    // unsigned throughout.
    AI_ROUND_TRIP(UInt, unsigned, AI_TYPE_UINT, 4000000000u);
    AI_ROUND_TRIP(Flt, float, AI_TYPE_FLOAT, 0.25f);
    AI_ROUND_TRIP(RGB, AtRGB, AI_TYPE_RGB, AtRGB(0.1f, 0.2f, 0.3f));
    AI_ROUND_TRIP(RGBA, AtRGBA, AI_TYPE_RGBA, AtRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    AI_ROUND_TRIP(Vec, AtVector, AI_TYPE_VECTOR, AtVector(1.0f, 2.0f, 3.0f));
    AI_ROUND_TRIP(Vec2, AtVector2, AI_TYPE_VECTOR2, AtVector2(1.0f, 2.0f));
    AI_ROUND_TRIP(Str, AtString, AI_TYPE_STRING, AtString("abc"));
    AI_ROUND_TRIP(Mtx, AtMatrix, AI_TYPE_MATRIX, matrix);
    AI_ROUND_TRIP(Ptr, void *, AI_TYPE_POINTER, static_cast<void *>(&pointee));
    // A NODE array accepts only a live node, so this line depends on the universe that the
    // fixture's SetUp began.
    AI_ROUND_TRIP(Ptr, void *, AI_TYPE_NODE, static_cast<void *>(AiNode(nullptr, AtString("sphere"))));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, NodeArraysTakeOnlyNodesOfTheUniverse)
{
    ArrayHolder array = allocate(2, 1, AI_TYPE_NODE);
    AtNode *node = AiNode(nullptr, AtString("sphere"));
    int notANode = 0;
    char fake[32];
    // The expected message quotes the pointer as printf's %p prints it, so the text is built at
    // run time from the actual address.
    std::snprintf(fake, sizeof(fake), "%p", static_cast<void *>(&notANode));
    // The error names the file and line of the call. This constant must stay directly above the
    // call it describes: a line inserted between the two makes the expected number wrong.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(AiArraySetPtr(array.get(), 0, &notANode));
    EXPECT_TRUE(oneErrorContaining(log, "ArrayTest.cpp:" + std::to_string(line) + "] AiArraySetPtr: " + fake +
                                            " is not a node of the universe"));
    // The refused write must leave the element at its initial null.
    EXPECT_EQ(AiArrayGetPtr(array.get(), 0), nullptr);

    log.clear();
    EXPECT_TRUE(AiArraySetPtr(array.get(), 0, node));
    // Null is accepted as an element of a NODE array, so a slot can be cleared without an error.
    EXPECT_TRUE(AiArraySetPtr(array.get(), 1, nullptr));
    EXPECT_EQ(AiArrayGetPtr(array.get(), 0), node);
    // Pointer arrays take any pointer.
    ArrayHolder pointers = allocate(1, 1, AI_TYPE_POINTER);
    EXPECT_TRUE(AiArraySetPtr(pointers.get(), 0, &notANode));
    EXPECT_TRUE(log.errors().empty());

    // Without a universe no node exists.
    AiEnd();
    // The array belongs to the holder and not to a node, so it outlives AiEnd and can still be
    // written to. The log was checked to be empty just before, which is what lets the next line
    // ask for exactly one error.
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
    // The signed setter is accepted on a UINT array as long as the value is not negative; only the
    // sign made the earlier call fail.
    EXPECT_TRUE(AiArraySetInt(array.get(), 1, 12));
    EXPECT_EQ(AiArrayGetUInt(array.get(), 1), 12u);
    // An INT array that no UINT parameter holds takes negative values.
    ArrayHolder ints = allocate(1, 1, AI_TYPE_INT);
    EXPECT_TRUE(AiArraySetInt(ints.get(), 0, -1));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, ANegativeValueOfALaterKeyIsNamedByItsElement)
{
    // Key 1, element 1 of three per key: element 4 of all keys.
    const int values[] = {0, 1, 2, 3, -5, 4};
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("m"));
    // Building the INT array succeeds with the negative value in it. The refusal comes when the
    // array is set on the node, and the parameter then stays empty, as the element count of 0
    // below shows.
    AiNodeSetArray(mesh, AtString("vidxs"), AiArrayConvert(3, 2, AI_TYPE_INT, values));
    EXPECT_TRUE(oneErrorContaining(log, "cannot take the negative value -5 (element 4)"));
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(mesh, AtString("vidxs"))), 0u);
}

TEST_F(ArrayTest, MultiKeySharedArraysOfNarrowTypesReadEachKeyFromItsBuffer)
{
    // Three keys of five bytes, each in a buffer of its own at an odd place of a larger block, in another
    // order than the keys.
    std::vector<uint8_t> block(64, 99);
    // Key 0 occupies bytes 37 to 41, key 1 bytes 3 to 7 and key 2 bytes 18 to 22. The ranges do
    // not overlap, and the filler value 99 between them is none of the key values, so a read from
    // a wrong place is noticed.
    const size_t offsets[] = {37, 3, 18};
    const void *buffers[3];
    for (size_t key = 0; key < 3; ++key)
    {
        for (size_t i = 0; i < 5; ++i)
        {
            // Encodes key and element in the value: element 3 of key 2 is 23. A mismatch therefore
            // tells which byte was read instead.
            block[offsets[key] + i] = uint8_t(10 * key + i);
        }
        buffers[key] = block.data() + offsets[key];
    }
    // No release callback is given, so the array only borrows `block`, which has to stay alive and
    // in place until the array is destroyed.
    AtArray *bytes = AiArrayMakeShared(5, 3, AI_TYPE_BYTE, buffers, nullptr, nullptr);
    ASSERT_NE(bytes, nullptr);
    for (uint32_t key = 0; key < 3; ++key)
    {
        for (uint32_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(AiArrayGetByte(bytes, key * 5 + i), 10 * key + i) << key << " " << i;
        }
    }
    AtArray *copy = AiArrayCopy(bytes);
    // The copy has to pack the keys one after another in key order, although the source buffers
    // lie apart and in a different order, so a single comparison covers all 15 bytes.
    EXPECT_EQ(std::memcmp(AiArrayMapConst(copy), "\0\1\2\3\4\12\13\14\15\16\24\25\26\27\30", 15), 0);
    AiArrayDestroy(copy);
    AiArrayDestroy(bytes);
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
    // Key 1 starts at flat index 1 * 3 = 3, so its elements 0 and 2 are the values written at
    // indices 3 and 5, which are 30 and 50.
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
    // Two elements times two keys make 3 the last valid index; the calls below use 4, the first
    // one past the end.
    AiArraySetFlt(array.get(), 3, 1.5f);
    // Tied to the call on the next line in the same way as in the node array test: keep the two
    // lines together.
    const int setLine = __LINE__ + 1;
    EXPECT_FALSE(AiArraySetFlt(array.get(), 4, 9.0f));
    EXPECT_TRUE(oneErrorContaining(log, "ArrayTest.cpp:" + std::to_string(setLine) +
                                            "] AiArraySetFlt: index 4 "
                                            "out of range (2 elements, 2 keys)"));
    log.clear();
    // A getter has no way to return a failure, so a bad index gives the type's zero value and the
    // error appears only in the log.
    EXPECT_EQ(AiArrayGetFlt(array.get(), 4), 0.0f);
    EXPECT_TRUE(oneErrorContaining(log, "AiArrayGetFlt: index 4 out of range"));
    EXPECT_EQ(AiArrayGetFlt(array.get(), 3), 1.5f);
}

TEST_F(ArrayTest, AccessorsOfAnotherTypeAreErrors)
{
    ArrayHolder array = allocate(1, 1, AI_TYPE_FLOAT);
    AiArraySetFlt(array.get(), 0, 2.0f);
    // Each case calls an accessor that does not match the FLOAT array. Setters report false and
    // getters return their zero value, and the message is expected to name both the accessor and
    // the array's own type.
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
        // oneErrorContaining demands exactly one error in the log, so the error of the previous
        // case has to be removed first.
        log.clear();
        c.call(array.get());
        EXPECT_TRUE(oneErrorContaining(log, std::string(c.label) + ": array of type FLOAT"));
    }
    // None of the refused setters may have written over the element.
    EXPECT_EQ(AiArrayGetFlt(array.get(), 0), 2.0f);
}

// INT and UINT are the exception to the rule that an accessor must match the array's type. The
// value 7 is representable in both.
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
    // Changes the source after the conversion: if the array still read from `points`, index 3,
    // which is element 1 of key 1, would now be (9, 9, 9).
    points[3] = AtVector(9, 9, 9);
    ASSERT_TRUE(array);
    EXPECT_EQ(AiArrayGetVec(array.get(), 2), AtVector(0, 1, 0));
    EXPECT_EQ(AiArrayGetVec(array.get(), 3), AtVector(0, 0, 1));
}

TEST_F(ArrayTest, ConvertedBooleansReadAsBooleans)
{
    // The value 2 checks that a byte other than 1 still reads as true.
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
    // With two elements per key, key 2 begins at flat index 2 * 2 = 4, so the two values land at 4
    // and 5 while index 1, in key 0, keeps its zero.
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
        // The results are not put into holders because each one is expected to be null, which
        // leaves nothing to free.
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
    // One error for each of the five calls above. AiArrayDestroy accepts null silently, so the
    // count is the same after it.
    EXPECT_EQ(log.errors().size(), 5u);
    AiArrayDestroy(nullptr);
    EXPECT_EQ(log.errors().size(), 5u);
}

// Shared arrays.

/// Counts the calls of a shared array's release callback and keeps what the last one was given.
struct ReleaseRecord
{
    int calls = 0;
    std::vector<const void *> buffers;
    std::thread::id thread;
};

void recordRelease(uint8_t nbuffers, const void **buffers, const void *data)
{
    // The callback receives its user data as const void. Casting the const away is valid because
    // share() passes the address of a `release` member that is not itself const.
    auto *record = static_cast<ReleaseRecord *>(const_cast<void *>(data));
    ++record->calls;
    // Copies the pointers out, so the record does not depend on the callback's argument staying
    // valid after the call.
    record->buffers.assign(buffers, buffers + nbuffers);
    record->thread = std::this_thread::get_id();
}

/// Host buffers of two keys, each in a block of its own, freed by the release callback.
struct HostKeys
{
    // The vectors own the memory, and recordRelease only notes that it was called, which is why
    // unchanged() can still read the values after a release.
    std::vector<float> values[2] = {{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    // Must be declared after `values`, because members are initialised in declaration order and
    // these pointers are taken from the vectors. A copied HostKeys would still point into the
    // original's vectors.
    const void *buffers[2] = {values[0].data(), values[1].data()};
    ReleaseRecord release;

    // The array refers to both the buffers and `release`, so the HostKeys has to outlive it. Tests
    // declare the host before the holder, or end the universe before the host goes out of scope.
    AtArray *share() { return AiArrayMakeShared(3, 2, AI_TYPE_FLOAT, buffers, recordRelease, &release); }
    bool unchanged() const
    {
        return values[0] == std::vector<float>{1.0f, 2.0f, 3.0f} &&
               values[1] == std::vector<float>{4.0f, 5.0f, 6.0f};
    }
};

// Shares the host's values of `type` as two keys, from one block and from two blocks apart, and
// checks every read against them. S is how the host stores a value that reads as T.
template<typename T, typename S = T>
void checkSharedReads(uint8_t type, const std::vector<S> &host,
                      const std::function<T(const AtArray *, uint32_t)> &get)
{
    SCOPED_TRACE(AiParamGetTypeName(type));
    // The host values are split evenly into two keys, so their number has to be even.
    const uint32_t count = uint32_t(host.size() / 2);
    // The same values in one block, keys one after another, and in two blocks apart.
    // Key 0, a gap of one key, then key 1.
    std::vector<S> apart(host.begin(), host.begin() + count);
    // With host values 1 2 3 4 this gives 1 2 1 2 3 4: key 0 is at the start, key 1 at offset 2 *
    // 2 = 4, and the gap repeats key 0. A read that ran straight on from key 0 would find 1 2
    // where 3 4 is expected.
    apart.insert(apart.end(), host.begin(), host.end());
    const void *layouts[2][2] = {{host.data(), host.data() + count},
                                 {apart.data(), apart.data() + 2 * count}};
    for (const auto &buffers : layouts)
    {
        SCOPED_TRACE(buffers[1] == host.data() + count ? "one block" : "apart");
        // The loop variable refers to const pointers, while AiArrayMakeShared is given a plain
        // pointer array, so the two pointers are copied. Being declared before the holder, the
        // copy also outlives the array.
        const void *pointers[2] = {buffers[0], buffers[1]};
        ArrayHolder array(AiArrayMakeShared(count, 2, type, pointers));
        ASSERT_TRUE(array);
        EXPECT_EQ(AiArrayGetNumElements(array.get()), count);
        EXPECT_EQ(AiArrayGetNumKeys(array.get()), 2);
        EXPECT_EQ(AiArrayGetType(array.get()), type);
        for (uint32_t i = 0; i < 2 * count; ++i)
        {
            // A flat index counts through key 0 and then key 1 whichever layout is used, so it
            // matches the index into `host`. The conversion to T matters where the stored type
            // differs, as with bytes read as bool.
            EXPECT_EQ(get(array.get(), i), T(host[i])) << i;
        }
        // Keys are read in place; the whole array maps in place when the keys lie one after another.
        EXPECT_EQ(AiArrayGetKey(array.get(), 0), buffers[0]);
        EXPECT_EQ(AiArrayGetKey(array.get(), 1), buffers[1]);
        const auto *mapped = static_cast<const S *>(AiArrayMapConst(array.get()));
        ASSERT_TRUE(mapped);
        // Mapping has to present both keys as one run even when the buffers lie apart.
        EXPECT_EQ(std::vector<S>(mapped, mapped + 2 * count), host);
        // Compares two conditions: the mapping starts at the host's own first buffer exactly when
        // key 1 directly follows key 0. Apart, the mapping must be somewhere else.
        EXPECT_EQ(mapped == buffers[0], buffers[1] == host.data() + count);
    }
}

// The values are variadic because the commas of a braced list would otherwise split them into
// separate macro arguments. They are listed key after key, with an even count.
#define AI_SHARED_READS(Name, Type, typeCode, ...)                                                           \
    checkSharedReads<Type>(typeCode, std::vector<Type>{__VA_ARGS__},                                         \
                           [](const AtArray *a, uint32_t i) { return AiArrayGet##Name(a, i); })

TEST_F(ArrayTest, SharedArraysReadLikeAnyOther)
{
    AtMatrix matrix = AiM4Identity();
    matrix[3][1] = 2.0f;
    int pointee = 0;
    // Called without the macro because std::vector<bool> packs its elements into bits and offers
    // no array of bool to share. The host stores bytes, and the array reads them as bool.
    checkSharedReads<bool, uint8_t>(AI_TYPE_BOOLEAN, {1, 0, 0, 1},
                                    [](const AtArray *a, uint32_t i) { return AiArrayGetBool(a, i); });
    AI_SHARED_READS(Byte, uint8_t, AI_TYPE_BYTE, 1, 2, 3, 4);
    AI_SHARED_READS(Int, int, AI_TYPE_INT, -1, 2, -3, 4);
    AI_SHARED_READS(UInt, unsigned, AI_TYPE_UINT, 1u, 4000000000u, 3u, 4u);
    // Six values make three elements per key, while the four-value lists make two and the
    // two-value lists make one.
    AI_SHARED_READS(Flt, float, AI_TYPE_FLOAT, 0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f);
    AI_SHARED_READS(RGB, AtRGB, AI_TYPE_RGB, AtRGB(0.1f, 0.2f, 0.3f), AtRGB(1, 2, 3));
    AI_SHARED_READS(RGBA, AtRGBA, AI_TYPE_RGBA, AtRGBA(0.1f, 0.2f, 0.3f, 0.4f), AtRGBA(1, 2, 3, 4));
    AI_SHARED_READS(Vec, AtVector, AI_TYPE_VECTOR, AtVector(1, 2, 3), AtVector(4, 5, 6), AtVector(7, 8, 9),
                    AtVector(0, 0, 1));
    AI_SHARED_READS(Vec2, AtVector2, AI_TYPE_VECTOR2, AtVector2(1, 2), AtVector2(3, 4));
    AI_SHARED_READS(Str, AtString, AI_TYPE_STRING, AtString("a"), AtString("b"));
    AI_SHARED_READS(Mtx, AtMatrix, AI_TYPE_MATRIX, matrix, AiM4Identity());
    AI_SHARED_READS(Ptr, void *, AI_TYPE_POINTER, static_cast<void *>(&pointee), nullptr);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, SharedArraysAreReadThroughNodes)
{
    const AtVector points[2][2] = {{{0, 0, 0}, {1, 0, 0}}, {{0, 2, 0}, {0, 0, 3}}};
    const void *buffers[2] = {points[0], points[1]};
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("m"));
    AiNodeSetArray(mesh, AtString("vlist"), AiArrayMakeShared(2, 2, AI_TYPE_VECTOR, buffers));
    const AtArray *vlist = AiNodeGetArray(mesh, AtString("vlist"));
    EXPECT_EQ(AiArrayGetVec(vlist, 3), AtVector(0, 0, 3));
    // A single-value parameter takes shared motion keys.
    const float radii[2] = {1.0f, 4.0f};
    const void *radiusKeys[2] = {&radii[0], &radii[1]};
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("s"));
    AiNodeSetArray(sphere, AtString("radius"), AiArrayMakeShared(1, 2, AI_TYPE_FLOAT, radiusKeys));
    // Reading the parameter as a single value gives the first key, 1, while the second key remains
    // reachable through the array.
    EXPECT_EQ(AiNodeGetFlt(sphere, AtString("radius")), 1.0f);
    EXPECT_EQ(AiArrayGetFlt(AiNodeGetArray(sphere, AtString("radius")), 1), 4.0f);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, SharedArraysWriteTheirOwnCopy)
{
    // Three ways of writing that must end in the same contents, 1 2 3 4 9 6: flat index 4 is
    // element 1 of key 1, which held 5. One set of checks can then serve all three.
    const struct
    {
        const char *label;
        std::function<void(AtArray *)> write;
    } cases[] = {
        {"AiArraySetFlt", [](AtArray *a) { EXPECT_TRUE(AiArraySetFlt(a, 4, 9.0f)); }},
        {"AiArrayMap", [](AtArray *a) { static_cast<float *>(AiArrayMap(a))[4] = 9.0f; }},
        {"AiArraySetKey",
         [](AtArray *a)
         {
             // Setting a key replaces all of its elements, so 4 and 6 repeat the host's values and
             // only the middle one changes.
             const float key[] = {4.0f, 9.0f, 6.0f};
             EXPECT_TRUE(AiArraySetKey(a, 1, key));
         }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        HostKeys host;
        ArrayHolder array(host.share());
        c.write(array.get());
        EXPECT_TRUE(host.unchanged());
        // The array holds its own copy with the write, and has released the host's buffers.
        EXPECT_EQ(AiArrayGetFlt(array.get(), 4), 9.0f);
        EXPECT_EQ(AiArrayGetFlt(array.get(), 1), 2.0f);
        EXPECT_EQ(AiArrayGetFlt(array.get(), 5), 6.0f);
        EXPECT_NE(AiArrayGetKey(array.get(), 1), host.buffers[1]);
        // The release happens at the first write, once the array no longer needs the host's
        // buffers. Destroying the array afterwards must not release them a second time, as the
        // same count after reset() checks.
        EXPECT_EQ(host.release.calls, 1);
        array.reset();
        EXPECT_EQ(host.release.calls, 1);
    }

    // A copy has storage of its own; the original still reads the host's buffers.
    HostKeys host;
    ArrayHolder array(host.share());
    ArrayHolder copy(AiArrayCopy(array.get()));
    EXPECT_TRUE(AiArraySetFlt(copy.get(), 0, 7.0f));
    EXPECT_EQ(AiArrayGetFlt(array.get(), 0), 1.0f);
    EXPECT_EQ(AiArrayGetFlt(copy.get(), 5), 6.0f);
    EXPECT_TRUE(host.unchanged());
    // Copying a shared array and writing to the copy leaves the original sharing, so its buffers
    // are still in use and must not have been released.
    EXPECT_EQ(host.release.calls, 0);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, SharedArraysReleaseTheirBuffersOnceWhenDestroyed)
{
    const struct
    {
        const char *label;
        std::function<void(AtArray *)> destroy;
    } cases[] = {
        {"AiArrayDestroy", [](AtArray *a) { AiArrayDestroy(a); }},
        {"parameter overwritten",
         [](AtArray *a)
         {
             AtNode *node = AiNode(nullptr, AtString("polymesh"));
             AiNodeSetArray(node, AtString("crease_sharpness"), a);
             // Setting the parameter again makes the node destroy the array it held before.
             AiNodeSetArray(node, AtString("crease_sharpness"), AiArrayAllocate(0, 1, AI_TYPE_FLOAT));
         }},
        {"universe ended",
         [](AtArray *a)
         {
             AiNodeSetArray(AiNode(nullptr, AtString("polymesh")), AtString("crease_sharpness"), a);
             AiEnd();
             // Ending the universe destroys the node together with its array. A new universe is
             // begun so that the next case can create nodes.
             AiBegin();
         }},
        {"refused by a node",
         [this](AtArray *a)
         {
             // A FLOAT array does not suit this parameter. The node still disposes of the refused
             // array, so the caller must not destroy it after a failed set.
             AiNodeSetArray(AiNode(nullptr, AtString("polymesh")), AtString("vidxs"), a);
             EXPECT_EQ(log.errors().size(), 1u);
             log.clear();
         }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        HostKeys host;
        // Kept as a raw pointer because each case disposes of the array in its own way; a holder
        // would destroy it again.
        AtArray *array = host.share();
        ASSERT_TRUE(array);
        c.destroy(array);
        EXPECT_EQ(host.release.calls, 1);
        EXPECT_EQ(host.release.buffers, std::vector<const void *>(host.buffers, host.buffers + 2));
        EXPECT_TRUE(host.unchanged());
    }
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, SharedBuffersAreReleasedOnTheThreadThatEndsTheUniverse)
{
    // The callback frees the host's heap buffer: the sanitizer build reports a leak if it never runs.
    auto *values = new int[3]{0, 1, 2};
    const void *buffers[] = {values};
    // A lambda without captures converts to the plain function pointer that the callback type
    // requires. It therefore finds the memory through the buffer list and not through `values`.
    AiArrayDestroyCB freeValues = [](uint8_t n, const void **b, const void *)
    {
        EXPECT_EQ(n, 1);
        delete[] static_cast<const int *>(b[0]);
    };
    AiNodeSetArray(AiNode(nullptr, AtString("polymesh")), AtString("vidxs"),
                   AiArrayMakeShared(3, 1, AI_TYPE_INT, buffers, freeValues));
    HostKeys host;
    AiNodeSetArray(AiNode(nullptr, AtString("polymesh")), AtString("crease_sharpness"), host.share());
    // Joining at once guarantees that the callback's writes to the record are finished and visible
    // before the checks read it.
    std::thread([] { AiEnd(); }).join();
    // The count has to be checked as well as the thread: in a record that was never filled in, the
    // default thread id would also differ from this thread's.
    EXPECT_EQ(host.release.calls, 1);
    EXPECT_NE(host.release.thread, std::this_thread::get_id());
}

TEST_F(ArrayTest, InvalidSharedArraysAreRefusedWithoutRelease)
{
    HostKeys host;
    // Key 0 is valid and key 1 is null, so the refusal has to come from checking the individual
    // keys and not just the list.
    const void *missing[] = {host.buffers[0], nullptr};
    const struct
    {
        const char *label;
        std::function<AtArray *()> make;
        const char *error;
    } cases[] = {
        {"no keys",
         [&] { return AiArrayMakeShared(3, 0, AI_TYPE_FLOAT, host.buffers, recordRelease, &host.release); },
         "AiArrayMakeShared: an array needs at least one key"},
        {"enum elements",
         [&] { return AiArrayMakeShared(3, 2, AI_TYPE_ENUM, host.buffers, recordRelease, &host.release); },
         "AiArrayMakeShared: arrays cannot hold elements of type ENUM"},
        {"null buffers",
         [&] { return AiArrayMakeShared(3, 2, AI_TYPE_FLOAT, nullptr, recordRelease, &host.release); },
         "AiArrayMakeShared: null buffer"},
        {"a null key",
         [&] { return AiArrayMakeShared(3, 2, AI_TYPE_FLOAT, missing, recordRelease, &host.release); },
         "AiArrayMakeShared: null buffer"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_TRUE(oneErrorContaining(log, c.error));
    }
    // A refused array never took the buffers over, so the host keeps them and no callback runs.
    // The next count of 1 can then come only from the empty array.
    EXPECT_EQ(host.release.calls, 0);

    // An empty array needs no buffer, and still releases once.
    log.clear();
    ArrayHolder empty(AiArrayMakeShared(0, 1, AI_TYPE_FLOAT, nullptr, recordRelease, &host.release));
    ASSERT_TRUE(empty);
    EXPECT_EQ(AiArrayMapConst(empty.get()), nullptr);
    empty.reset();
    EXPECT_EQ(host.release.calls, 1);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArrayTest, SharedArraysAreWrittenToSceneTextAsCopiesAre)
{
    HostKeys host;
    const float copied[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    AiNodeSetArray(AiNode(nullptr, AtString("polymesh"), AtString("shared")), AtString("crease_sharpness"),
                   host.share());
    AiNodeSetArray(AiNode(nullptr, AtString("polymesh"), AtString("copied")), AtString("crease_sharpness"),
                   AiArrayConvert(3, 2, AI_TYPE_FLOAT, copied));
    const std::string path = ::testing::TempDir() + "AiArrayTestShared.ass";
    ASSERT_TRUE(AiSceneWrite(nullptr, path.c_str()));
    std::ifstream file(path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // The header gives 3 elements, 2 keys and the type, followed by one line of values per key.
    const std::string values = " crease_sharpness 3 2 FLOAT\n  1 2 3\n  4 5 6\n";
    // Searching for the node's name together with the values ties the match to that node; the
    // values alone occur under both.
    const size_t shared = text.find("name shared\n" + values);
    const size_t copy = text.find("name copied\n" + values);
    EXPECT_NE(shared, std::string::npos) << text;
    EXPECT_NE(copy, std::string::npos) << text;
    // Ends the universe while `host` is still alive, because the release callback writes into its
    // record. Left to TearDown, it would run after the test's locals are gone.
    AiEnd();
    EXPECT_EQ(host.release.calls, 1);
}

} // namespace
