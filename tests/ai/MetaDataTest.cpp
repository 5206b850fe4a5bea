// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <ai_stats.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Tests loading metadata files and reading their items back by node entry, parameter name and item
// name. Each test writes its input into a temporary directory, loads it, and then checks the typed
// getters, the inherited log or the statistics. Loaded items belong to the running universe, so
// the fixture starts one before each test and ends it before it removes the directory. This text
// is the shared valid input: it mixes upper and lower case type names, both spellings of a bool, a
// dotted item name, escaped quotes, comments and a section for an unknown node.
const char *const g_goodMetaData = R"(# metadata for tests
[node polymesh]
  desc STRING "Polygon \"mesh\""   # trailing comment
  maya.id INT 42

[attr subdiv_iterations]
  min INT 0
  softmax float 4.5
  linkable BOOL false
[attr smoothing]
  linkable bool 1
[node not_yet_defined]
  desc STRING ""
)";

class MetaDataTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        UniverseTest::SetUp();
        // Files loaded by earlier tests in this process would otherwise show up in the lists that
        // StatsListRequestedAndLoadedFiles compares exactly.
        AiStatsReset();
        // The process id keeps test processes that run at the same time out of each other's files.
        m_directory = fs::temp_directory_path() / ("AiMetaDataTest_" + std::to_string(::getpid()));
        fs::create_directories(m_directory);
    }
    void TearDown() override
    {
        UniverseTest::TearDown();
        fs::remove_all(m_directory);
    }

    std::string write(const char *name, const std::string &text)
    {
        const fs::path path = m_directory / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller loads it. An existing file of the same name is overwritten,
        // which the loop over bad files relies on.
        std::ofstream(path) << text;
        return path.string();
    }

    const AtNodeEntry *polymesh() const { return AiNodeEntryLookUp(AtString("polymesh")); }

    fs::path m_directory;
};

TEST_F(MetaDataTest, ItemsOfAGoodFileAreVisible)
{
    ASSERT_TRUE(AiMetaDataLoadFile(write("good.mtd", g_goodMetaData).c_str()));
    EXPECT_TRUE(log.errors().empty());
    AtString desc;
    // A default AtString as the parameter asks for items of the node itself; desc stands before
    // any [attr] line.
    EXPECT_TRUE(AiMetaDataGetStr(polymesh(), AtString(), AtString("desc"), &desc));
    EXPECT_EQ(desc, AtString("Polygon \"mesh\""));
    int id = 0;
    EXPECT_TRUE(AiMetaDataGetInt(polymesh(), AtString(), AtString("maya.id"), &id));
    EXPECT_EQ(id, 42);
    float softmax = 0.0f;
    EXPECT_TRUE(AiMetaDataGetFlt(polymesh(), AtString("subdiv_iterations"), AtString("softmax"), &softmax));
    EXPECT_EQ(softmax, 4.5f);
    // Starts as the opposite of the expected value, so a getter that returns true without writing
    // is noticed. The next read expects true from the false left here.
    bool linkable = true;
    EXPECT_TRUE(
        AiMetaDataGetBool(polymesh(), AtString("subdiv_iterations"), AtString("linkable"), &linkable));
    EXPECT_FALSE(linkable);
    EXPECT_TRUE(AiMetaDataGetBool(polymesh(), AtString("smoothing"), AtString("linkable"), &linkable));
    EXPECT_TRUE(linkable);
}

TEST_F(MetaDataTest, AbsentItemsAndOtherTypesGiveFalse)
{
    ASSERT_TRUE(AiMetaDataLoadFile(write("good.mtd", g_goodMetaData).c_str()));
    // No failed getter may touch its output, so this value must still be 7 after the calls below.
    int value = 7;
    // desc exists but is a STRING, and min exists only under subdiv_iterations, not on the node
    // itself.
    EXPECT_FALSE(AiMetaDataGetInt(polymesh(), AtString(), AtString("desc"), &value));
    EXPECT_FALSE(AiMetaDataGetInt(polymesh(), AtString(), AtString("min"), &value));
    EXPECT_FALSE(
        AiMetaDataGetInt(AiNodeEntryLookUp(AtString("sphere")), AtString(), AtString("maya.id"), &value));
    EXPECT_EQ(value, 7);
    // Absent items and other types are silent. This check has to precede the null entry, which
    // does log an error.
    EXPECT_TRUE(log.errors().empty());
    EXPECT_FALSE(AiMetaDataGetInt(nullptr, AtString(), AtString("maya.id"), &value));
    EXPECT_TRUE(oneErrorContaining(log, "AiMetaDataGetInt: null node entry"));
}

TEST_F(MetaDataTest, LaterItemsReplaceEarlierOnes)
{
    ASSERT_TRUE(AiMetaDataLoadFile(write("a.mtd", g_goodMetaData).c_str()));
    ASSERT_TRUE(AiMetaDataLoadFile(write("b.mtd", "[node polymesh]\nmaya.id INT 7\n").c_str()));
    int id = 0;
    EXPECT_TRUE(AiMetaDataGetInt(polymesh(), AtString(), AtString("maya.id"), &id));
    EXPECT_EQ(id, 7);
}

TEST_F(MetaDataTest, SyntaxErrorsKeepNothingOfTheFile)
{
    const std::string goodStart = "[node polymesh]\nkept INT 1\n";
    const struct
    {
        const char *label;
        std::string text;
        const char *error;
    } cases[] = {
        {"attr before node", "[attr smoothing]\n", "line 1: [attr smoothing] before any [node]"},
        {"item before node", "kept INT 1\n", "line 1: an item before any [node]"},
        {"unknown type", goodStart + "x COLOR 1\n", "line 3: expected NAME TYPE VALUE"},
        {"unquoted string", goodStart + "x STRING text\n", "line 3"},
        {"unterminated string", goodStart + "x STRING \"text\n", "line 3"},
        {"bad int", goodStart + "x INT 4.5\n", "line 3"},
        {"int out of range", goodStart + "x INT 99999999999\n", "line 3"},
        {"bad float", goodStart + "x FLOAT fast\n", "line 3"},
        {"bad bool", goodStart + "x BOOL yes\n", "line 3"},
        {"missing value", goodStart + "x INT\n", "line 3"},
        {"unknown section", goodStart + "[shader x]\n", "line 3: expected [node NAME] or [attr NAME]"},
        {"unclosed section", goodStart + "[node x\n", "line 3: a section must end with ']'"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        const std::string path = write("bad.mtd", c.text);
        EXPECT_FALSE(AiMetaDataLoadFile(path.c_str()));
        EXPECT_TRUE(oneErrorContaining(log, "AiMetaDataLoadFile: \"" + path + "\" " + c.error));
        int kept = 0;
        EXPECT_FALSE(AiMetaDataGetInt(polymesh(), AtString(), AtString("kept"), &kept));
    }
}

TEST_F(MetaDataTest, UnreadableFilesAreRejected)
{
    // One path exists but is a directory, the other does not exist; both must give the same
    // message.
    for (const std::string &path : {m_directory.string(), (m_directory / "missing.mtd").string()})
    {
        SCOPED_TRACE(path);
        log.clear();
        EXPECT_FALSE(AiMetaDataLoadFile(path.c_str()));
        EXPECT_TRUE(oneErrorContaining(log, "AiMetaDataLoadFile: cannot read \"" + path + "\""));
    }
}

TEST_F(MetaDataTest, StatsListRequestedAndLoadedFiles)
{
    const std::string good = write("good.mtd", g_goodMetaData);
    // Loading a directory fails, so this path counts as requested but not as loaded.
    AiMetaDataLoadFile(m_directory.c_str());
    AiMetaDataLoadFile(good.c_str());
    const AtStats stats = AiStatsGet();
    EXPECT_EQ(stats.metaDataRequested, (std::vector<std::string>{m_directory.string(), good}));
    EXPECT_EQ(stats.metaDataLoaded, std::vector<std::string>{good});
}

TEST_F(MetaDataTest, MetaDataEndsWithTheUniverse)
{
    ASSERT_TRUE(AiMetaDataLoadFile(write("good.mtd", g_goodMetaData).c_str()));
    AiEnd();
    // The new universe is needed for the lookup below and for the teardown. polymesh() looks the
    // entry up again, so no pointer from the ended universe is used.
    AiBegin();
    int id = 0;
    EXPECT_FALSE(AiMetaDataGetInt(polymesh(), AtString(), AtString("maya.id"), &id));
}

} // namespace
