// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "HostScene.h"

#include "TovlinArnold/UniverseBlock.h"

#include "Tovlin/CapturingMessageHandler.h"

#include <Imath/ImathVec.h>

#include <ai.h>

#include <assimp/Importer.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace TovlinArnoldToolTest
{

/// Each test holds the writable universe block the tool holds, and captures the messages of its own thread.
class HostTest : public ::testing::Test
{
protected:
    const std::vector<Tovlin::CapturingMessageHandler::Message> &messages() const
    {
        return m_handler->messages;
    }

private:
    TovlinArnold::UniverseBlock m_universe{true};
    Tovlin::CapturingMessageHandlerPtr m_handler = new Tovlin::CapturingMessageHandler;
    Tovlin::MessageHandler::Scope m_scope{m_handler.get()};
};

/// A model of Debian's assimp-testmodels package.
inline std::string modelPath(const std::string &relative)
{
    return std::string(ASSIMP_MODELS_DIR) + "/" + relative;
}

inline bool haveModels()
{
    return std::filesystem::is_directory(ASSIMP_MODELS_DIR);
}

#define SKIP_WITHOUT_MODELS()                                                                                \
    if (!haveModels())                                                                                       \
    GTEST_SKIP() << "the assimp-testmodels package is not installed"

/// The reason Assimp itself gives for not reading `path`.
inline std::string assimpError(const std::string &path)
{
    Assimp::Importer importer;
    EXPECT_FALSE(importer.ReadFile(path, TovlinArnoldTool::assimpPostProcessSteps));
    return importer.GetErrorString();
}

inline AtNode *node(const std::string &name)
{
    return AiNodeLookUpByName(nullptr, AtString(name.c_str()));
}

inline std::string nodeType(const AtNode *node)
{
    return AiNodeEntryGetName(AiNodeGetNodeEntry(node));
}

/// The element count of an array parameter; 0 when it holds no array.
inline uint32_t elementCount(const AtNode *node, const char *parameter)
{
    const AtArray *array = AiNodeGetArray(node, AtString(parameter));
    return array ? AiArrayGetNumElements(array) : 0;
}

/// The key count of an array parameter, or of a single-value parameter with motion keys; 0 without keys.
inline unsigned keyCount(const AtNode *node, const char *parameter)
{
    const AtArray *array = AiNodeGetArray(node, AtString(parameter));
    return array ? AiArrayGetNumKeys(array) : 0;
}

/// The translation of one key of the node's "matrix".
inline Imath::V3f translation(const AtNode *node, unsigned key = 0)
{
    const AtArray *matrices = AiNodeGetArray(node, AtString("matrix"));
    const AtMatrix matrix = AiArrayGetMtx(matrices, key * AiArrayGetNumElements(matrices));
    return Imath::V3f(matrix[3][0], matrix[3][1], matrix[3][2]);
}

/// The names and types of every node but the options, in the universe's order.
inline std::vector<std::pair<std::string, std::string>> universeNodes()
{
    std::vector<std::pair<std::string, std::string>> result;
    AtNodeIterator *it = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL & ~AI_NODE_OPTIONS);
    while (!AiNodeIteratorFinished(it))
    {
        const AtNode *node = AiNodeIteratorGetNext(it);
        result.emplace_back(AiNodeGetName(node), nodeType(node));
    }
    AiNodeIteratorDestroy(it);
    return result;
}

} // namespace TovlinArnoldToolTest
