// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "../AiTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

/// A universe, a scene text file and the text the universe writes.
class SceneLoadTest : public UniverseTest
{
protected:
    void TearDown() override
    {
        UniverseTest::TearDown();
        std::filesystem::remove(path());
    }

    static std::string path()
    {
        return (std::filesystem::temp_directory_path() /
                ("AiSceneLoadTest_" + std::to_string(::getpid()) + ".ass"))
            .string();
    }

    static std::string read(const std::string &file)
    {
        std::ifstream stream(file, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    static bool load(const std::string &text)
    {
        std::ofstream(path(), std::ios::binary) << text;
        return AiSceneLoad(nullptr, path().c_str());
    }

    static std::string written(bool binary = false)
    {
        AtParamValueMap *params = AiParamValueMap();
        AiParamValueMapSetBool(params, AtString("binary"), binary);
        EXPECT_TRUE(AiSceneWrite(nullptr, path().c_str(), params));
        AiParamValueMapDestroy(params);
        return read(path());
    }

    /// Writes the universe, loads the text into a fresh universe and checks that it writes the same text.
    void expectRoundTrip(bool binary)
    {
        const std::string first = written(binary);
        AiEnd();
        AiBegin();
        ASSERT_TRUE(load(first)) << ::testing::PrintToString(log.errors()) << "\n" << first;
        EXPECT_EQ(written(binary), first);
        EXPECT_TRUE(log.errors().empty());
        EXPECT_TRUE(log.warnings().empty());
    }
};

inline AtNode *node(const char *name)
{
    return AiNodeLookUpByName(nullptr, AtString(name));
}
