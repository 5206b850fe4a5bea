// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <tbb/global_control.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Writes renderer scenes to text and compares that text with what is expected, byte for byte or by
// its telling passages. Most tests build the shared small scene in the current universe, write it
// to a temporary file named per process, read the file back and compare; one captures standard
// output instead. Others build their own nodes to check independence from the thread count and the
// spelling of floats. The scene builder needs an active universe that already holds the options
// node, and tear-down deletes the file after the base fixture has finished.
class SceneWriteTest : public UniverseTest
{
protected:
    // Tests that write no file pass through here too: fs::remove returns false for a missing path
    // and does not throw.
    void TearDown() override
    {
        UniverseTest::TearDown();
        fs::remove(path());
    }

    // The process id keeps test processes running side by side off each other's file. Within one
    // process the name is constant, so a second write replaces the first.
    static std::string path()
    {
        return (fs::temp_directory_path() / ("AiSceneWriteTest_" + std::to_string(::getpid()) + ".ass"))
            .string();
    }

    // A file that cannot be opened yields an empty string, so it shows up as a failed comparison
    // in the caller.
    static std::string read(const std::string &file)
    {
        std::ifstream stream(file);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    /// A shader, a sphere with user parameters, a mesh using the shader and a camera with motion keys.
    static void buildSmallScene()
    {
        AtNode *shader = AiNode(nullptr, AtString("standard_surface"), AtString("red"));
        AiNodeSetRGB(shader, AtString("base_color"), 1.0f, 0.0f, 0.0f);

        AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("ball"));
        AiNodeSetFlt(sphere, AtString("radius"), 2.0f);
        AiNodeDeclare(sphere, AtString("weight"), "constant FLOAT");
        // 0.1f has no exact binary value; the expected text holds the short form 0.1, not
        // 0.100000001.
        AiNodeSetFlt(sphere, AtString("weight"), 0.1f);
        AiNodeDeclare(sphere, AtString("tags"), "constant ARRAY STRING");
        const AtString tags[] = {AtString("a"), AtString("b c")};
        AiNodeSetArray(sphere, AtString("tags"), AiArrayConvert(2, 1, AI_TYPE_STRING, tags));
        // Declared but never given a value, so the expected text has its declare line and no value
        // line.
        AiNodeDeclare(sphere, AtString("faces"), "uniform INT");

        AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("quad"));
        AiNodeSetArray(mesh, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
        const unsigned nsides[] = {4};
        AiNodeSetArray(mesh, AtString("nsides"), AiArrayConvert(1, 1, AI_TYPE_UINT, nsides));
        // Keys are stored one after another: the first two points are key 0, the last two key 1.
        // Each key becomes one line of vlist, and only the second point moves, from y 0 to 0.5.
        const AtVector points[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0.5f, 0}};
        AiNodeSetArray(mesh, AtString("vlist"), AiArrayConvert(2, 2, AI_TYPE_VECTOR, points));
        AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("catclark"));

        AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("cam"));
        const float fov[] = {40.0f, 50.0f};
        AiNodeSetArray(camera, AtString("fov"), AiArrayConvert(1, 2, AI_TYPE_FLOAT, fov));
        // The options node is looked up, not created, and appears in the expected text with this
        // link to the camera.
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
    // The result is kept in a variable and checked after the capture ends; an assertion returning
    // early here would leave standard output captured.
    const bool written = AiSceneWrite(nullptr, "-");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), g_smallScene);
    EXPECT_TRUE(written);
}

TEST_F(SceneWriteTest, TextIsTheSameForEveryThreadCount)
{
    buildSmallScene();
    // Forty nodes share seven names, so sorting by name alone leaves ties, and their order must
    // not depend on the threads either.
    for (int i = 0; i < 40; ++i)
    {
        AtNode *points =
            AiNode(nullptr, AtString("points"), AtString(("cloud" + std::to_string(i % 7)).c_str()));
        // The size is even for every i, from 1000 to 118000, so it divides into two keys without a
        // remainder.
        std::vector<AtVector> positions(size_t(1000 + 3000 * i));
        for (size_t p = 0; p < positions.size(); ++p)
        {
            positions[p] = AtVector(float(p) / 7.0f, float(i), -float(p));
        }
        AiNodeSetArray(points, AtString("points"),
                       AiArrayConvert(uint32_t(positions.size() / 2), 2, AI_TYPE_VECTOR, positions.data()));
    }
    std::string texts[2];
    for (const size_t threads : {1, 8})
    {
        // The limit lasts only as long as this object, so each pass runs under its own thread
        // count.
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        ASSERT_TRUE(AiSceneWrite(nullptr, path().c_str()));
        texts[threads == 8] = read(path());
    }
    // EXPECT_TRUE on the comparison keeps a failure from printing both texts, which hold about 2.4
    // million vectors each.
    EXPECT_TRUE(texts[0] == texts[1]) << "the text differs between 1 and 8 threads";
    // The big arrays' key lines are whole: one line per key, in order.
    const std::string cloud = "points\n{\n name cloud0\n points 500 2 VECTOR\n  0 0 -0 0.14285715 0 -1 ";
    // Equal positions mean the first cloud0 block is the one made at i = 0, with 1000 / 2 = 500
    // points per key, ahead of later nodes of that name. Its first z is -float(0), negative zero,
    // hence the "-0".
    EXPECT_EQ(texts[0].find(cloud), texts[0].find("points\n{\n name cloud0\n"));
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
    // Values of few decimals (written by a quicker route), their neighbours, the ends of that route's
    // range and values outside it; the expected text comes from std::to_chars itself.
    const float values[] = {0.0f,          -0.0f,       1.0f,      -1.0f,        0.5f,      0.01f,
                            0.0099999998f, 0.0213f,     -12.5f,    9999.9999f,   9999.999f, 10000.0f,
                            1e-4f,         0.001f,      0.005f,    123.4567f,    3.14159f,  1.0f / 3,
                            1e7f,          16777217.0f, -2.5e-38f, 3.4028235e38f};
    std::vector<float> all;
    for (const float value : values)
    {
        // nextafter steps towards its second argument. For 3.4028235e38, which exceeds 1e9, both
        // neighbours therefore lie below it and no infinity enters the list.
        all.insert(all.end(), {std::nextafter(value, -1e9f), value, std::nextafter(value, 1e9f)});
    }
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("s"));
    AiNodeDeclare(sphere, AtString("f"), "constant ARRAY FLOAT");
    AiNodeSetArray(sphere, AtString("f"), AiArrayConvert(uint32_t(all.size()), 1, AI_TYPE_FLOAT, all.data()));
    // 48 numbers to a line.
    std::string expected = " f " + std::to_string(all.size()) + " 1 FLOAT\n ";
    for (size_t i = 0; i < all.size(); ++i)
    {
        char text[32];
        // The 22 values give 66 numbers, so one line break at index 48 is enough; a list of more
        // than 96 would need another. to_chars writes no terminating null, so the string is built
        // from its end pointer.
        expected += (i == 48 ? "\n  " : " ") +
                    std::string(text, std::to_chars(text, text + sizeof(text), all[i]).ptr);
    }
    ASSERT_TRUE(AiSceneWrite(nullptr, path().c_str()));
    // The closing newline makes the match fail if the array's last line carries anything more.
    EXPECT_NE(read(path()).find(expected + "\n"), std::string::npos) << read(path()) << "\n" << expected;
}

TEST_F(SceneWriteTest, UnwritableFilesAreErrors)
{
    // An existing directory cannot be opened as a file for writing, even by a user whom
    // permissions would not stop.
    const std::string directory = fs::temp_directory_path().string();
    EXPECT_FALSE(AiSceneWrite(nullptr, directory.c_str()));
    EXPECT_TRUE(oneErrorContaining(log, "AiSceneWrite: cannot write \"" + directory + "\""));
}

} // namespace
