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

// Checks how AiLoadPlugins takes node types from shared libraries and how it reports files it
// cannot use. The fixture starts the universe and then zeroes the counters, so a test loads a
// directory first, looks up the registered types next, and compares the captured log and
// AiStatsGet() with what that load should leave. Types belong to the running universe, so a test
// that calls AiEnd and AiBegin has to load the directory again before it can look them up.
const char *const g_pluginFile = AI_TEST_PLUGIN_DIR "/libAiTestPlugin.so";

class PluginTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        UniverseTest::SetUp();
        // Reset comes after the base set-up, so whatever that counted is wiped and the tests can
        // compare with absolute numbers such as 1u.
        AiStatsReset();
    }
    void TearDown() override
    {
        // The base class finishes before the directory is deleted, because a test may have loaded
        // a library from it.
        UniverseTest::TearDown();
        // Stays empty in tests that did not ask for a scratch directory, and then there is nothing
        // to delete.
        if (!m_scratch.empty())
        {
            fs::remove_all(m_scratch);
        }
    }

    /// A new empty directory, removed after the test.
    fs::path scratchDirectory()
    {
        // The process id and the test name together keep test processes that run side by side out
        // of each other's directory.
        m_scratch =
            fs::temp_directory_path() / ("AiPluginTest_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same id would make fs::copy_file throw,
        // since it refuses an existing target by default.
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch);
        return m_scratch;
    }

    // Looks the type up afresh on each call and gives null while it is not registered, so no entry
    // pointer is kept across AiEnd.
    const AtNodeEntry *allTypes() const { return AiNodeEntryLookUp(AtString("test_all_types")); }

private:
    fs::path m_scratch;
};

TEST_F(PluginTest, LoadsTheNodeTypesOfAPlugin)
{
    // Null before the load proves that the type found afterwards comes from the plug-in.
    EXPECT_EQ(allTypes(), nullptr);
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    EXPECT_TRUE(log.errors().empty());
    ASSERT_TRUE(allTypes());
    EXPECT_EQ(AiNodeEntryGetType(allTypes()), AI_NODE_SHADER);
    const AtNodeEntry *camera = AiNodeEntryLookUp(AtString("test_camera"));
    ASSERT_TRUE(camera);
    EXPECT_EQ(AiNodeEntryGetType(camera), AI_NODE_CAMERA);
    EXPECT_TRUE(AiNodeEntryLookUpParameter(camera, AtString("mesh")));

    const AtStats stats = AiStatsGet();
    EXPECT_EQ(stats.loadPluginsCalls, 1u);
    // The statistics keep the path as the caller passed it, one string for one call.
    EXPECT_EQ(stats.loadPluginsPaths, std::vector<std::string>{AI_TEST_PLUGIN_DIR});
    EXPECT_EQ(stats.pluginLibrariesLoaded, 1u);
}

TEST_F(PluginTest, ParametersCoverEveryTypeCode)
{
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    const AtNodeEntry *entry = allTypes();
    ASSERT_TRUE(entry);
    const struct
    {
        const char *name;
        uint8_t type;
        // Compared for the ARRAY rows alone; the AI_TYPE_NONE of the other rows is a filler.
        uint8_t elementType;
    } cases[] = {
        {"name", AI_TYPE_STRING, AI_TYPE_NONE},
        {"byte", AI_TYPE_BYTE, AI_TYPE_NONE},
        {"int", AI_TYPE_INT, AI_TYPE_NONE},
        {"uint", AI_TYPE_UINT, AI_TYPE_NONE},
        {"bool", AI_TYPE_BOOLEAN, AI_TYPE_NONE},
        {"float", AI_TYPE_FLOAT, AI_TYPE_NONE},
        {"rgb", AI_TYPE_RGB, AI_TYPE_NONE},
        {"rgba", AI_TYPE_RGBA, AI_TYPE_NONE},
        {"vector", AI_TYPE_VECTOR, AI_TYPE_NONE},
        {"vector2", AI_TYPE_VECTOR2, AI_TYPE_NONE},
        {"string", AI_TYPE_STRING, AI_TYPE_NONE},
        {"pointer", AI_TYPE_POINTER, AI_TYPE_NONE},
        {"node", AI_TYPE_NODE, AI_TYPE_NONE},
        {"matrix", AI_TYPE_MATRIX, AI_TYPE_NONE},
        {"enum", AI_TYPE_ENUM, AI_TYPE_NONE},
        {"closure", AI_TYPE_CLOSURE, AI_TYPE_NONE},
        {"ushort", AI_TYPE_USHORT, AI_TYPE_NONE},
        {"half", AI_TYPE_HALF, AI_TYPE_NONE},
        {"mesh", AI_TYPE_NODE, AI_TYPE_NONE},
        {"int_array", AI_TYPE_ARRAY, AI_TYPE_INT},
        {"matrix_array", AI_TYPE_ARRAY, AI_TYPE_MATRIX},
        {"untyped_array", AI_TYPE_ARRAY, AI_TYPE_NONE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        const AtParamEntry *param = AiNodeEntryLookUpParameter(entry, AtString(c.name));
        ASSERT_TRUE(param);
        EXPECT_EQ(AiParamGetName(param), AtString(c.name));
        EXPECT_EQ(AiParamGetType(param), c.type);
        if (c.type == AI_TYPE_ARRAY)
        {
            // A parameter entry tells just ARRAY as its type, so the element type is read from its
            // default array, which must exist even for "untyped_array".
            EXPECT_EQ(AiArrayGetType(AiParamGetDefault(param)->ARRAY()), c.elementType);
        }
    }
    // A parameter that is no enum has no name list, which shows as null.
    EXPECT_EQ(AiParamGetEnum(AiNodeEntryLookUpParameter(entry, AtString("int"))), nullptr);
    const AtEnum names = AiParamGetEnum(AiNodeEntryLookUpParameter(entry, AtString("enum")));
    ASSERT_TRUE(names);
    // The list ends with a null pointer: three names at 0 to 2, then null at 3.
    EXPECT_STREQ(names[2], "two");
    EXPECT_EQ(names[3], nullptr);
    EXPECT_EQ(AiNodeEntryGetParameter(entry, 0), AiNodeEntryLookUpParameter(entry, AtString("name")));
    // The count is one past the last valid index, so this asks for a parameter that does not exist
    // and must log one error as well as return null.
    EXPECT_EQ(AiNodeEntryGetParameter(entry, AiNodeEntryGetNumParams(entry)), nullptr);
    EXPECT_TRUE(oneErrorContaining(log, "AiNodeEntryGetParameter: index"));
}

TEST_F(PluginTest, DefaultsReachNewNodes)
{
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    const AtParamValue *defaultValue =
        AiParamGetDefault(AiNodeEntryLookUpParameter(allTypes(), AtString("rgba")));
    EXPECT_EQ(defaultValue->RGBA(), AtRGBA(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(*AiParamGetDefault(AiNodeEntryLookUpParameter(allTypes(), AtString("matrix")))->pMTX(),
              AiM4Identity());

    AtNode *node = AiNode(nullptr, AtString("test_all_types"), AtString("all"));
    EXPECT_EQ(AiNodeGetByte(node, AtString("byte")), 7);
    EXPECT_EQ(AiNodeGetInt(node, AtString("int")), -3);
    EXPECT_EQ(AiNodeGetStr(node, AtString("string")), AtString("text"));
    EXPECT_EQ(AiNodeGetStr(node, AtString("enum")), AtString("one"));
    EXPECT_EQ(AiNodeGetMatrix(node, AtString("matrix")), AiM4Identity());
    const AtArray *floats = AiNodeGetArray(node, AtString("float_array_default"));
    ASSERT_EQ(AiArrayGetNumElements(floats), 3u);
    EXPECT_EQ(AiArrayGetFlt(floats, 2), 3.0f);
    // The node has to hold its own array: if it shared the default of the type, a write to one
    // node would show in the others.
    EXPECT_NE(
        floats,
        AiParamGetDefault(AiNodeEntryLookUpParameter(allTypes(), AtString("float_array_default")))->ARRAY());
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(PluginTest, UntypedArraysAndUnwritableTypesTakeNothing)
{
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    AtNode *node = AiNode(nullptr, AtString("test_all_types"));
    // Tried twice: with a FLOAT array, and below with an empty array whose element type NONE
    // equals the parameter's. Both are refused.
    AiNodeSetArray(node, AtString("untyped_array"), AiArrayAllocate(2, 1, AI_TYPE_FLOAT));
    EXPECT_TRUE(oneErrorContaining(log, "has type ARRAY NONE and cannot take an array"));
    // Cleared between the steps so that the next check sees just the error of the next call.
    log.clear();
    AiNodeSetArray(node, AtString("untyped_array"), AiArrayAllocate(0, 1, AI_TYPE_NONE));
    EXPECT_TRUE(oneErrorContaining(log, "has type ARRAY NONE"));
    log.clear();
    AiNodeSetInt(node, AtString("ushort"), 1);
    EXPECT_TRUE(oneErrorContaining(log, "has type USHORT"));
    log.clear();
    AiNodeSetPtr(node, AtString("closure"), node);
    EXPECT_TRUE(oneErrorContaining(log, "has type CLOSURE"));
}

TEST_F(PluginTest, OtherFilesAreSkipped)
{
    const fs::path directory = scratchDirectory();
    // One usable plug-in among four entries that must not count: a library without the entry
    // point, text named .so, a file with another extension and a directory named .so.
    fs::copy_file(g_pluginFile, directory / "plugin.so");
    fs::copy_file(AI_TEST_NOT_A_PLUGIN, directory / "helper.so");
    std::ofstream(directory / "broken.so") << "not an object";
    std::ofstream(directory / "notes.txt") << "text";
    fs::create_directory(directory / "nested.so");

    // The leading "::" and the trailing ":" give empty path entries, which must add no error to
    // the one expected below.
    AiLoadPlugins(("::" + directory.string() + ":").c_str());
    EXPECT_TRUE(allTypes());
    // Of the four, broken.so alone is an error; the other three are reported at info level.
    EXPECT_TRUE(oneErrorContaining(log, "AiLoadPlugins: cannot load " + (directory / "broken.so").string()));
    const std::vector<std::string> infos = log.texts(AI_LOG_INFO);
    for (const char *skipped : {"helper.so: no AiPluginDefineNodes entry point", "nested.so: not a shared",
                                "notes.txt: not a shared object"})
    {
        EXPECT_TRUE(std::any_of(infos.begin(), infos.end(),
                                [&](const std::string &info)
                                { return info.find(skipped) != std::string::npos; }))
            << skipped;
    }
    EXPECT_EQ(AiStatsGet().pluginLibrariesLoaded, 1u);
}

TEST_F(PluginTest, WhatAnEntryPointThrowsIsItsLoadError)
{
    // AiLoadPlugins takes directories, so the folder of the library is passed; the temporary path
    // lives until the call returns.
    AiLoadPlugins(fs::path(AI_TEST_THROWING_PLUGIN).parent_path().c_str());
    EXPECT_TRUE(oneErrorContaining(log, std::string("AiLoadPlugins: cannot load ") + AI_TEST_THROWING_PLUGIN +
                                            ": its entry point threw: the test plug-in refuses to load"));
    // A type the throwing entry point would define must not be found afterwards, and its library
    // does not count as loaded.
    EXPECT_EQ(AiNodeEntryLookUp(AtString("test_thrown_type")), nullptr);
    EXPECT_EQ(AiStatsGet().pluginLibrariesLoaded, 0u);

    // The universe goes on: other plug-ins load, and it ends and begins again.
    log.clear();
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    EXPECT_TRUE(allTypes());
    AiEnd();
    AiBegin();
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(PluginTest, MissingDirectoriesAreWarnings)
{
    // The adjacent literals join into one list of two directories split by ":"; the missing first
    // one must not stop the second from loading.
    AiLoadPlugins("/nonexistent/plugins:" AI_TEST_PLUGIN_DIR);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("cannot read plug-in directory /nonexistent/plugins"),
              std::string::npos);
    EXPECT_TRUE(allTypes());
}

TEST_F(PluginTest, LoadingAgainIsSkipped)
{
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    EXPECT_TRUE(log.errors().empty());
    // The second call finds the library already loaded, so the counter stays at 1 and no duplicate
    // type is reported.
    EXPECT_EQ(AiStatsGet().pluginLibrariesLoaded, 1u);
}

TEST_F(PluginTest, NodeTypesOfAPluginEndWithTheUniverse)
{
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    // Leaves a node of the plug-in's type alive, so that AiEnd has to cope with the node as well
    // as the type.
    AiNode(nullptr, AtString("test_all_types"), AtString("n"));
    AiEnd();
    AiBegin();
    EXPECT_EQ(allTypes(), nullptr);
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    EXPECT_TRUE(AiNode(nullptr, AtString("test_all_types"), AtString("n")));
    // The counter runs on across AiEnd: one load before it and one after make 2.
    EXPECT_EQ(AiStatsGet().pluginLibrariesLoaded, 2u);
}

} // namespace
