// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Textures of imported models: looked up beside the model, held in the file, and warned about when found
// nowhere.

#include "CommandRun.h"
#include "ToolFixtures.h"

#include "Material.h"
#include "TextureFiles.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>

#include <array>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

std::string base64(const std::string &bytes)
{
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t word = 0;
        for (size_t k = 0; k < 3; ++k)
        {
            word = word << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k)
        {
            result += k <= n ? alphabet[(word >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return result;
}

template<typename T>
void append(std::string &bytes, std::initializer_list<T> values)
{
    for (const T value : values)
    {
        bytes.append(reinterpret_cast<const char *>(&value), sizeof(value));
    }
}

/// The bytes of a PNG file of 2 x 2 pixels: red, green in the top row, blue, white in the bottom one.
std::string quadrantsPng(const ScratchDirectory &directory)
{
    const std::filesystem::path file = directory.path() / "quadrants.png";
    const unsigned char pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    OIIO::ImageBuf image(OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8),
                         const_cast<unsigned char *>(pixels));
    EXPECT_TRUE(image.write(file.string())) << image.geterror();
    return readFile(file);
}

/// A glTF file that holds everything as data URIs: the square from (-1, -1, 0) to (1, 1, 0), textured with
/// `png` from its top left corner, and a camera at (0, 0, 3) looking down -z whose square picture the
/// square fills exactly (a vertical field of view of 2 atan(1/3)). `textureInfo` is the material's
/// "baseColorTexture".
std::string texturedSquareGltf(const std::string &png, const std::string &textureInfo = R"({"index": 0})")
{
    std::string buffer;
    append<float>(buffer, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}); // 48 bytes of positions
    append<float>(buffer, {0, 1, 1, 1, 1, 0, 0, 0});                 // 32 bytes of uv
    append<uint16_t>(buffer, {0, 1, 2, 0, 2, 3});                    // 12 bytes of indices
    return R"({"asset": {"version": "2.0"},
  "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "square", "mesh": 0}, {"name": "eye", "camera": 0, "translation": [0, 0, 3]}],
  "cameras": [{"type": "perspective",
               "perspective": {"aspectRatio": 1.0, "yfov": 0.6435011, "znear": 0.1, "zfar": 100}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}],
  "extensionsUsed": ["KHR_texture_transform"],
  "materials": [{"pbrMetallicRoughness": {"baseColorTexture": )" +
           textureInfo + R"(, "metallicFactor": 0}}],
  "textures": [{"source": 0}],
  "images": [{"uri": "data:image/png;base64,)" +
           base64(png) + R"("}],
  "buffers": [{"byteLength": 92, "uri": "data:application/octet-stream;base64,)" +
           base64(buffer) + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                  {"buffer": 0, "byteOffset": 48, "byteLength": 32},
                  {"buffer": 0, "byteOffset": 80, "byteLength": 12}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                 "min": [-1, -1, 0], "max": [1, 1, 0]},
                {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
                {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}]})";
}

std::vector<float> readPicture(const std::filesystem::path &file, int &width, int &channels)
{
    std::vector<float> pixels;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in)
    {
        ADD_FAILURE() << "no picture " << file;
        return pixels;
    }
    width = in->spec().width;
    channels = in->spec().nchannels;
    pixels.resize(size_t(width) * in->spec().height * channels);
    in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data());
    return pixels;
}

} // namespace

TEST(TextureLookupTest, TexturesAreFoundAsNamedOrByFileNameBesideTheModelInAnyCase)
{
    const ScratchDirectory model("texture-lookup");
    model.write("wood.jpg", "");
    model.write("Stone.PNG", "");
    std::filesystem::create_directory(model.path() / "maps");
    model.write("maps/leaf.png", "");
    const std::string folder = model.path().string();
    const struct
    {
        const char *label;
        std::string name;
        std::string found;
        std::string tried;
    } cases[] = {
        {"relative, as named", "maps/leaf.png", folder + "/maps/leaf.png", ""},
        {"absolute, as named", folder + "/wood.jpg", folder + "/wood.jpg", ""},
        {"a Windows path from its drive's root, relative to the model", "\\maps\\leaf.png",
         folder + "/maps/leaf.png", ""},
        {"as named in another letter case", "maps/LEAF.png", folder + "/maps/leaf.png", ""},
        {"a Windows drive path, by its file name beside the model", "C:\\textures\\wood.jpg",
         folder + "/wood.jpg", ""},
        {"a folder the model does not have, by its file name", "textures/wood.jpg", folder + "/wood.jpg", ""},
        {"by its file name in another letter case", "textures/stone.png", folder + "/Stone.PNG", ""},
        {"a Windows drive path found nowhere", "D:\\art\\Missing.jpg", "",
         "looked for \"" + folder + "/Missing.jpg\", in any letter case"},
        {"a relative path found nowhere", "art/missing.jpg", "",
         "looked for \"" + folder + "/art/missing.jpg\" and \"" + folder +
             "/missing.jpg\", in any letter case"},
        {"a file name found nowhere", "missing.jpg", "",
         "looked for \"" + folder + "/missing.jpg\", in any letter case"},
        {"a folder, not a file", "maps", "", "looked for \"" + folder + "/maps\", in any letter case"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        const TextureSearch search = findTexture(c.name, model.path());
        EXPECT_EQ(search.found, c.found);
        EXPECT_EQ(search.tried, c.tried);
    }
}

TEST_F(HostTest, ATextureFoundNowhereIsWarnedAboutOnceNamingThePlacesTried)
{
    const ScratchDirectory model("texture-missing");
    // Two materials name the same missing texture; a third names one that exists in another case.
    model.write("model.mtl", "newmtl a\nmap_Kd art\\Missing.png\nnewmtl b\nmap_Kd art\\Missing.png\n"
                             "newmtl c\nmap_Kd TILES.PNG\n");
    model.write("tiles.png", "");
    const std::filesystem::path obj =
        model.write("model.obj", "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\no a\nusemtl a\nf 1 2 3\n"
                                 "o b\nusemtl b\nf 1 2 3\no c\nusemtl c\nf 1 2 3\n");
    const HostScene scene = importFile(obj.string());
    const std::string folder = model.path().string();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].context, "HostScene");
    EXPECT_EQ(messages()[0].message, "Cannot find the texture \"art\\Missing.png\" of \"" + obj.string() +
                                         "\": looked for \"" + folder + "/art/Missing.png\" and \"" + folder +
                                         "/Missing.png\", in any letter case");
    ASSERT_EQ(scene.objects.size(), 3u);
    EXPECT_EQ(scene.objects[2].material->diffuseTexture, folder + "/tiles.png");
}

TEST(EmbeddedTextureFilesTest, RawPixelsAreWrittenAsTheyAre)
{
    EmbeddedTexture texture;
    texture.name = "*0";
    texture.width = 2;
    texture.height = 1;
    texture.bytes = {255, 0, 0, 255, 0, 0, 255, 128};
    std::string file;
    {
        EmbeddedTextureFiles files;
        file = files.file(texture, "/square");
        EXPECT_EQ(files.file(texture, "/square"), file);
        OIIO::ImageBuf image(file);
        ASSERT_TRUE(image.read(0, 0, true, OIIO::TypeDesc::UINT8)) << image.geterror();
        ASSERT_EQ(image.spec().width, 2);
        ASSERT_EQ(image.spec().nchannels, 4);
        unsigned char pixels[8];
        image.get_pixels(image.roi(), OIIO::TypeDesc::UINT8, pixels);
        EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 8), texture.bytes);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).parent_path()));
}

TEST(EmbeddedTextureFilesTest, BytesThatAreNoImageAreWarnedAbout)
{
    Tovlin::CapturingMessageHandlerPtr handler = new Tovlin::CapturingMessageHandler;
    const Tovlin::MessageHandler::Scope scope(handler.get());
    EmbeddedTexture texture;
    texture.name = "*3";
    texture.format = "png";
    texture.bytes = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EmbeddedTextureFiles files;
    EXPECT_EQ(files.file(texture, "/square"), "");
    ASSERT_EQ(handler->messages.size(), 1u);
    EXPECT_EQ(handler->messages[0].context, "Render");
    EXPECT_EQ(
        handler->messages[0].message.rfind("Cannot read the embedded texture \"*3\" of \"/square\": ", 0), 0u)
        << handler->messages[0].message;
}

/// Renders `gltf` through its camera, 64 pixels square, and checks the colour at the middle of each quarter:
/// top left, top right, bottom left, bottom right.
void expectQuarters(const ScratchDirectory &model, const std::filesystem::path &gltf,
                    const std::array<Imath::V3f, 4> &colours)
{
    const std::filesystem::path picture = model.path() / "square.exr";
    const CommandRun run = runCommand(quoted(gltf) + " --render " + quoted(picture) + " --resolution 64x64");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(messages(run), "");
    int width = 0, channels = 0;
    const std::vector<float> pixels = readPicture(picture, width, channels);
    ASSERT_EQ(width, 64);
    const int places[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    // The look's light is not quite white: colours are compared by their proportions.
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        SCOPED_TRACE(quarter);
        const float *p = &pixels[(size_t(places[quarter][1]) * width + places[quarter][0]) * channels];
        const float brightest = std::max({p[0], p[1], p[2]});
        ASSERT_GT(brightest, 0.2f) << p[0] << " " << p[1] << " " << p[2];
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(p[k] / brightest, colours[quarter][k], 0.1f)
                << "channel " << k << ": " << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

// The square fills the picture through the file's camera; each quarter shows the colour of the texel of
// the texture's corner it maps to: red, green, blue, white.
TEST(EmbeddedTextureTest, ADataUriTextureColoursTheSquareAsItsPixels)
{
    const ScratchDirectory model("embedded-texture");
    expectQuarters(model, model.write("square.gltf", texturedSquareGltf(quadrantsPng(model))),
                   {Imath::V3f(1, 0, 0), Imath::V3f(0, 1, 0), Imath::V3f(0, 0, 1), Imath::V3f(1, 1, 1)});
}

// glTF's texture transform with a u scale of 0 and an offset of 0.75 maps the whole width of the square
// to the middle of the texture's right column: green above, white below.
TEST(EmbeddedTextureTest, TheTextureTransformIsApplied)
{
    const ScratchDirectory model("texture-transform");
    const std::string info =
        R"({"index": 0, "extensions": {"KHR_texture_transform": {"offset": [0.75, 0], "scale": [0, 1]}}})";
    expectQuarters(model, model.write("square.gltf", texturedSquareGltf(quadrantsPng(model), info)),
                   {Imath::V3f(0, 1, 0), Imath::V3f(0, 1, 0), Imath::V3f(1, 1, 1), Imath::V3f(1, 1, 1)});
}
