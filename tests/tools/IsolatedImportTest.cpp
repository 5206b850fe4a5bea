// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "IsolatedImport.h"
#include "CommandRun.h"
#include "ToolFixtures.h"

#include "Tovlin/Exception.h"

using namespace TovlinArnoldToolTest;
using namespace TovlinArnoldTool;

namespace
{

// Checks that a scene sent through a serialized reply equals one imported directly, and that a
// damaged reply or an import out of memory costs only the file concerned. The first two tests call
// importReply and sceneFromReply in the test's own process and look at the scenes, captured
// messages and exceptions. The last one runs the built command instead, so that the failing import
// stays outside the test process.
class IsolatedImportTest : public HostTest
{
};

std::vector<std::string> objectNames(const HostScene &scene)
{
    std::vector<std::string> names;
    for (const SceneObject &object : scene.objects)
    {
        names.push_back(object.name);
    }
    return names;
}

} // namespace

TEST_F(IsolatedImportTest, TheReplyGivesTheSceneAndMessagesOfAnImportInThisProcess)
{
    SKIP_WITHOUT_MODELS();
    for (const char *model : {"OBJ/testmixed.obj", "glTF2/cameras/Cameras.gltf", "Collada/duck.dae"})
    {
        SCOPED_TRACE(model);
        const std::string path = modelPath(model);
        // The handler gathers messages over the whole test, so each model counts from its own
        // start.
        const size_t start = messages().size();
        const HostScene direct = importFile(path);
        const size_t count = messages().size() - start;
        const HostScene isolated = sceneFromReply(importReply(path), path);
        // With 3 messages from the direct import and a start of 0, the list must end at 6, message
        // 0 pairing with message 3. This is an assertion because the loop below would otherwise
        // index past the end.
        ASSERT_EQ(messages().size(), start + 2 * count);
        for (size_t i = start; i < start + count; ++i)
        {
            EXPECT_EQ(messages()[i + count].context, messages()[i].context);
            EXPECT_EQ(messages()[i + count].message, messages()[i].message);
        }
        EXPECT_EQ(objectNames(isolated), objectNames(direct));
    }
}

TEST_F(IsolatedImportTest, AReplyCutShortAnywhereIsRefused)
{
    const ScratchDirectory directory("reply");
    const std::string path = directory.write("good.obj", goodObj).string();
    const std::string reply = importReply(path);
    // The whole reply has to be accepted first, or the loop would also pass if every reply were
    // refused.
    ASSERT_NO_THROW(sceneFromReply(reply, path));
    for (size_t size = 0; size < reply.size(); ++size)
    {
        SCOPED_TRACE(size);
        try
        {
            sceneFromReply(reply.substr(0, size), path);
            ADD_FAILURE() << "a reply of " << size << " of " << reply.size() << " bytes was accepted";
        }
        catch (const Tovlin::Exception &e)
        {
            // Searching backwards from position 0 can match only at the very start, so 0 means
            // that the message begins with this text.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot import \"" + path + "\": the importer's ", 0), 0u)
                << e.what();
        }
    }
}

TEST(IsolatedImportCommandTest, AnImportThatExhaustsMemoryLosesOnlyItsFile)
{
    const ScratchDirectory directory("memory");
    const std::filesystem::path good = directory.write("good.obj", goodObj);
    // A triangle fan of one vertex: the glTF importer asks for 2^32 - 1 faces.
    const std::filesystem::path fan = directory.write(
        "fan.gltf",
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"mode\":6}]}],\"accessors\":[{"
        "\"bufferView\":0,\"componentType\":5126,\"count\":1,\"type\":\"VEC3\"}],\"bufferViews\":[{"
        "\"buffer\":0,"
        "\"byteLength\":12}],\"buffers\":[{\"byteLength\":12,\"uri\":\"data:application/"
        "octet-stream;base64,AACAPwAAAAAAAAAA\"}]}");
    // The failing file comes first, so the good one counted in the summary shows that the run went
    // on after the failure.
    const CommandRun run = runCommand(quoted(fan) + " " + quoted(good));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "ERROR : tovlin-arnold : Cannot import \"" + fan.string() + "\": "))
        << run.err;
    EXPECT_EQ(summary(run), "1 file, 1 object, 1 node, 0 warnings, 1 error");
}
