// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Builders.h"

#include "Tovlin/MurmurHash.h"
#include "Tovlin/SimpleTypedData.h"
#include "TovlinScene/MeshPrimitive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Tovlin;
using namespace TovlinTest;

namespace
{

const std::string g_fox = "The quick brown fox jumps over the lazy dog";

TEST(MurmurHashTest, IsMurmurHash3OfTheBytesAppended)
{
    // The published MurmurHash3_x64_128 of this text (seed 0) is the bytes 6c1b07bc...4a93c437a, which read
    // as two little-endian 64-bit numbers are these.
    MurmurHash fox;
    fox.append(g_fox.data(), g_fox.size());
    EXPECT_EQ(fox.h1(), 0xe34bbc7bbc071b6cull);
    EXPECT_EQ(fox.h2(), 0x7a433ca9c49a9347ull);
    EXPECT_EQ(fox.toString(), "e34bbc7bbc071b6c7a433ca9c49a9347");
    EXPECT_EQ(MurmurHash().toString(), std::string(32, '0'));
}

TEST(MurmurHashTest, BytesAppendedInPiecesHashAsInOne)
{
    MurmurHash whole;
    whole.append(g_fox.data(), g_fox.size());
    for (size_t first = 0; first <= g_fox.size(); ++first)
    {
        for (size_t second = first; second <= g_fox.size(); second += 7)
        {
            MurmurHash pieces;
            pieces.append(g_fox.data(), first);
            pieces.append(g_fox.data() + first, second - first);
            pieces.append(g_fox.data() + second, g_fox.size() - second);
            ASSERT_EQ(pieces, whole) << first << " " << second;
        }
    }
}

// Byte i of 1000 is (7i + 3) mod 256; its MurmurHash3_x64_128 (seed 0) was worked out by a separate
// implementation. Appended in pieces of any size, small values and large runs mixed, it hashes alike.
TEST(MurmurHashTest, ALongRunHashesAlikeInPiecesOfAnySize)
{
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = char((7 * i + 3) % 256);
    }
    MurmurHash whole;
    whole.append(bytes.data(), bytes.size());
    EXPECT_EQ(whole.h1(), 0x0af789efbadcaa49ull);
    EXPECT_EQ(whole.h2(), 0x0bd8a1b9d9bb546bull);
    const struct
    {
        const char *label;
        std::vector<size_t> pieces;
    } cases[] = {
        {"bytes one by one", {1}},
        {"pieces of 3", {3}},
        {"whole blocks", {16}},
        {"a block and one", {17}},
        {"long runs about buffer sizes", {127, 128, 129, 255, 256, 257}},
        {"small values between long runs", {4, 8, 300, 1, 12, 2, 500}},
    };
    for (const auto &c : cases)
    {
        MurmurHash pieces;
        for (size_t done = 0, i = 0; done < bytes.size(); ++i)
        {
            const size_t size = std::min(c.pieces[i % c.pieces.size()], bytes.size() - done);
            pieces.append(bytes.data() + done, size);
            done += size;
        }
        EXPECT_EQ(pieces, whole) << c.label;
    }
}

TEST(MurmurHashTest, ValuesAppendTheirDocumentedBytes)
{
    const struct
    {
        const char *label;
        MurmurHash value;
        std::string bytes;
    } cases[] = {
        {"a bool is one byte", MurmurHash().append(true), std::string("\1", 1)},
        {"an int is four little-endian bytes", MurmurHash().append(int32_t(-2)),
         std::string("\xfe\xff\xff\xff")},
        {"a float is its bits", MurmurHash().append(1.0f), std::string("\0\0\x80\x3f", 4)},
        {"a string is its length, then its bytes", MurmurHash().append(std::string("ab")),
         std::string("\2\0\0\0\0\0\0\0ab", 10)},
        {"a vector is its count, then its elements", MurmurHash().append(std::vector<uint32_t>{1, 2}),
         std::string("\2\0\0\0\0\0\0\0\1\0\0\0\2\0\0\0", 16)},
        {"an empty vector is its count alone", MurmurHash().append(std::vector<int32_t>{}),
         std::string(8, '\0')},
        {"a V2i is its components", MurmurHash().append(Imath::V2i(3, 4)),
         std::string("\3\0\0\0\4\0\0\0", 8)},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.value, MurmurHash().append(c.bytes.data(), c.bytes.size())) << c.label;
    }
}

// The values below were worked out by a separate implementation of MurmurHash3_x64_128 following the
// documented order of each class's appends (and checked against the published test value of the algorithm),
// so they also hold from one process, run or build to the next.
TEST(MurmurHashTest, ObjectsHashToFixedValues)
{
    EXPECT_EQ(IntData(7).hash().toString(), "6e0e2497e23bc1cbea93a843dcec8657");

    // Type id, the variable "P" (Vertex, point data), then the topology: 3 corners, ids 0 1 2, "linear", and
    // empty creases and corners.
    std::vector<Imath::V3f> p{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    TovlinScene::MeshPrimitive triangle(ints({3}), ints({0, 1, 2}), "linear",
                                        make<V3fVectorData>(p, GeometricData::Point));
    EXPECT_EQ(triangle.hash().toString(), "d7cb474278285a914bd3a51f6e7c90f7");
}

} // namespace
