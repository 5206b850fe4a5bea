// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/InternedString.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Tovlin::InternedString;

// Checks that equal texts intern to one shared string, that the order follows the bytes, and that
// both hold when threads create the same names at once. Sharing is tested by comparing c_str()
// pointers, not just the texts.
TEST(InternedStringTest, EqualTextsAreOneString)
{
    const InternedString a("shutter_curve");
    const InternedString b(std::string("shutter") + "_curve");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_NE(a, InternedString("mesh"));
    EXPECT_EQ(InternedString(), InternedString(""));
    EXPECT_EQ(InternedString(static_cast<const char *>(nullptr)), InternedString());
    EXPECT_EQ(a.string(), "shutter_curve");
}

TEST(InternedStringTest, OrdersByteWise)
{
    // The last entry starts with byte 0xC3, so it sorts after "b" only if bytes compare as
    // unsigned; as signed chars they would be negative and come first.
    const std::vector<std::string> ordered = {"", "Cd", "P", "a", "ab", "b", "\xc3\xa9"};
    for (size_t i = 0; i + 1 < ordered.size(); ++i)
    {
        SCOPED_TRACE(ordered[i] + " < " + ordered[i + 1]);
        EXPECT_TRUE(InternedString(ordered[i]) < InternedString(ordered[i + 1]));
        EXPECT_FALSE(InternedString(ordered[i + 1]) < InternedString(ordered[i]));
    }
    EXPECT_FALSE(InternedString("a") < InternedString("a"));
}

TEST(InternedStringTest, CreatedFromManyThreads)
{
    // The outer vector has its final size before any thread starts, so each thread can hold a
    // reference to its own element without a lock.
    std::vector<std::vector<const char *>> results(4);
    std::vector<std::thread> threads;
    for (auto &result : results)
    {
        threads.emplace_back(
            [&result]
            {
                for (int i = 0; i < 500; ++i)
                {
                    result.push_back(InternedString("name" + std::to_string(i)).c_str());
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    for (const auto &result : results)
    {
        // The elements are pointers, so this requires every thread to have received the same
        // address for each of the 500 names.
        EXPECT_EQ(result, results[0]);
    }
}
