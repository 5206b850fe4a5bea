// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <set>
#include <thread>

namespace
{

// Checks string interning and the names given to type codes. Equal text must yield the same stored
// pointer, hash and length however the string was built, and both null and "" must equal the
// default string. The threaded test has eight threads intern the same 500 names, each thread
// writing only its own list, then compares the lists after all threads are joined. The last test
// walks a table of type codes, including two that have no name.
TEST(TypesTest, StringsAreInternedByText)
{
    // Held in a std::string so that its characters sit at another address than the literal below;
    // equal c_str() pointers then show that the text was matched.
    const std::string text = "interned";
    const AtString a(text.c_str());
    const AtString b("interned");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.length(), 8u);
    EXPECT_TRUE(a == "interned");
    EXPECT_TRUE(a != "other");
    EXPECT_NE(a, AtString("other"));
}

TEST(TypesTest, EmptyStringsAreTheDefaultString)
{
    const AtString empty;
    EXPECT_EQ(AtString(""), empty);
    EXPECT_EQ(AtString(nullptr), empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_TRUE(empty == "");
    EXPECT_TRUE(empty == static_cast<const char *>(nullptr));
}

TEST(TypesTest, InterningIsThreadSafe)
{
    std::vector<std::vector<const char *>> pointers(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < pointers.size(); ++t)
    {
        threads.emplace_back(
            [&pointers, t]
            {
                for (int i = 0; i < 500; ++i)
                {
                    pointers[t].push_back(AtString(("name" + std::to_string(i)).c_str()).c_str());
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    for (const auto &list : pointers)
    {
        EXPECT_EQ(list, pointers[0]);
    }
    // Matching lists alone would also pass if different names shared one pointer, so the 500 names
    // must give 500 distinct pointers.
    EXPECT_EQ(std::set<const char *>(pointers[0].begin(), pointers[0].end()).size(), 500u);
}

TEST(TypesTest, TypeNames)
{
    const struct
    {
        uint8_t type;
        const char *name;
    } cases[] = {
        {AI_TYPE_BYTE, "BYTE"},
        {AI_TYPE_INT, "INT"},
        {AI_TYPE_UINT, "UINT"},
        {AI_TYPE_BOOLEAN, "BOOL"},
        {AI_TYPE_FLOAT, "FLOAT"},
        {AI_TYPE_RGB, "RGB"},
        {AI_TYPE_RGBA, "RGBA"},
        {AI_TYPE_VECTOR, "VECTOR"},
        {8, "(unknown)"},
        {AI_TYPE_VECTOR2, "VECTOR2"},
        {AI_TYPE_STRING, "STRING"},
        {AI_TYPE_POINTER, "POINTER"},
        {AI_TYPE_NODE, "NODE"},
        {AI_TYPE_ARRAY, "ARRAY"},
        {AI_TYPE_MATRIX, "MATRIX"},
        {AI_TYPE_ENUM, "ENUM"},
        {AI_TYPE_CLOSURE, "CLOSURE"},
        {AI_TYPE_USHORT, "USHORT"},
        {AI_TYPE_HALF, "HALF"},
        {19, "(unknown)"},
        {AI_TYPE_NONE, "NONE"},
    };
    for (const auto &c : cases)
    {
        // The cast makes a failure print the code as a number, since a uint8_t is streamed as a
        // character.
        EXPECT_STREQ(AiParamGetTypeName(c.type), c.name) << int(c.type);
    }
}

} // namespace
