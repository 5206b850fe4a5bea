// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Rendering converted host scenes as the command does: the camera, the shaders from materials, textures
// and vertex colours, and the driver chosen by the file name.

#include "CommandProcess.h"
#include "CommandRun.h"
#include "ToolFixtures.h"

#include "Convert.h"
#include "DemoScene.h"
#include "Render.h"

#include <OpenImageIO/imageio.h>

#include <unistd.h>

#include <sstream>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

struct Picture
{
    int width = 0, height = 0, channels = 0;
    std::vector<float> pixels;

    float at(int x, int y, int c) const { return pixels[(size_t(y) * width + x) * channels + c]; }
};

class RenderTest : public HostTest
{
protected:
    void SetUp() override { AiMsgSetConsoleFlags(AI_LOG_NONE); }
    void TearDown() override
    {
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
        const RenderResult result = renderScene(scene, RenderSettings{file, 80, 60, true, 2}, reporter);
        EXPECT_EQ(result.code, AI_SUCCESS);
        EXPECT_GT(result.rays, 80u * 60u * 4u - 1u);
        Picture picture;
        auto in = OIIO::ImageInput::open(file);
        if (!in)
        {
            ADD_FAILURE() << "no picture";
            return picture;
        }
        picture.width = in->spec().width;
        picture.height = in->spec().height;
        picture.channels = in->spec().nchannels;
        picture.pixels.resize(size_t(picture.width) * picture.height * picture.channels);
        in->read_image(0, 0, 0, picture.channels, OIIO::TypeDesc::FLOAT, picture.pixels.data());
        return picture;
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
};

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
    EXPECT_GT(covered, 0.05 * picture.width * picture.height);
    EXPECT_NE(AiNodeLookUpByName(nullptr, AtString("/tovlinArnold/viewerCamera")), nullptr);
}

TEST_F(RenderTest, DiffuseTexturesThatExistFeedTheBaseColor)
{
    SKIP_WITHOUT_MODELS();
    const HostScene scene = import("glTF2/BoxTextured-glTF/BoxTextured.gltf");
    ASSERT_EQ(scene.objects.size(), 1u);
    ASSERT_TRUE(scene.objects[0].material);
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
    const char *renderLibraries[] = {"libai_render.so", "libtovlin-arnold-render.so", "libembree3",
                                     "libOpenImageIO", "libtbb"};
    const CommandRun conversion =
        runCommand(quoted(model) + " -o " + quoted(directory.path() / "good.ass"), "LD_DEBUG=files");
    const CommandRun render =
        runCommand(quoted(model) + " --render " + quoted(directory.path() / "good.png"), "LD_DEBUG=files");
    EXPECT_EQ(conversion.exitCode, 0);
    EXPECT_EQ(render.exitCode, 0);
    for (const char *library : renderLibraries)
    {
        SCOPED_TRACE(library);
        EXPECT_FALSE(loaded(conversion, library));
        EXPECT_TRUE(loaded(render, library));
    }
}

} // namespace
