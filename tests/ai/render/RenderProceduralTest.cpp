// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Procedurals that name scene text files, loaded with AiSceneLoad and rendered: the file's shapes drawn
// under the procedural's matrix, visibility and shader, one copy of a file shared by every procedural.

#include "RenderTestSupport.h"

#include "ai_scene.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace
{

class RenderProcedural : public RenderTest
{
protected:
    void write(const std::string &name, const std::string &text) const { std::ofstream(path(name)) << text; }

    /// Loads the scene text `text`, written to "main.ass" of the test's folder.
    bool load(const std::string &text) const
    {
        write("main.ass", text);
        return AiSceneLoad(nullptr, path("main.ass").c_str(), nullptr);
    }

    static std::string procedural(const std::string &name, const std::string &file, float x, float y,
                                  const std::string &extra = "")
    {
        return "procedural\n{\n name " + name + "\n filename \"" + file +
               "\"\n matrix\n 1 0 0 0\n 0 1 0 0\n" + " 0 0 1 0\n " + std::to_string(x) + " " +
               std::to_string(y) + " 0 1\n" + extra + "}\n";
    }

    static int countOf(const char *type)
    {
        int count = 0;
        AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL);
        while (!AiNodeIteratorFinished(iterator))
        {
            const AtNode *node = AiNodeIteratorGetNext(iterator);
            count += node && std::string(AiNodeEntryGetName(AiNodeGetNodeEntry(node))) == type;
        }
        AiNodeIteratorDestroy(iterator);
        return count;
    }

    static std::vector<std::string> sortedNames()
    {
        std::vector<std::string> names;
        AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL);
        while (!AiNodeIteratorFinished(iterator))
        {
            if (const AtNode *node = AiNodeIteratorGetNext(iterator))
            {
                names.push_back(AiNodeGetName(node));
            }
        }
        AiNodeIteratorDestroy(iterator);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string text(const std::string &name) const
    {
        std::ifstream in(path(name));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// A sphere of radius 0.25 at the origin of "ball.ass", included at (0.5, 0.5): seen from above over
// [-1, 1]² in 100 × 100 pixels, it covers π 0.25² = 0.196 around pixel (75, 25), and nothing at the origin.
TEST_F(RenderProcedural, ASphereIncludedAtAMatrixIsDrawnThere)
{
    orthoCamera(1.0f);
    write("ball.ass", "sphere\n{\n name ball\n radius 0.25\n}\n");
    ASSERT_TRUE(load(procedural("p1", "ball.ass", 0.5f, 0.5f)));
    const Picture picture = render();
    EXPECT_NEAR(coveredArea(picture, 1.0f), M_PI * 0.0625, 0.01 * M_PI * 0.0625);
    EXPECT_NEAR(picture.at(75, 25, 3), 1.0f, 1e-4f);
    EXPECT_NEAR(picture.at(50, 50, 3), 0.0f, 1e-4f);
    EXPECT_TRUE(log.warnings().empty());
}

// Two procedurals of the same file (one through another relative spelling) share one sphere: two
// ginstances of it in their own name scopes, twice the area, the second red by its shader.
TEST_F(RenderProcedural, AFileIncludedTwiceIsReadOnceAndInstanced)
{
    orthoCamera(1.0f);
    write("ball.ass", "sphere\n{\n name ball\n radius 0.25\n}\n");
    ASSERT_TRUE(load(procedural("p1", "ball.ass", 0.5f, 0.5f) +
                     procedural("p2", "./ball.ass", -0.5f, -0.5f, " shader red\n") +
                     "utility\n{\n name red\n shade_mode flat\n color 1 0 0\n}\n"));
    EXPECT_EQ(countOf("sphere"), 1);
    EXPECT_EQ(countOf("ginstance"), 2);
    EXPECT_NE(AiNodeLookUpByName(nullptr, AtString("p1/ball")), nullptr);
    EXPECT_NE(AiNodeLookUpByName(nullptr, AtString("p2/ball")), nullptr);
    const Picture picture = render();
    EXPECT_NEAR(coveredArea(picture, 1.0f), 2 * M_PI * 0.0625, 0.02 * M_PI * 0.0625);
    EXPECT_NEAR(picture.at(25, 75, 0), 1.0f, 1e-3f);
    EXPECT_NEAR(picture.at(25, 75, 1), 0.0f, 1e-3f);
    EXPECT_GT(picture.at(75, 25, 1), 0.0f);
}

// The procedural's matrix keys and visibility reach its children: an invisible procedural draws nothing.
TEST_F(RenderProcedural, MatrixKeysAndVisibilityReachTheChildren)
{
    orthoCamera(1.0f);
    write("ball.ass", "sphere\n{\n name ball\n radius 0.25\n}\n");
    ASSERT_TRUE(load("procedural\n{\n name moving\n filename \"ball.ass\"\n matrix 1 2 MATRIX\n"
                     " 1 0 0 0 0 1 0 0 0 0 1 0 -0.5 0 0 1\n 1 0 0 0 0 1 0 0 0 0 1 0 0.5 0 0 1\n}\n" +
                     procedural("hidden", "ball.ass", 0.5f, 0.5f, " visibility 0\n")));
    const AtNode *moving = AiNodeLookUpByName(nullptr, AtString("moving/ball"));
    ASSERT_NE(moving, nullptr);
    EXPECT_EQ(AiArrayGetNumKeys(AiNodeGetArray(moving, AtString("matrix"))), 2u);
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("hidden/ball")), nullptr);
}

// Files that cannot be included are warnings naming the procedural and the file; the load goes on.
TEST_F(RenderProcedural, MissingFilesAndCyclesAreWarningsNamingTheFile)
{
    write("loop.ass", procedural("again", "loop.ass", 0.0f, 0.0f) + "sphere\n{\n name ball\n}\n");
    write("broken.ass", "sphere\n{\n radius\n");
    ASSERT_TRUE(load(procedural("missing", "none.ass", 0.0f, 0.0f) +
                     procedural("loop", "loop.ass", 0.0f, 0.0f) +
                     procedural("broken", "broken.ass", 0.0f, 0.0f)));
    const std::string folderText = folder.string() + "/";
    EXPECT_EQ(
        log.warnings(),
        (std::vector<std::string>{
            "procedural \"missing\": cannot read \"" + folderText + "none.ass\": No such file or directory",
            "procedural \"" + folderText + "loop.ass:again\": \"" + folderText +
                "loop.ass\" includes itself, and is not loaded again",
            "procedural \"broken\": cannot load \"" + folderText +
                "broken.ass\": line 4, column 1: unexpected end of file, expected a value"}));
    EXPECT_NE(AiNodeLookUpByName(nullptr, AtString("loop/ball")), nullptr);
}

// Writing a loaded scene writes the procedural and not the nodes its file was loaded into: loading the
// written text makes the same nodes once (one sphere, one instance), and writing them gives the same text.
TEST_F(RenderProcedural, AWrittenSceneKeepsTheProceduralAndNotItsExpansion)
{
    write("ball.ass", "sphere\n{\n name ball\n radius 0.25\n}\n");
    ASSERT_TRUE(load(procedural("p1", "ball.ass", 0.5f, 0.5f)));
    const std::vector<std::string> loaded = sortedNames();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "p1/ball"), loaded.end());
    ASSERT_TRUE(AiSceneWrite(nullptr, path("written.ass").c_str(), nullptr));
    EXPECT_EQ(text("written.ass").find("ginstance"), std::string::npos);
    EXPECT_EQ(text("written.ass").find("sphere"), std::string::npos);
    AiEnd();
    AiBegin();
    ASSERT_TRUE(AiSceneLoad(nullptr, path("written.ass").c_str(), nullptr));
    EXPECT_EQ(sortedNames(), loaded);
    EXPECT_EQ(countOf("sphere"), 1);
    EXPECT_EQ(countOf("ginstance"), 1);
    ASSERT_TRUE(AiSceneWrite(nullptr, path("rewritten.ass").c_str(), nullptr));
    EXPECT_EQ(text("rewritten.ass"), text("written.ass"));
}

// A procedural made through the API is not loaded: its scene file is named among what is not shown.
TEST_F(RenderProcedural, AProceduralMadeThroughTheApiIsNamedAsNotShown)
{
    orthoCamera(1.0f);
    write("ball.ass", "sphere\n{\n name ball\n radius 0.25\n}\n");
    AtNode *made = AiNode(nullptr, AtString("procedural"), AtString("made"));
    AiNodeSetStr(made, AtString("filename"), AtString(path("ball.ass").c_str()));
    EXPECT_NEAR(coveredArea(render(), 1.0f), 0.0, 1e-6);
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{"[render] this preview does not show the scene files of "
                                        "the procedurals \"made\" (it lights what it shows "
                                        "from the camera)"}));
}

} // namespace
