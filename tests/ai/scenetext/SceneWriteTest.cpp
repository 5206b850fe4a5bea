// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "../AiTestSupport.h"

#include <tbb/global_control.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class SceneWriteTest : public UniverseTest
{
protected:
    void TearDown() override
    {
        UniverseTest::TearDown();
        fs::remove(path());
    }

    static std::string path()
    {
        return (fs::temp_directory_path() / ("AiSceneWriteTest_" + std::to_string(::getpid()) + ".ass"))
            .string();
    }

    static std::string read(const std::string &file)
    {
        std::ifstream stream(file);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    static float floatOfBits(uint32_t bits)
    {
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    /// Writes `values` as the FLOAT array of a node of their own (made by the first call); gives the first
    /// few values whose text differs from std::to_chars's, or "" when none does.
    std::string floatsNotWrittenAsToChars(const std::vector<float> &values)
    {
        AtNode *node = AiNodeLookUpByName(nullptr, AtString("floats"));
        if (!node)
        {
            node = AiNode(nullptr, AtString("sphere"), AtString("floats"));
            AiNodeDeclare(node, AtString("f"), "constant ARRAY FLOAT");
        }
        AiNodeSetArray(node, AtString("f"),
                       AiArrayConvert(uint32_t(values.size()), 1, AI_TYPE_FLOAT, values.data()));
        const bool written = AiSceneWrite(nullptr, path().c_str());
        const std::string text = read(path());
        const std::string header = " f " + std::to_string(values.size()) + " 1 FLOAT\n";
        const size_t start = text.find(header);
        if (!written || start == std::string::npos)
        {
            return "no array in the text";
        }
        std::vector<std::string_view> words;
        words.reserve(values.size());
        for (size_t p = start + header.size(); words.size() < values.size() && p < text.size();)
        {
            p = text.find_first_not_of(" \n", p);
            const size_t end = std::min(text.find_first_of(" \n", p), text.size());
            words.emplace_back(text.data() + p, end - p);
            p = end;
        }
        words.resize(values.size());
        // Compared on a few threads: to_chars takes most of the time.
        std::mutex mutex;
        std::string differences;
        std::vector<std::thread> threads;
        const size_t threadCount = 8;
        for (size_t t = 0; t < threadCount; ++t)
        {
            threads.emplace_back(
                [&, t]
                {
                    for (size_t i = t * values.size() / threadCount;
                         i < (t + 1) * values.size() / threadCount; ++i)
                    {
                        char expected[32];
                        const std::string_view text(
                            expected, std::to_chars(expected, expected + 32, values[i]).ptr - expected);
                        if (words[i] != text)
                        {
                            const std::lock_guard<std::mutex> lock(mutex);
                            if (differences.size() < 1000)
                            {
                                differences +=
                                    std::string(words[i]) + " instead of " + std::string(text) + "; ";
                            }
                        }
                    }
                });
        }
        for (std::thread &thread : threads)
        {
            thread.join();
        }
        return differences;
    }

    /// A shader, a sphere with user parameters, a mesh using the shader and a camera with motion keys.
    static void buildSmallScene()
    {
        AtNode *shader = AiNode(nullptr, AtString("standard_surface"), AtString("red"));
        AiNodeSetRGB(shader, AtString("base_color"), 1.0f, 0.0f, 0.0f);

        AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("ball"));
        AiNodeSetFlt(sphere, AtString("radius"), 2.0f);
        AiNodeDeclare(sphere, AtString("weight"), "constant FLOAT");
        AiNodeSetFlt(sphere, AtString("weight"), 0.1f);
        AiNodeDeclare(sphere, AtString("tags"), "constant ARRAY STRING");
        const AtString tags[] = {AtString("a"), AtString("b c")};
        AiNodeSetArray(sphere, AtString("tags"), AiArrayConvert(2, 1, AI_TYPE_STRING, tags));
        AiNodeDeclare(sphere, AtString("faces"), "uniform INT");

        AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("quad"));
        AiNodeSetArray(mesh, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
        const unsigned nsides[] = {4};
        AiNodeSetArray(mesh, AtString("nsides"), AiArrayConvert(1, 1, AI_TYPE_UINT, nsides));
        const AtVector points[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0.5f, 0}};
        AiNodeSetArray(mesh, AtString("vlist"), AiArrayConvert(2, 2, AI_TYPE_VECTOR, points));
        AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("catclark"));

        AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("cam"));
        const float fov[] = {40.0f, 50.0f};
        AiNodeSetArray(camera, AtString("fov"), AiArrayConvert(1, 2, AI_TYPE_FLOAT, fov));
        AiNodeSetPtr(AiNodeLookUpByName(nullptr, AtString("options")), AtString("camera"), camera);
    }
};

// Nodes appear sorted by name, whatever their creation order.
const char *const g_smallScene = R"(sphere
{
 name ball
 radius 2
 declare weight constant FLOAT
 weight 0.1
 declare tags constant ARRAY STRING
 tags 2 1 STRING
  "a"
  "b c"
 declare faces uniform INT
}
persp_camera
{
 name cam
 fov 1 2 FLOAT
  40
  50
}
options
{
 name options
 camera cam
}
polymesh
{
 name quad
 shader 1 1 NODE
  red
 nsides 1 1 UINT
  4
 vlist 2 2 VECTOR
  0 0 0 1 0 0
  0 0 0 1 0.5 0
 subdiv_type catclark
}
standard_surface
{
 name red
 base_color 1 0 0
}
)";

TEST_F(SceneWriteTest, WritesEveryNodeWithItsChangedParameters)
{
    buildSmallScene();
    ASSERT_TRUE(AiSceneWrite(nullptr, path().c_str()));
    EXPECT_EQ(read(path()), g_smallScene);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(SceneWriteTest, DashWritesToStandardOutput)
{
    buildSmallScene();
    ::testing::internal::CaptureStdout();
    const bool written = AiSceneWrite(nullptr, "-");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), g_smallScene);
    EXPECT_TRUE(written);
}

TEST_F(SceneWriteTest, TextIsTheSameForEveryThreadCount)
{
    buildSmallScene();
    for (int i = 0; i < 40; ++i)
    {
        AtNode *points =
            AiNode(nullptr, AtString("points"), AtString(("cloud" + std::to_string(i % 7)).c_str()));
        std::vector<AtVector> positions(size_t(1000 + 3000 * i));
        for (size_t p = 0; p < positions.size(); ++p)
        {
            positions[p] = AtVector(float(p) / 7.0f, float(i), -float(p));
        }
        AiNodeSetArray(points, AtString("points"),
                       AiArrayConvert(uint32_t(positions.size() / 2), 2, AI_TYPE_VECTOR, positions.data()));
    }
    // On 2 threads the text has more slots than the window of formatting ahead, which then waits and moves.
    std::map<size_t, std::string> texts;
    for (const size_t threads : {1, 2, 8})
    {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        ASSERT_TRUE(AiSceneWrite(nullptr, path().c_str()));
        texts[threads] = read(path());
        EXPECT_TRUE(texts[threads] == texts[1]) << "the text differs between 1 and " << threads << " threads";
    }
    // The big arrays' key lines are whole: one line per key, in order.
    const std::string cloud = "points\n{\n name cloud0\n points 500 2 VECTOR\n  0 0 -0 0.14285715 0 -1 ";
    EXPECT_EQ(texts[1].find(cloud), texts[1].find("points\n{\n name cloud0\n"));
}

TEST_F(SceneWriteTest, BinaryOptionWritesB85Arrays)
{
    buildSmallScene();
    AtParamValueMap *params = AiParamValueMap();
    AiParamValueMapSetBool(params, AtString("binary"), true);
    ASSERT_TRUE(AiSceneWrite(nullptr, path().c_str(), params));
    AiParamValueMapDestroy(params);
    const std::string text = read(path());
    // Strings and nodes stay plain; numbers become b85, keys one after another in one stream.
    EXPECT_NE(text.find(" tags 2 1 STRING\n  \"a\"\n  \"b c\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" shader 1 1 NODE\n  red\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" nsides 1 1 b85UINT\nB%<\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" vlist 2 2 b85VECTOR\n!$$$$$$$$$'y!$$$$$$$$$)y89+]cz\n"), std::string::npos) << text;
}

TEST_F(SceneWriteTest, FloatsAreTheShortestTextThatReadsBack)
{
    // The ends of the range written by exact arithmetic and of its values of three decimals or fewer, powers
    // of two (whose lower neighbour is nearer), halves between two shortest texts, values of few and of many
    // digits, and values outside the range; each with its neighbours.
    const float values[] = {
        0.0f,       -0.0f,   1.0f,        -1.0f,     0.5f,      0.01f,         0.001f,       0.0009999999f,
        0.0213f,    -12.5f,  9999.999f,   10000.0f,  99999.99f, 100000.0f,     1e-4f,        0.005f,
        0.0078125f, 1024.0f, 65536.0f,    123.4567f, 3.14159f,  1.0f / 3,      60.8828125f,  1049.15625f,
        4.0f,       1e7f,    16777217.0f, -2.5e-38f, 1e-45f,    3.4028235e38f, 8191.999f,    8192.0f,
        4096.0005f, 0.123f,  -7.25f,      2.002f,    INFINITY,  -INFINITY,     std::nanf("")};
    std::vector<float> all;
    for (const float value : values)
    {
        all.insert(all.end(), {std::nextafter(value, -1e9f), value, std::nextafter(value, 1e9f)});
    }
    EXPECT_EQ(floatsNotWrittenAsToChars(all), "");
    // The text of one line: 48 numbers to a line.
    const std::vector<float> line(49, 0.25f);
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("s"));
    AiNodeDeclare(sphere, AtString("f"), "constant ARRAY FLOAT");
    AiNodeSetArray(sphere, AtString("f"), AiArrayConvert(49, 1, AI_TYPE_FLOAT, line.data()));
    ASSERT_TRUE(AiSceneWrite(nullptr, path().c_str()));
    std::string lines = " f 49 1 FLOAT\n ";
    for (int i = 0; i < 48; ++i)
    {
        lines += " 0.25";
    }
    EXPECT_NE(read(path()).find(lines + "\n  0.25\n"), std::string::npos) << read(path());
}

TEST_F(SceneWriteTest, PowersOfTwoAndTheirNeighboursAreShortestAndReadBack)
{
    // At a power of two the float below is half as far as the one above, so the interval that reads back
    // is uneven there: every power of two from the smallest subnormal to the largest, of both signs, with
    // two neighbours on each side.
    std::vector<float> values;
    for (int exponent = -149; exponent <= 127; ++exponent)
    {
        for (const float sign : {1.0f, -1.0f})
        {
            const float power = sign * std::ldexp(1.0f, exponent);
            const float below = std::nextafter(power, 0.0f);
            const float above = std::nextafter(power, sign * INFINITY);
            values.insert(values.end(), {std::nextafter(below, 0.0f), below, power, above,
                                         std::nextafter(above, sign * INFINITY)});
        }
    }
    EXPECT_EQ(floatsNotWrittenAsToChars(values), "");
    const std::string text = read(path());
    AiEnd();
    AiBegin();
    ASSERT_TRUE(AiSceneLoad(nullptr, path().c_str()));
    const AtArray *loaded = AiNodeGetArray(AiNodeLookUpByName(nullptr, AtString("floats")), AtString("f"));
    ASSERT_EQ(AiArrayGetNumElements(loaded), values.size());
    EXPECT_EQ(std::memcmp(AiArrayMapConst(loaded), values.data(), values.size() * sizeof(float)), 0);
}

TEST_F(SceneWriteTest, IntegersAreWrittenInFull)
{
    // Around the eight digits worked out at once, and the ends of each type.
    const int ints[] = {0,         7,         -7,         10,         99999999,
                        100000000, -99999999, -100000000, 2147483647, -2147483647 - 1};
    const unsigned uints[] = {0, 99999999, 100000000, 4294967295u};
    const uint8_t bytes[] = {0, 9, 255};
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("s"));
    AiNodeDeclare(sphere, AtString("i"), "constant ARRAY INT");
    AiNodeDeclare(sphere, AtString("u"), "constant ARRAY UINT");
    AiNodeDeclare(sphere, AtString("b"), "constant ARRAY BYTE");
    AiNodeSetArray(sphere, AtString("i"), AiArrayConvert(10, 1, AI_TYPE_INT, ints));
    AiNodeSetArray(sphere, AtString("u"), AiArrayConvert(4, 1, AI_TYPE_UINT, uints));
    AiNodeSetArray(sphere, AtString("b"), AiArrayConvert(3, 1, AI_TYPE_BYTE, bytes));
    ASSERT_TRUE(AiSceneWrite(nullptr, path().c_str()));
    const std::string text = read(path());
    EXPECT_NE(
        text.find(
            " i 10 1 INT\n  0 7 -7 10 99999999 100000000 -99999999 -100000000 2147483647 -2147483648\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(" u 4 1 UINT\n  0 99999999 100000000 4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" b 3 1 BYTE\n  0 9 255\n"), std::string::npos) << text;
}

TEST_F(SceneWriteTest, FloatsOfSampledBitPatternsAreWrittenAsToCharsWritesThem)
{
    // Every 4093rd bit pattern: a million floats of every exponent, sign and kind.
    std::vector<float> values;
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093)
    {
        values.push_back(floatOfBits(uint32_t(bits)));
    }
    EXPECT_EQ(floatsNotWrittenAsToChars(values), "");
}

// Run by hand (--gtest_also_run_disabled_tests): every one of the 2^32 floats, in 256 scenes of 2^24.
TEST_F(SceneWriteTest, DISABLED_EveryFloatIsWrittenAsToCharsWritesIt)
{
    std::vector<float> values(size_t(1) << 24);
    for (uint32_t high = 0; high < 256; ++high)
    {
        for (uint32_t low = 0; low < values.size(); ++low)
        {
            values[low] = floatOfBits(high << 24 | low);
        }
        ASSERT_EQ(floatsNotWrittenAsToChars(values), "")
            << "in the floats " << std::hex << (high << 24) << "...";
    }
}

TEST_F(SceneWriteTest, UnwritableFilesAreErrors)
{
    const std::string directory = fs::temp_directory_path().string();
    errno = 0;
    EXPECT_FALSE(AiSceneWrite(nullptr, directory.c_str()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(oneErrorContaining(log, "AiSceneWrite: cannot write \"" + directory +
                                            "\": " + std::strerror(EISDIR)));
}

TEST_F(SceneWriteTest, AFailedWriteStopsEveryThread)
{
    // A device that refuses every write, given many pieces of text on several threads: the call returns
    // the failure instead of waiting for pieces that are never written.
    AtNode *points = AiNode(nullptr, AtString("points"), AtString("cloud"));
    const std::vector<AtVector> positions(1000000, AtVector(0.5f, 1.5f, 2.5f));
    AiNodeSetArray(points, AtString("points"),
                   AiArrayConvert(uint32_t(positions.size()), 1, AI_TYPE_VECTOR, positions.data()));
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    EXPECT_FALSE(AiSceneWrite(nullptr, "/dev/full"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(oneErrorContaining(log, "AiSceneWrite: cannot write \"/dev/full\": " +
                                            std::string(std::strerror(ENOSPC))));
}

} // namespace
