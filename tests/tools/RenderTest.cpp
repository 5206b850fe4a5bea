// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Rendering converted host scenes as the command does: the camera, the shaders from materials, textures
// and vertex colours, and the driver chosen by the file name.

#include "CommandProcess.h"
#include "CommandRun.h"
#include "Pictures.h"
#include "ToolFixtures.h"

#include "Convert.h"
#include "DemoScene.h"
#include "Render.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/MeshPrimitive.h"

#include <assimp/scene.h>

#include <unistd.h>

#include <sstream>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

class RenderTest : public HostTest
{
protected:
    // Keeps the renderer's log off the console during a test; the messages a test checks come
    // through the reporter instead.
    void SetUp() override { AiMsgSetConsoleFlags(AI_LOG_NONE); }
    void TearDown() override
    {
        // Removing a file that does not exist is no error, so a test skipped before rendering
        // passes here too.
        std::filesystem::remove(file);
        AiMsgSetConsoleFlags(AI_LOG_WARNINGS | AI_LOG_ERRORS);
    }

    /// Converts `scene` and renders it to a small EXR, read back.
    Picture render(const HostScene &scene)
    {
        convertScene(scene);
        RenderReporter reporter;
        reporter.message = [this](Tovlin::Msg::Level, const std::string &message)
        { rendererMessages.push_back(message); };
        settings.output = file;
        settings.width = 80;
        settings.height = 60;
        settings.sizeChosen = true;
        settings.samples = 2;
        const RenderResult result = renderScene(scene, settings, reporter);
        EXPECT_EQ(result.code, AI_SUCCESS);
        EXPECT_GT(result.rays, 80u * 60u * 4u - 1u);
        return readPicture(file);
    }

    HostScene import(const std::string &model)
    {
        HostScene scene = importFile(modelPath(model));
        return scene;
    }

    const std::string file = (std::filesystem::temp_directory_path() /
                              ("tovlin-arnold-render-" + std::to_string(getpid()) + ".exr"))
                                 .string();
    std::vector<std::string> rendererMessages;
    RenderSettings settings;
};

// The comparison ignores case, as "c.EXR" shows. An unknown extension gives an empty name, and so
// does "png", which has no dot and thus no extension.
TEST(RenderFiles, TheDriverFollowsTheExtension)
{
    const std::pair<const char *, const char *> cases[] = {{"a.png", "driver_png"},
                                                           {"b/c.EXR", "driver_exr"},
                                                           {"d.tif", "driver_tiff"},
                                                           {"e.tiff", "driver_tiff"},
                                                           {"f.jpg", "driver_jpeg"},
                                                           {"g.jpeg", "driver_jpeg"},
                                                           {"h.bmp", ""},
                                                           {"png", ""}};
    for (const auto &[file, driver] : cases)
    {
        EXPECT_EQ(driverForFile(file), driver) << file;
    }
}

TEST(RenderFiles, OptionsSetTheSettings)
{
    RenderSettings settings;
    applyRenderOption("--render", "a.exr", settings);
    applyRenderOption("--resolution", "320x200", settings);
    applyRenderOption("--samples", "5", settings);
    EXPECT_EQ(settings.output, "a.exr");
    EXPECT_EQ(settings.width, 320);
    EXPECT_EQ(settings.height, 200);
    EXPECT_TRUE(settings.sizeChosen);
    EXPECT_EQ(settings.samples, 5);
    EXPECT_TRUE(settings.samplesChosen);
    EXPECT_THROW(applyRenderOption("--resolution", "320x", settings), std::invalid_argument);
    EXPECT_THROW(applyRenderOption("--resolution", "16385x2", settings), std::invalid_argument);
}

// Without a chosen size, the picture keeps the width and takes the demo camera's 1920 by 1280.
TEST_F(RenderTest, ThePictureTakesTheAspectOfTheScenesCamera)
{
    convertScene(demoScene());
    RenderSettings settings;
    settings.output = file;
    settings.width = 90;
    settings.samples = 1;
    EXPECT_EQ(renderScene(demoScene(), settings, RenderReporter()).code, AI_SUCCESS);
    const auto in = OIIO::ImageInput::open(file);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->spec().width, 90);
    // 90 * 1280 / 1920 = 60.
    EXPECT_EQ(in->spec().height, 60);
}

TEST_F(RenderTest, TheDemoSceneRendersThroughItsFirstCamera)
{
    const Picture picture = render(demoScene());
    EXPECT_EQ(picture.width, 80);
    EXPECT_EQ(picture.height, 60);
    EXPECT_EQ(picture.channels, 4);
    EXPECT_EQ(AiNodeGetPtr(AiNodeLookUpByName(nullptr, AtString("options")), AtString("camera")),
              AiNodeLookUpByName(nullptr, AtString("/demo/camera")));
    // The viewer's camera is made only for a scene that brings none.
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("/tovlinArnold/viewerCamera")), nullptr);
    // The subdivision cube's vertex colours feed its surface.
    AtNode *surface = AiNodeLookUpByName(nullptr, AtString("/demo/subdivisionCube:surface"));
    EXPECT_EQ(AiNodeGetLink(surface, "base_color"),
              AiNodeLookUpByName(nullptr, AtString("/demo/subdivisionCube:Cs")));
    EXPECT_TRUE(rendererMessages.empty());
}

// The spider has no camera: the viewer's frames it, touching no edge of the picture.
TEST_F(RenderTest, AModelWithoutCameraIsFramedByTheViewerCamera)
{
    SKIP_WITHOUT_MODELS();
    const Picture picture = render(import("OBJ/spider.obj"));
    ASSERT_EQ(picture.channels, 4);
    // Both sums add up alpha, channel 3. The comparison in the loop is 1 on the outermost pixels
    // and 0 elsewhere, so the border sum takes the edges alone.
    double covered = 0, border = 0;
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            covered += picture.at(x, y, 3);
            border +=
                (x == 0 || y == 0 || x == picture.width - 1 || y == picture.height - 1) * picture.at(x, y, 3);
        }
    }
    EXPECT_EQ(border, 0.0);
    // Asks for the alpha of at least 240 of the 4800 pixels. An empty picture would pass the
    // border check as well, so that check means little without this one.
    EXPECT_GT(covered, 0.05 * picture.width * picture.height);
    EXPECT_NE(AiNodeLookUpByName(nullptr, AtString("/tovlinArnold/viewerCamera")), nullptr);
}

TEST_F(RenderTest, DiffuseTexturesThatExistFeedTheBaseColor)
{
    SKIP_WITHOUT_MODELS();
    const HostScene scene = import("glTF2/BoxTextured-glTF/BoxTextured.gltf");
    ASSERT_EQ(scene.objects.size(), 1u);
    ASSERT_TRUE(scene.objects[0].material);
    // The importer turns the texture name in the model into a full path beside the model file.
    EXPECT_EQ(scene.objects[0].material->diffuseTexture,
              modelPath("glTF2/BoxTextured-glTF/CesiumLogoFlat.png"));
    const Picture picture = render(scene);
    const std::string name = scene.objects[0].name;
    AtNode *texture = AiNodeLookUpByName(nullptr, AtString((name + ":texture").c_str()));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(AiNodeGetLink(AiNodeLookUpByName(nullptr, AtString((name + ":surface").c_str())), "base_color"),
              texture);
    // The logo's green shows.
    bool green = false;
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            // Green must clearly exceed red: with a red of 0.1 it has to be above 0.22. The
            // constant keeps nearly black pixels from counting.
            green = green || picture.at(x, y, 1) > 2.0f * picture.at(x, y, 0) + 0.02f;
        }
    }
    EXPECT_TRUE(green);
    EXPECT_TRUE(rendererMessages.empty());
}

struct EmbeddedTextureCase
{
    const char *model;
    bool (*shows)(float r, float g, float b);
};

class EmbeddedTextureRenderTest : public RenderTest, public ::testing::WithParamInterface<EmbeddedTextureCase>
{
};

// The models of the package whose textures are held in the file show their colours: the logo's green on
// the box, the duck's yellow.
TEST_P(EmbeddedTextureRenderTest, TheFilesTextureFeedsTheBaseColor)
{
    SKIP_WITHOUT_MODELS();
    const Picture picture = render(import(GetParam().model));
    bool shown = false;
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            shown = shown || GetParam().shows(picture.at(x, y, 0), picture.at(x, y, 1), picture.at(x, y, 2));
        }
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(rendererMessages.empty());
}

bool green(float r, float g, float)
{
    return g > 2 * r + 0.02f;
}
bool yellow(float r, float g, float b)
{
    return r > 4 * b + 0.02f && g > 4 * b + 0.02f;
}

const EmbeddedTextureCase g_embeddedTextureCases[] = {
    {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", green},
    {"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", green},
    {"Collada/duck.zae", yellow},
};

INSTANTIATE_TEST_SUITE_P(AssimpTestModels, EmbeddedTextureRenderTest,
                         ::testing::ValuesIn(g_embeddedTextureCases),
                         [](const ::testing::TestParamInfo<EmbeddedTextureCase> &info)
                         { return std::to_string(info.index); });

TEST_F(RenderTest, MaterialsNamingMissingTexturesKeepTheirColor)
{
    SKIP_WITHOUT_MODELS();
    // The OBJ's material names a texture that the package does not ship.
    const HostScene scene = import("OBJ/box.obj");
    for (const SceneObject &object : scene.objects)
    {
        ASSERT_TRUE(object.material);
        // An imported material either has no texture or one that exists, so the renderer is not
        // given a missing file to complain about.
        EXPECT_TRUE(object.material->diffuseTexture.empty() ||
                    std::filesystem::is_regular_file(object.material->diffuseTexture));
    }
    render(scene);
    EXPECT_TRUE(rendererMessages.empty());
}

// The picture's file has no name until it is complete: a signal that stops the command while it writes
// leaves nothing in the folder. The picture is big enough for its write to be caught: the command holds a
// file of the folder open while it writes.
TEST(RenderSignals, AStopWhileThePictureIsWrittenLeavesNoFile)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signal));
        const ScratchDirectory directory("signal");
        const std::string folder = directory.path().string() + "/";
        CommandProcess command(
            {"--render", folder + "demo.png", "--resolution", "2000x2000", "--samples", "1"});
        const bool writing = command.waitFor(
            [&]
            {
                for (const std::string &file : openFilesOf(command.pid()))
                {
                    if (file.rfind(folder, 0) == 0)
                    {
                        return true;
                    }
                }
                return false;
            });
        ASSERT_TRUE(writing);
        kill(command.pid(), signal);
        const int status = command.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

/// Whether the dynamic loader's record (LD_DEBUG=files) shows a library whose name holds `name` loaded: its
/// initialisation called. A look for a library without loading it (RTLD_NOLOAD) is recorded too, but not
/// initialised.
bool loaded(const CommandRun &run, const std::string &name)
{
    std::istringstream lines(run.err);
    std::string line;
    while (std::getline(lines, line))
    {
        if (contains(line, "calling init: ") && contains(line, name))
        {
            return true;
        }
    }
    return false;
}

// The render core, the command's render library and what they link are loaded only for a render.
TEST(RenderLibraries, OnlyARenderLoadsTheRenderLibraries)
{
    const ScratchDirectory directory("libraries");
    const std::filesystem::path model = directory.write("good.obj", goodObj);
    const std::vector<std::string> renderLibraries = {
        "libai_render.so",
        "libtovlin-arnold-render.so",
#ifndef TOVLINARNOLD_SANITIZED
        // Loaded at the start of a sanitized command.
        "libembree3",
        "libtbb",
        "libOpenImageIO",
#endif
    };
    const CommandRun conversion =
        runCommand(quoted(model) + " -o " + quoted(directory.path() / "good.ass"), "LD_DEBUG=files");
    const CommandRun render =
        runCommand(quoted(model) + " --render " + quoted(directory.path() / "good.png"), "LD_DEBUG=files");
    EXPECT_EQ(conversion.exitCode, 0);
    EXPECT_EQ(render.exitCode, 0);
    for (const std::string &library : renderLibraries)
    {
        SCOPED_TRACE(library);
        EXPECT_FALSE(loaded(conversion, library));
        EXPECT_TRUE(loaded(render, library));
    }
}

/// A camera object of the given name.
SceneObject cameraObject(const std::string &name, bool active = false)
{
    SceneObject object{name, {new TovlinScene::Camera}, {}, {Imath::M44f()}};
    object.activeCamera = active;
    return object;
}

/// The box from `min` to `max` as a mesh of six quads.
SceneObject boxObject(const Imath::V3f &min, const Imath::V3f &max)
{
    std::vector<Imath::V3f> p;
    for (int corner = 0; corner < 8; ++corner)
    {
        p.emplace_back(corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z);
    }
    const std::vector<int> ids{0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    TovlinScene::MeshPrimitivePtr mesh = new TovlinScene::MeshPrimitive(
        new Tovlin::IntVectorData(std::vector<int>(6, 4)), new Tovlin::IntVectorData(ids), "linear",
        new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
    return SceneObject{"/box", {mesh}, {}, {Imath::M44f()}};
}

/// The bounds of the covered pixels (alpha above a half), as fractions of the picture's width and height.
Imath::V2f coveredExtent(const Picture &picture, bool &touchesEdge)
{
    int x0 = picture.width, x1 = -1, y0 = picture.height, y1 = -1;
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            if (picture.at(x, y, 3) > 0.5f)
            {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    }
    touchesEdge = x0 == 0 || y0 == 0 || x1 == picture.width - 1 || y1 == picture.height - 1;
    return Imath::V2f(float(x1 - x0 + 1) / float(picture.width), float(y1 - y0 + 1) / float(picture.height));
}

TEST(CameraChoiceTest, ACameraIsChosenByPathOrNameOrTheFilesActiveOne)
{
    HostScene scene;
    scene.objects = {boxObject(Imath::V3f(0), Imath::V3f(1)), cameraObject("/a/cam"), cameraObject("/b/eye"),
                     cameraObject("/c/cam")};
    HostScene withActive = scene;
    withActive.objects[3].activeCamera = true;
    const struct
    {
        const char *label;
        const HostScene &scene;
        std::string request;
        const char *chosen;
    } cases[] = {
        {"the default: the first camera", scene, "", "/a/cam"},
        {"the default: the file's active camera", withActive, "", "/c/cam"},
        {"by node path", scene, "/c/cam", "/c/cam"},
        {"by name", scene, "eye", "/b/eye"},
        {"by name, the first of two", scene, "cam", "/a/cam"},
        {"by name over the active camera", withActive, "eye", "/b/eye"},
        {"the framing camera", withActive, "frame", nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const SceneObject *chosen = chosenCamera(c.scene, c.request);
        EXPECT_EQ(chosen ? chosen->name : "the framing camera", c.chosen ? c.chosen : "the framing camera");
    }
    try
    {
        chosenCamera(scene, "/b");
        ADD_FAILURE() << "no exception";
    }
    catch (const std::invalid_argument &e)
    {
        EXPECT_EQ(std::string(e.what()), "--camera \"/b\": the scene has no camera of that name or path (its "
                                         "cameras: \"/a/cam\", \"/b/eye\", \"/c/cam\"; \"frame\" chooses the "
                                         "framing camera)");
    }
}

// The Blender file's scene looks through "Camera", which the scene graph gives after "Camera.001"; the mark
// survives the import in a process of its own, and the command names the camera it rendered through.
TEST(CameraChoiceTest, ABlenderFileRendersThroughItsSceneCamera)
{
    SKIP_WITHOUT_MODELS();
    const std::string model = modelPath("BLEND/TorusLightsCams_250_compressed.blend");
    const ScratchDirectory directory("scene-camera");
    const std::string picture = (directory.path() / "torus.exr").string();
    const struct
    {
        const char *label;
        std::string arguments;
        std::string through;
    } cases[] = {
        {"the scene camera", "", "\"/<BlenderRoot>/Camera\""},
        {"another by name", "--camera Camera.001", "\"/<BlenderRoot>/Camera.001\""},
        {"the framing camera", "--camera frame", "the framing camera"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const CommandRun run =
            runCommand("'" + model + "' --render '" + picture + "' --resolution 8x8 " + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(summary(run), picture + " rendered through " + c.through + " in "))
            << summary(run);
    }
}

// A scene file renders through its options: an ortho camera over [-2, 2]² at 40 × 40 pixels (0.1 each)
// sees the unit square [0, 1]² as the 10 × 10 pixels of columns 20-29 and rows 10-19, alpha summing to
// 100; --resolution 20x20 keeps the camera and halves the pixels' count along each side (25). The summary
// counts the file's two nodes (the options block sets the universe's options).
TEST(RenderSceneFile, ASceneFileRendersThroughItsOptions)
{
    const ScratchDirectory directory("render-scene-file");
    const std::filesystem::path scene = directory.write(
        "square.ass", "options\n{\n camera \"cam\"\n xres 40\n yres 40\n AA_samples 4\n}\n"
                      "ortho_camera\n{\n name cam\n matrix\n 1 0 0 0 0 1 0 0 0 0 1 0 0 0 10 1\n"
                      " screen_window_min -2 -2\n screen_window_max 2 2\n}\n"
                      "polymesh\n{\n name square\n vlist 4 1 VECTOR 0 0 0 1 0 0 1 1 0 0 1 0\n"
                      " nsides 1 1 UINT 4\n vidxs 4 1 UINT 0 1 2 3\n}\n");
    const std::string image = (directory.path() / "square.exr").string();
    const struct
    {
        const char *label;
        std::string resolution;
        int side;
        float covered;
        int insideX, insideY;
    } cases[] = {
        {"the file's resolution", "", 40, 100.0f, 25, 15},
        {"--resolution", " --resolution 20x20", 20, 25.0f, 12, 7},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const CommandRun run = runCommand(quoted(scene) + " --render '" + image + "'" + c.resolution);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(summary(run), "1 file, 0 objects, 2 nodes, 0 warnings, 0 errors, " + image +
                                               " rendered through \"cam\" in "))
            << summary(run);
        const Picture picture = readPicture(image);
        ASSERT_EQ(picture.width, c.side);
        ASSERT_EQ(picture.height, c.side);
        float alpha = 0.0f;
        for (int y = 0; y < c.side; ++y)
        {
            for (int x = 0; x < c.side; ++x)
            {
                alpha += picture.at(x, y, 3);
            }
        }
        EXPECT_NEAR(alpha, c.covered, 0.03f * c.covered);
        EXPECT_NEAR(picture.at(c.insideX, c.insideY, 3), 1.0f, 1e-3f);
        EXPECT_NEAR(picture.at(c.side - 1 - c.insideX, c.insideY, 3), 0.0f, 1e-3f);
        EXPECT_NEAR(picture.at(c.insideX, c.side - 1 - c.insideY, 3), 0.0f, 1e-3f);
    }
}

// The framing camera frames what is drawn: a hidden sphere at the origin, drawn only by an instance at
// x = 10, is seen around the middle of the picture (before, the hidden prototype was framed and the
// instance fell outside the picture).
TEST(RenderSceneFile, TheFramingCameraFramesInstancesAndNotHiddenPrototypes)
{
    const ScratchDirectory directory("render-scene-instance");
    const std::filesystem::path scene =
        directory.write("far.ass", "sphere\n{\n name ball\n radius 0.5\n visibility 0\n}\n"
                                   "ginstance\n{\n name far\n node ball\n matrix\n"
                                   " 1 0 0 0 0 1 0 0 0 0 1 0 10 0 0 1\n}\n");
    const std::string image = (directory.path() / "far.exr").string();
    const CommandRun run = runCommand(quoted(scene) + " --render '" + image + "' --resolution 41x41");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(summary(run), " rendered through the framing camera in ")) << summary(run);
    const Picture picture = readPicture(image);
    ASSERT_EQ(picture.width, 41);
    double alpha = 0.0, x = 0.0, y = 0.0;
    for (int row = 0; row < picture.height; ++row)
    {
        for (int column = 0; column < picture.width; ++column)
        {
            alpha += picture.at(column, row, 3);
            x += picture.at(column, row, 3) * column;
            y += picture.at(column, row, 3) * row;
        }
    }
    ASSERT_GT(alpha, 10.0);
    EXPECT_NEAR(x / alpha, 20.0, 1.0);
    EXPECT_NEAR(y / alpha, 20.0, 1.0);
    EXPECT_NEAR(picture.at(20, 20, 3), 1.0f, 1e-3f);
}

// A unit cube fills the framing camera's picture but its margin along the side that limits it.
TEST_F(RenderTest, TheFramingCameraFillsThePicture)
{
    HostScene scene;
    scene.objects = {boxObject(Imath::V3f(0), Imath::V3f(1))};
    bool touchesEdge = false;
    const Imath::V2f extent = coveredExtent(render(scene), touchesEdge);
    EXPECT_FALSE(touchesEdge);
    EXPECT_GE(std::max(extent.x, extent.y), 0.8f) << extent;
}

// A box four times as tall along z as it is wide stands upright in the picture when z is up.
TEST_F(RenderTest, TheFramingCameraKeepsTheWorldsUpAxisUp)
{
    HostScene scene;
    scene.objects = {boxObject(Imath::V3f(0), Imath::V3f(1, 1, 4))};
    settings.up = 'z';
    bool touchesEdge = false;
    const Picture picture = render(scene);
    const Imath::V2f extent = coveredExtent(picture, touchesEdge);
    EXPECT_FALSE(touchesEdge);
    EXPECT_GT(extent.y * float(picture.height), 2.0f * extent.x * float(picture.width)) << extent;
}

/// A node's transform: a rotation about y by `yDegrees`, then a translation by `t`.
aiMatrix4x4 nodeTransform(const aiVector3D &t, float yDegrees = 0)
{
    aiMatrix4x4 rotation, translation;
    aiMatrix4x4::RotationY(yDegrees * float(M_PI) / 180.0f, rotation);
    return aiMatrix4x4::Translation(t, translation) * rotation;
}

// A camera of an imported scene placed from its node and its own frame as each importer fills them: every
// camera stands at (3, 0, 5) and looks down -z at a unit box centred at (3, 0, 0), except one that looks
// along +x from (-2, 0, 0). The box then covers the picture's centre and not its corner; where the
// camera's position were counted twice, taken in the world's space or left out, or where it looked the
// other way, the centre ray would miss the box by at least 2.5 units.
TEST_F(RenderTest, AFileCameraLooksWhereItsNodeAndItsFramePutIt)
{
    const aiVector3D defaultLookAt = aiCamera().mLookAt;
    const struct
    {
        const char *label;
        CameraPlacement placement;
        aiMatrix4x4 node;
        aiVector3D position, lookAt;
    } cases[] = {
        {"own frame: a position beside the node's translation", CameraPlacement::OwnFrame,
         nodeTransform(aiVector3D(6, 0, 5)), aiVector3D(-3, 0, 0), aiVector3D(0, 0, -1)},
        {"own frame: a position and a look-at in a rotated node's space", CameraPlacement::OwnFrame,
         nodeTransform(aiVector3D(3, 0, 2), 90), aiVector3D(-3, 0, 0), aiVector3D(1, 0, 0)},
        {"own frame: looking along the node's +x", CameraPlacement::OwnFrame,
         nodeTransform(aiVector3D(-2, 0, 0)), aiVector3D(0), aiVector3D(1, 0, 0)},
        {"node origin: the position repeats the node's translation", CameraPlacement::NodeOrigin,
         nodeTransform(aiVector3D(3, 0, 5)), aiVector3D(3, 0, 5), aiVector3D(0, 0, -1)},
        {"node frame: down the node's -z, the look-at left at its default", CameraPlacement::NodeFrame,
         nodeTransform(aiVector3D(3, 0, 5)), aiVector3D(0), defaultLookAt},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        aiScene source;
        source.mRootNode = new aiNode("root");
        aiNode *eye = new aiNode("eye");
        eye->mTransformation = c.node;
        source.mRootNode->addChildren(1, &eye);
        source.mNumCameras = 1;
        source.mCameras = new aiCamera *[1] { new aiCamera };
        source.mCameras[0]->mName = "eye";
        source.mCameras[0]->mPosition = c.position;
        source.mCameras[0]->mLookAt = c.lookAt;
        HostScene scene = hostScene(source, "eye.file", c.placement);
        scene.objects.push_back(boxObject(Imath::V3f(2.5f, -0.5f, -0.5f), Imath::V3f(3.5f, 0.5f, 0.5f)));
        const Picture picture = render(scene);
        ASSERT_EQ(picture.channels, 4);
        EXPECT_GT(picture.at(picture.width / 2, picture.height / 2, 3), 0.5f);
        EXPECT_EQ(picture.at(0, 0, 3), 0.0f);
    }
}

} // namespace
