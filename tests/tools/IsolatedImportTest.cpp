// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "IsolatedImport.h"
#include "CommandProcess.h"
#include "CommandRun.h"
#include "ImportServer.h"
#include "ToolFixtures.h"

#include "Tovlin/Exception.h"
#include "TovlinScene/Camera.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace TovlinArnoldToolTest;
using namespace TovlinArnoldTool;

namespace
{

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

/// Expects the scenes to hold the same objects: names, samples, times, transforms, cameras and materials.
void expectSameObjects(const HostScene &scene, const HostScene &expected)
{
    ASSERT_EQ(objectNames(scene), objectNames(expected));
    for (size_t i = 0; i < expected.objects.size(); ++i)
    {
        const SceneObject &object = scene.objects[i], &wanted = expected.objects[i];
        SCOPED_TRACE(wanted.name);
        ASSERT_EQ(object.samples.size(), wanted.samples.size());
        for (size_t s = 0; s < wanted.samples.size(); ++s)
        {
            EXPECT_TRUE(object.samples[s]->isEqualTo(wanted.samples[s].get())) << "sample " << s;
        }
        EXPECT_EQ(object.sampleTimes, wanted.sampleTimes);
        EXPECT_EQ(object.transforms, wanted.transforms);
        EXPECT_EQ(object.activeCamera, wanted.activeCamera);
        ASSERT_EQ(object.material.has_value(), wanted.material.has_value());
        if (wanted.material)
        {
            EXPECT_EQ(object.material->diffuse, wanted.material->diffuse);
            EXPECT_EQ(object.material->diffuseTexture, wanted.material->diffuseTexture);
            EXPECT_EQ(object.material->textureScale, wanted.material->textureScale);
            EXPECT_EQ(object.material->textureOffset, wanted.material->textureOffset);
            ASSERT_EQ(bool(object.material->embeddedTexture), bool(wanted.material->embeddedTexture));
            if (wanted.material->embeddedTexture)
            {
                EXPECT_EQ(object.material->embeddedTexture->bytes, wanted.material->embeddedTexture->bytes);
                EXPECT_EQ(object.material->embeddedTexture->format, wanted.material->embeddedTexture->format);
            }
        }
    }
    EXPECT_EQ(scene.animations, expected.animations);
}

struct ModelCase
{
    const char *model;
    AnimationRequest request;
};

AnimationRequest atFrame(double frame, int motionSamples)
{
    AnimationRequest request;
    request.frame = frame;
    request.motionSamples = motionSamples;
    return request;
}

/// The shared memory of an import child holding `bytes`, sealed as a child seals it when `sealed`.
FileDescriptor memoryHolding(const std::string &bytes, bool sealed = true)
{
    FileDescriptor memory = sceneMemory("memory");
    EXPECT_EQ(write(memory.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    if (sealed)
    {
        EXPECT_EQ(fcntl(memory.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW), 0);
    }
    return memory;
}

std::string bytesOf(const FileDescriptor &memory)
{
    struct stat status
    {
    };
    EXPECT_EQ(fstat(memory.get(), &status), 0);
    std::string bytes(size_t(status.st_size), '\0');
    EXPECT_EQ(pread(memory.get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    return bytes;
}

/// A reply of `frames` and a copy of the scene of `reply`.
ImportReply withFrames(const ImportReply &reply, std::string frames)
{
    return ImportReply{std::move(frames), memoryHolding(bytesOf(reply.scene))};
}

/// A reply of the frames of `reply` and a scene of `bytes`.
ImportReply withScene(const ImportReply &reply, const std::string &bytes, bool sealed = true)
{
    return ImportReply{reply.frames, memoryHolding(bytes, sealed)};
}

} // namespace

// Meshes of polygons, points and vertex colours (OBJ, PLY), cameras (glTF, Collada, Blender's scene camera),
// embedded textures (binary glTF), skins and their animation (FBX, glTF), morph targets: the scene through
// the reply is the scene imported here, with the same messages.
TEST_F(IsolatedImportTest, TheReplyGivesTheSceneAndMessagesOfAnImportInThisProcess)
{
    SKIP_WITHOUT_MODELS();
    const ModelCase cases[] = {
        {"OBJ/testmixed.obj", {}},
        {"PLY/float-color.ply", {}},
        {"PLY/points.ply", {}},
        {"glTF2/cameras/Cameras.gltf", {}},
        {"Collada/duck.dae", {}},
        {"BLEND/TorusLightsCams_250_compressed.blend", {}},
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", {}},
        {"glTF2/simple_skin/simple_skin.gltf", atFrame(12, 3)},
        {"FBX/spider.fbx", {}},
        {"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", atFrame(30, 2)},
    };
    for (const ModelCase &c : cases)
    {
        SCOPED_TRACE(c.model);
        const std::string path = modelPath(c.model);
        const size_t start = messages().size();
        const HostScene direct = importFile(path, c.request);
        const size_t count = messages().size() - start;
        const HostScene isolated = sceneFromReply(importReply(path), path, c.request);
        ASSERT_EQ(messages().size(), start + 2 * count);
        for (size_t i = start; i < start + count; ++i)
        {
            EXPECT_EQ(messages()[i + count].context, messages()[i].context);
            EXPECT_EQ(messages()[i + count].message, messages()[i].message);
        }
        expectSameObjects(isolated, direct);
    }
}

TEST_F(IsolatedImportTest, AReplyCutShortAnywhereIsRefused)
{
    const ScratchDirectory directory("reply");
    const std::string path = directory.write("good.obj", goodObj).string();
    const ImportReply reply = importReply(path);
    ASSERT_NO_THROW(sceneFromReply(withFrames(reply, reply.frames), path));
    for (size_t size = 0; size < reply.frames.size(); ++size)
    {
        SCOPED_TRACE(size);
        try
        {
            sceneFromReply(withFrames(reply, reply.frames.substr(0, size)), path);
            ADD_FAILURE() << "a reply of " << size << " of " << reply.frames.size() << " bytes was accepted";
        }
        catch (const Tovlin::Exception &e)
        {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot import \"" + path + "\": the importer's ", 0), 0u)
                << e.what();
        }
    }
}

// The scene's bytes are the child's: cut short anywhere they are refused, never read past their end.
TEST_F(IsolatedImportTest, ASceneCutShortAnywhereIsRefused)
{
    const ScratchDirectory directory("scene");
    const std::string path = directory.write("good.obj", goodObj).string();
    const ImportReply reply = importReply(path);
    const std::string bytes = bytesOf(reply.scene);
    ASSERT_EQ(objectNames(sceneFromReply(withScene(reply, bytes), path)),
              std::vector<std::string>{"/good.obj/defaultobject"});
    const std::string refused = "Cannot import \"" + path + "\": the importer's scene cannot be read: ";
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        SCOPED_TRACE(size);
        try
        {
            sceneFromReply(withScene(reply, bytes.substr(0, size)), path);
            ADD_FAILURE() << "a scene of " << size << " of " << bytes.size() << " bytes was accepted";
        }
        catch (const Tovlin::Exception &e)
        {
            EXPECT_EQ(std::string(e.what()).rfind(refused, 0), 0u) << e.what();
        }
    }
}

// Any count, length or index of the scene's bytes at its largest gives a scene (whose faulty items are
// warned about) or a refusal, never a read outside the bytes: each 4-byte word in turn is set to 2^32 - 1.
TEST_F(IsolatedImportTest, ASceneWhoseCountsAreAnythingIsReadOrRefused)
{
    SKIP_WITHOUT_MODELS();
    for (const char *model :
         {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", "glTF2/simple_skin/simple_skin.gltf"})
    {
        SCOPED_TRACE(model);
        const std::string path = modelPath(model);
        const ImportReply reply = importReply(path);
        const std::string bytes = bytesOf(reply.scene);
        const std::string refused = "Cannot import \"" + path + "\": the importer's scene cannot be read: ";
        size_t refusals = 0;
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        {
            std::string changed = bytes;
            changed.replace(at, 4, 4, '\xff');
            try
            {
                sceneFromReply(withScene(reply, changed), path);
            }
            catch (const Tovlin::Exception &e)
            {
                ++refusals;
                ASSERT_EQ(std::string(e.what()).rfind(refused, 0), 0u) << at << ": " << e.what();
            }
        }
        EXPECT_GT(refusals, 0u);
    }
}

TEST_F(IsolatedImportTest, SharedMemoryThatIsNotSealedIsRefused)
{
    const ScratchDirectory directory("unsealed");
    const std::string path = directory.write("good.obj", goodObj).string();
    const ImportReply reply = importReply(path);
    try
    {
        sceneFromReply(withScene(reply, bytesOf(reply.scene), false), path);
        ADD_FAILURE() << "memory that is not sealed was read";
    }
    catch (const Tovlin::Exception &e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot import \"" + path +
                      "\": the importer's scene cannot be read: its shared memory is not "
                      "sealed");
    }
}

// The import child writes its scene only to memory that can be sealed: a descriptor 3 that is a file (the
// hidden mode run by hand) is left as it is.
TEST_F(IsolatedImportTest, TheChildWritesItsSceneToSharedMemoryAlone)
{
    const ScratchDirectory directory("no-memory");
    const std::string path = directory.write("good.obj", goodObj).string();
    const std::filesystem::path file = directory.write("file", "");
    const FileDescriptor fd(open(file.c_str(), O_RDWR));
    bool failed = false;
    const ImportReply reply{importFrames(path, fd.get(), failed), FileDescriptor()};
    EXPECT_TRUE(failed);
    try
    {
        sceneFromReply(reply, path);
        ADD_FAILURE() << "a scene was read";
    }
    catch (const Tovlin::Exception &e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot import \"" + path + "\": the importer has no shared memory for the scene");
    }
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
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
    const CommandRun run = runCommand(quoted(fan) + " " + quoted(good));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "ERROR : tovlin-arnold : Cannot import \"" + fan.string() + "\": "))
        << run.err;
    EXPECT_EQ(summary(run), "1 file, 1 object, 1 node, 0 warnings, 1 error");
}

namespace
{

/// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string name = entry.path().filename().string();
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (name.find_first_not_of("0123456789") != std::string::npos || !std::getline(stat, line))
        {
            continue;
        }
        // "PID (COMMAND) STATE PPID ...", where COMMAND may hold anything but ends before the last ')'.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent)
        {
            children.push_back(pid_t(std::stoi(name)));
        }
    }
    return children;
}

/// Whether process `pid` still runs: it exists and is no zombie.
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return std::getline(stat, line) && line.substr(line.rfind(')') + 2, 1) != "Z";
}

} // namespace

// However the command ends while a file imports, its import child ends with it, rather than going on
// under PID 1 where no time limit holds. The file is a pipe that nothing writes: the importer waits on it
// for ever.
TEST(IsolatedImportCommandTest, TheImporterEndsWithTheCommand)
{
    const ScratchDirectory directory("orphan");
    const std::filesystem::path pipe = directory.path() / "pipe.obj";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL})
    {
        SCOPED_TRACE(strsignal(signal));
        CommandProcess command({pipe.string()});
        std::vector<pid_t> children;
        ASSERT_TRUE(command.waitFor(
            [&]
            {
                children = childrenOf(command.pid());
                return !children.empty();
            }));
        kill(command.pid(), signal);
        const int status = command.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (running(children[0]) && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(running(children[0]));
    }
}

namespace
{

/// What importing a file gave: the names of its objects, or why it failed.
std::string outcome(const std::function<HostScene()> &import)
{
    try
    {
        const std::vector<std::string> names = objectNames(import());
        std::string text;
        for (const std::string &name : names)
        {
            text += name + ";";
        }
        return text;
    }
    catch (const Tovlin::Exception &e)
    {
        return e.what();
    }
}

} // namespace

// Files imported several at once give what they give one at a time, scenes and messages in file order.
TEST_F(IsolatedImportTest, FilesImportedAheadComeInTheirOrder)
{
    const ScratchDirectory directory("ahead");
    const std::vector<std::string> files = {
        directory.write("a.obj", goodObj).string(),
        directory.write("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf 1 2 3\n").string(),
        (directory.path() / "missing.obj").string(),
        directory.write("b.obj", goodObj).string(),
    };
    std::vector<std::string> oneAtATime;
    for (const std::string &file : files)
    {
        oneAtATime.push_back(
            outcome([&] { return importIsolated(file, TOVLIN_ARNOLD_COMMAND, std::chrono::seconds(60)); }));
    }
    const std::vector<Tovlin::CapturingMessageHandler::Message> sequentialMessages = messages();

    ImportsAhead imports(files, TOVLIN_ARNOLD_COMMAND, std::chrono::seconds(60), 4);
    std::vector<std::string> ahead;
    for (size_t i = 0; i < files.size(); ++i)
    {
        ahead.push_back(outcome([&] { return imports.next(); }));
    }
    EXPECT_EQ(ahead, oneAtATime);
    ASSERT_EQ(messages().size(), 2 * sequentialMessages.size());
    ASSERT_FALSE(sequentialMessages.empty());
    for (size_t i = 0; i < sequentialMessages.size(); ++i)
    {
        EXPECT_EQ(messages()[sequentialMessages.size() + i].message, sequentialMessages[i].message);
    }
    EXPECT_EQ(ahead[0], "/a.obj/defaultobject;");
    EXPECT_EQ(ahead[2].rfind("Cannot import \"" + files[2] + "\": ", 0), 0u) << ahead[2];
}

// The importers of the next files run at once, as many as asked for. Each file is a pipe that nothing
// writes, so that each importer waits until its time is up.
TEST_F(IsolatedImportTest, AsManyImportersRunAtOnceAsAskedFor)
{
    const ScratchDirectory directory("parallel");
    std::vector<std::string> pipes;
    for (const char *name : {"a.obj", "b.obj"})
    {
        pipes.push_back((directory.path() / name).string());
        ASSERT_EQ(mkfifo(pipes.back().c_str(), 0600), 0);
    }
    for (const size_t parallel : {size_t(1), size_t(2)})
    {
        SCOPED_TRACE(parallel);
        ImportsAhead imports(pipes, TOVLIN_ARNOLD_COMMAND, std::chrono::seconds(1), parallel);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (childrenOf(getpid()).size() < parallel && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(childrenOf(getpid()).size(), parallel);
        for (const std::string &pipe : pipes)
        {
            EXPECT_EQ(outcome([&] { return imports.next(); }),
                      "Cannot import \"" + pipe +
                          "\": the importer took longer than 1 second and was stopped");
        }
    }
}

// Imports that are no longer wanted (the command gives up on its files) are stopped, not waited for until
// their time is up.
TEST_F(IsolatedImportTest, ImportsLeftWhenTheyGoAreStopped)
{
    const ScratchDirectory directory("stopped");
    const std::string pipe = (directory.path() / "pipe.obj").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    {
        const ImportsAhead imports({pipe}, TOVLIN_ARNOLD_COMMAND, std::chrono::seconds(600), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (childrenOf(getpid()).empty() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(childrenOf(getpid()).size(), 1u);
    }
    EXPECT_TRUE(childrenOf(getpid()).empty());
}

// Cameras come back from the child placed as in this process: the same transforms, cameras and marks, for
// formats whose cameras are placed by their nodes alone (glTF), by their own position too (Collada), and
// with a scene camera (Blender).
TEST_F(IsolatedImportTest, CamerasThroughTheChildAreWhereTheyAreImportedHere)
{
    SKIP_WITHOUT_MODELS();
    for (const char *model : {"glTF2/cameras/Cameras.gltf", "Collada/cameras.dae",
                              "BLEND/TorusLightsCams_250_compressed.blend", "FBX/spider.fbx"})
    {
        SCOPED_TRACE(model);
        const std::string path = modelPath(model);
        const HostScene direct = importFile(path);
        const HostScene isolated = importIsolated(path, TOVLIN_ARNOLD_COMMAND, std::chrono::seconds(60));
        ASSERT_EQ(objectNames(isolated), objectNames(direct));
        size_t cameras = 0;
        for (size_t i = 0; i < direct.objects.size(); ++i)
        {
            const SceneObject &here = direct.objects[i], &there = isolated.objects[i];
            SCOPED_TRACE(here.name);
            EXPECT_EQ(there.transforms, here.transforms);
            EXPECT_EQ(there.activeCamera, here.activeCamera);
            ASSERT_EQ(there.samples.size(), here.samples.size());
            EXPECT_TRUE(there.samples[0]->isEqualTo(here.samples[0].get()));
            cameras += here.samples[0]->typeId() == TovlinScene::Camera::staticTypeId();
        }
        EXPECT_GT(cameras, 0u);
    }
}

TEST_F(IsolatedImportTest, AReplyWithBytesAfterItsEndIsRefused)
{
    const ScratchDirectory directory("reply-tail");
    const std::string path = directory.write("good.obj", goodObj).string();
    const ImportReply reply = importReply(path);
    for (const std::string &tail : {std::string(1, '\0'), std::string("S"), reply.frames})
    {
        SCOPED_TRACE(tail.size());
        try
        {
            sceneFromReply(withFrames(reply, reply.frames + tail), path);
            ADD_FAILURE() << "a reply with " << tail.size() << " bytes after its end was accepted";
        }
        catch (const Tovlin::Exception &e)
        {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot import \"" + path + "\": the importer's reply goes on after its scene");
        }
    }
}

// One import process imports file after file.
TEST_F(IsolatedImportTest, TheImportProcessImportsFileAfterFile)
{
    const ScratchDirectory directory("server");
    ImportServer server(TOVLIN_ARNOLD_COMMAND);
    EXPECT_EQ(server.pid(), 0);
    pid_t first = 0;
    for (const char *name : {"a.obj", "b.obj", "c.obj"})
    {
        SCOPED_TRACE(name);
        const std::string path = directory.write(name, goodObj).string();
        const HostScene scene = sceneFromReply(server.fetch(path, std::chrono::seconds(60), nullptr), path);
        EXPECT_EQ(objectNames(scene), std::vector<std::string>{"/" + std::string(name) + "/defaultobject"});
        first = first ? first : server.pid();
        EXPECT_GT(server.pid(), 0);
        EXPECT_EQ(server.pid(), first);
    }
}

namespace
{

struct FailingFileCase
{
    const char *label;
    std::function<std::string(const ScratchDirectory &)> file;
    std::string reason;
};

} // namespace

// A process that crashes or runs out of time loses its file alone: it is gone, and the next file gets a new
// one. Library nodes that instance each other make Assimp's Collada reader recurse until its stack is gone.
TEST_F(IsolatedImportTest, AnImportProcessThatFailsLosesItsFileAlone){
    const FailingFileCase cases[] = {
        {"a crash",
         [](const ScratchDirectory &directory)
         {
             return directory
                 .write("recursive.dae",
                        "<?xml version=\"1.0\"?>\n<COLLADA "
                        "xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
                        "version=\"1.4.1\">\n<library_nodes><node id=\"a\"><instance_node "
                        "url=\"#b\"/></node><node "
                        "id=\"b\"><instance_node "
                        "url=\"#a\"/></node></library_nodes>\n<library_visual_scenes><visual_"
                        "scene id=\"s\"><node id=\"r\"><instance_node url=\"#a\"/></node></visual_scene></"
                        "library_visual_scenes>\n<scene><instance_visual_scene "
                        "url=\"#s\"/></scene>\n</COLLADA>\n")
                 .string();
         },
#ifdef TOVLINARNOLD_SANITIZED
         // The sanitizer's report may end the process first.
         "the importer "},
#else
         "the importer crashed with signal 11 (Segmentation fault)"},
#endif
        {"no reply in time",
         [](const ScratchDirectory &directory)
         {
             const std::string pipe = (directory.path() / "pipe.obj").string();
             EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
             return pipe;
         },
         "the importer took longer than 1 second and was stopped"},
    };
for (const FailingFileCase &c : cases)
{
    SCOPED_TRACE(c.label);
    const ScratchDirectory directory("failing");
    const std::string good = directory.write("good.obj", goodObj).string();
    const std::string bad = c.file(directory);
    ImportServer server(TOVLIN_ARNOLD_COMMAND);
    server.fetch(good, std::chrono::seconds(60), nullptr);
    const pid_t before = server.pid();
    try
    {
        server.fetch(bad, std::chrono::seconds(1), nullptr);
        ADD_FAILURE() << "the file was imported";
    }
    catch (const Tovlin::Exception &e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot import \"" + bad + "\": " + c.reason, 0), 0u)
            << e.what();
    }
    EXPECT_EQ(server.pid(), 0);
    EXPECT_FALSE(running(before));
    EXPECT_EQ(objectNames(sceneFromReply(server.fetch(good, std::chrono::seconds(60), nullptr), good)),
              std::vector<std::string>{"/good.obj/defaultobject"});
    EXPECT_NE(server.pid(), before);
}
}

// A process that ended between two files (killed from outside) is replaced for the next file.
TEST_F(IsolatedImportTest, AnImportProcessGoneBetweenFilesIsReplaced)
{
    const ScratchDirectory directory("gone");
    const std::string path = directory.write("good.obj", goodObj).string();
    ImportServer server(TOVLIN_ARNOLD_COMMAND);
    server.fetch(path, std::chrono::seconds(60), nullptr);
    const pid_t before = server.pid();
    ASSERT_EQ(kill(before, SIGKILL), 0);
    // Until the process has ended, which the server finds out (the process is this test's child: it is looked
    // at without reaping it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    siginfo_t info{};
    while ((waitid(P_PID, id_t(before), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != before) &&
           std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(objectNames(sceneFromReply(server.fetch(path, std::chrono::seconds(60), nullptr), path)),
              std::vector<std::string>{"/good.obj/defaultobject"});
    EXPECT_NE(server.pid(), before);
}

// An import that fails (here Assimp refuses the file) may leave the process's memory worse than it found it
// (Assimp leaks what it had read): the next file gets a new process.
TEST_F(IsolatedImportTest, AfterAFileThatFailedTheNextGetsANewProcess)
{
    const ScratchDirectory directory("after-failure");
    const std::string good = directory.write("good.obj", goodObj).string();
    const std::string bad = directory.write("bad.ply", "ply\nformat nonsense\n").string();
    ImportServer server(TOVLIN_ARNOLD_COMMAND);
    server.fetch(good, std::chrono::seconds(60), nullptr);
    const pid_t before = server.pid();
    const ImportReply failed = server.fetch(bad, std::chrono::seconds(60), nullptr);
    EXPECT_THROW(sceneFromReply(failed, bad), Tovlin::Exception);
    EXPECT_EQ(server.pid(), 0);
    EXPECT_FALSE(running(before));
    server.fetch(good, std::chrono::seconds(60), nullptr);
    EXPECT_NE(server.pid(), before);
}
