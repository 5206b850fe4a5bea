// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The scene text -o writes holds what the command renders with: rendering it gives the command's picture,
// and the embedded textures it names are kept beside it.

#include "CommandRun.h"
#include "Pictures.h"
#include "ToolFixtures.h"

#include <OpenImageIO/imagebuf.h>

using namespace TovlinArnoldToolTest;

namespace
{

/// A quad over [-1, 1]² at z = 0, its uv over [0, 1]², with the material "tiles" of the texture
/// "quadrants.png": 2 × 2 pixels, red and green above, blue and white below.
void writeTexturedQuad(const ScratchDirectory &folder)
{
    const unsigned char pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    OIIO::ImageBuf image(OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8),
                         const_cast<unsigned char *>(pixels));
    ASSERT_TRUE(image.write((folder.path() / "quadrants.png").string())) << image.geterror();
    folder.write("quad.mtl", "newmtl tiles\nKd 1 1 1\nmap_Kd quadrants.png\n");
    folder.write("quad.obj", "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tiles\nf 1/1 2/2 3/3 4/4\n");
}

/// Whether the pictures hold the same values, pixel for pixel; the first difference traced.
::testing::AssertionResult samePixels(const Picture &a, const Picture &b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
    {
        return ::testing::AssertionFailure() << a.width << "x" << a.height << "x" << a.channels << " against "
                                             << b.width << "x" << b.height << "x" << b.channels;
    }
    for (size_t i = 0; i < a.pixels.size(); ++i)
    {
        if (a.pixels[i] != b.pixels[i])
        {
            return ::testing::AssertionFailure()
                   << "value " << i << ": " << a.pixels[i] << " against " << b.pixels[i];
        }
    }
    return ::testing::AssertionSuccess();
}

/// The sum of a picture's values: a picture that shows something is not black.
double total(const Picture &picture)
{
    double sum = 0.0;
    for (const float value : picture.pixels)
    {
        sum += value;
    }
    return sum;
}

} // namespace

// Each input renders to the same picture directly and through the scene text written, which is rendered
// from another folder: the demo (its camera, motion blur, depth of field and vertex colours), the demo
// through the framing camera at a size and samples of the command line (written with its render), the demo
// through the camera that --camera names when its written file is rendered, a model with a texture file
// beside it, and a model that holds its texture, written alone and with its render.
TEST(WrittenSceneTest, RenderingTheWrittenSceneGivesTheCommandsPicture)
{
    const ScratchDirectory folder("written-scene");
    writeTexturedQuad(folder);
    std::filesystem::create_directory(folder.path() / "elsewhere");
    const std::string quad = quoted(folder.path() / "quad.obj");
    struct Case
    {
        const char *label;
        std::string input;
        std::string settings;
        bool writtenWithTheRender;
        /// The settings the written file is rendered with.
        std::string again;
        bool needsModels;
    };
    const std::string glb =
        quoted(std::filesystem::path(modelPath("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb")));
    const std::string otherCamera = " --camera /demo/animatedCamera --resolution 64x48";
    const Case cases[] = {
        {"the demo", "", "", false, "", false},
        {"the demo, framed, at a size and samples", "", " --camera frame --resolution 60x50 --samples 2",
         true, "", false},
        {"the demo through the camera that --camera names in the written file", "", otherCamera, false,
         otherCamera, false},
        {"a model with a texture file", quad, "", false, "", false},
        {"a model that holds its texture", glb, "", false, "", true},
        {"a model that holds its texture, written with its render", glb, " --resolution 120x90", true, "",
         true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        if (c.needsModels && !haveModels())
        {
            continue;
        }
        const std::filesystem::path direct = folder.path() / "direct.exr";
        const std::filesystem::path scene = folder.path() / "written.ass";
        const std::filesystem::path again = folder.path() / "again.exr";
        const std::string render = c.input + " --render " + quoted(direct) + c.settings;
        if (c.writtenWithTheRender)
        {
            const CommandRun both = runCommand(render + " -o " + quoted(scene));
            ASSERT_EQ(both.exitCode, 0) << both.err;
        }
        else
        {
            const CommandRun first = runCommand(render);
            const CommandRun written = runCommand(c.input + " -o " + quoted(scene));
            ASSERT_EQ(first.exitCode, 0) << first.err;
            ASSERT_EQ(written.exitCode, 0) << written.err;
        }
        const CommandRun rendered = runCommand("../written.ass --render ../again.exr" + c.again,
                                               "cd " + quoted(folder.path() / "elsewhere") + " &&");
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        EXPECT_EQ(messages(rendered), "");
        const Picture picture = readPicture(direct);
        EXPECT_GT(total(picture), 0.01 * picture.pixels.size());
        EXPECT_TRUE(samePixels(readPicture(again), picture));
    }
}

/// The file name the scene text gives its first "image" node.
std::string imageFile(const std::string &text)
{
    const std::string key = "\n filename \"";
    const size_t start = text.find(key);
    return start == std::string::npos
               ? ""
               : text.substr(start + key.size(), text.find('"', start + key.size()) - start - key.size());
}

// A model's embedded texture is written beside the scene file under the scene file's name, and named by its
// absolute path; a later write replaces it, and a link in its place is left as it is, with a warning.
TEST(WrittenSceneTest, EmbeddedTexturesAreKeptBesideTheSceneFile)
{
    SKIP_WITHOUT_MODELS();
    const ScratchDirectory folder("written-textures");
    const std::string model =
        quoted(std::filesystem::path(modelPath("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb")));
    const std::filesystem::path texture = folder.path() / "box.texture0.tif";

    const CommandRun first = runCommand(model + " -o box.ass", "cd " + quoted(folder.path()) + " &&");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(messages(first), "");
    EXPECT_EQ(imageFile(readFile(folder.path() / "box.ass")), texture.string());
    EXPECT_GT(readPicture(texture).width, 0);

    writeFile(texture, "an earlier write");
    const CommandRun again = runCommand(model + " -o " + quoted(folder.path() / "box.ass"));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_GT(readPicture(texture).width, 0);

    std::filesystem::remove(texture);
    const std::filesystem::path precious = folder.write("precious.txt", "keep me");
    std::filesystem::create_symlink(precious, texture);
    const CommandRun linked = runCommand(model + " -o " + quoted(folder.path() / "box.ass"));
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(
        contains(messages(linked), "WARNING : Render : Cannot write the embedded texture ") &&
        contains(messages(linked), ": \"" + texture.string() +
                                       "\" is there and is not a regular file, which is left as it is\n"))
        << messages(linked);
    EXPECT_TRUE(std::filesystem::is_symlink(texture));
    EXPECT_EQ(readFile(precious), "keep me");
    EXPECT_EQ(imageFile(readFile(folder.path() / "box.ass")), "");
}

// Standard output holds no textures: the text names temporary files, gone once the command ends, and says so.
TEST(WrittenSceneTest, SceneTextOnStandardOutputWarnsThatItsEmbeddedTexturesAreTemporary)
{
    SKIP_WITHOUT_MODELS();
    const CommandRun run =
        runCommand(quoted(std::filesystem::path(modelPath("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"))));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(
        messages(run),
        "WARNING : tovlin-arnold : The scene text written to standard output names its embedded "
        "textures by temporary files, removed when the command ends: write it to a file (-o FILE.ass) to "
        "keep them beside it\n");
    const std::string file = imageFile(run.out);
    EXPECT_FALSE(file.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(WrittenSceneTest, ACameraThatALoadedFileLacksIsAnErrorNamingItsCameras)
{
    const ScratchDirectory folder("written-cameras");
    const CommandRun written = runCommand("-o " + quoted(folder.path() / "demo.ass"));
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const CommandRun run = runCommand(quoted(folder.path() / "demo.ass") + " --render " +
                                      quoted(folder.path() / "demo.png") + " --camera nope");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(messages(run),
              "ERROR : tovlin-arnold : --camera \"nope\": the scene has no camera of that name or "
              "path (its cameras: \"/demo/animatedCamera\", \"/demo/camera\"; \"frame\" chooses "
              "the framing camera)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "demo.png"));
}
