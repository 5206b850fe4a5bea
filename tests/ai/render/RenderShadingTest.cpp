// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Shading: the utility shader's colour and shade modes, standard_surface, user_data_rgb, image textures
// through uvs and their indices, links, and transparency.

#include "RenderTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace
{

using RenderShading = RenderTest;

/// The pixel of an orthographic view 2 units across (100 pixels) that sees (x, y).
struct Pixel
{
    int x, y;
};
Pixel pixelOf(float x, float y)
{
    return {int((x + 1.0f) * 50.0f), int((1.0f - y) * 50.0f)};
}

float valueAt(const Picture &picture, float x, float y, int c = 0)
{
    const Pixel p = pixelOf(x, y);
    return picture.at(p.x, p.y, c);
}

void expectColor(const Picture &picture, float x, float y, const AtRGB &expected, float tolerance = 2e-3f)
{
    EXPECT_NEAR(valueAt(picture, x, y, 0), expected.r, tolerance) << "at " << x << ", " << y;
    EXPECT_NEAR(valueAt(picture, x, y, 1), expected.g, tolerance) << "at " << x << ", " << y;
    EXPECT_NEAR(valueAt(picture, x, y, 2), expected.b, tolerance) << "at " << x << ", " << y;
}

AtNode *utility(const char *colorMode, const char *shadeMode)
{
    AtNode *shader = AiNode(nullptr, AtString("utility"));
    AiNodeSetStr(shader, AtString("color_mode"), AtString(colorMode));
    AiNodeSetStr(shader, AtString("shade_mode"), AtString(shadeMode));
    return shader;
}

/// uvs (0, 0) to (1, 1) over the quad's corners, given in a scrambled order with indices that undo it.
void setIndexedUvs(AtNode *mesh)
{
    const AtVector2 uvs[] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
    AiNodeSetArray(mesh, AtString("uvlist"), AiArrayConvert(4, 1, AI_TYPE_VECTOR2, uvs));
    AiNodeSetArray(mesh, AtString("uvidxs"), uintArray({1, 3, 0, 2}));
}

// A unit sphere seen down -z, sampled at the pixel centre (0.61, -0.01): its normal and position there are
// (x, y, sqrt(1 - x² - y²)). The quad behind it at z = -2 spans [-1, 1] with uvs from its corners, so at the
// pixel centre (-0.89, 0.89) its uv is (0.055, 0.945).
TEST_F(RenderShading, UtilityColorModesShowNormalsUvsAndPositions)
{
    orthoCamera(1.0f);
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("sphere"));
    AiNodeSetFlt(sphere, AtString("radius"), 1.0f);
    AtNode *back = quad(-1.0f, -1.0f, 1.0f, 1.0f, "back");
    setMatrix(back, translation(0, 0, -2));
    setIndexedUvs(back);
    AiNodeSetInt(options, AtString("AA_samples"), 1);
    const float x = 0.61f, y = -0.01f, z = std::sqrt(1.0f - x * x - y * y);
    struct Case
    {
        const char *mode;
        AtRGB onSphere, onQuad;
    };
    const Case cases[] = {
        {"n", {x, y, z}, {0, 0, 1}},
        {"ng", {x, y, z}, {0, 0, 1}},
        {"p", {x, y, z}, {-0.89f, 0.89f, -2.0f}},
        {"uv",
         {0.5f + std::atan2(x, z) / float(2 * M_PI), std::acos(-y) / float(M_PI), 0},
         {0.055f, 0.945f, 0}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.mode);
        AtNode *shader = utility(c.mode, "flat");
        setShader(sphere, shader);
        setShader(back, shader);
        const Picture picture = render();
        expectColor(picture, 0.6f, 0.0f, c.onSphere, 0.02f);
        expectColor(picture, -0.9f, 0.9f, c.onQuad, 0.02f);
    }
}

TEST_F(RenderShading, UtilityShadeModesScaleTheColor)
{
    orthoCamera(1.0f);
    AiNodeSetInt(options, AtString("AA_samples"), 1);
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("sphere"));
    AiNodeSetFlt(sphere, AtString("radius"), 1.0f);
    const float x = 0.61f, y = -0.01f, facing = std::sqrt(1.0f - x * x - y * y);
    struct Case
    {
        const char *mode;
        float factor;
    };
    // No light but the camera's, no occluder: n·eye and n·light are the normal's z.
    const Case cases[] = {{"ndoteye", facing}, {"lambert", facing}, {"flat", 1.0f}, {"ambocc", 1.0f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.mode);
        AtNode *shader = utility("color", c.mode);
        AiNodeSetRGB(shader, AtString("color"), 0.5f, 1.0f, 0.25f);
        setShader(sphere, shader);
        expectColor(render(), 0.6f, 0.0f, {0.5f * c.factor, 1.0f * c.factor, 0.25f * c.factor}, 0.02f);
    }
}

TEST_F(RenderShading, AmbientOcclusionDarkensWhatIsCovered)
{
    orthoCamera(1.0f);
    AtNode *ground = quad(-1.0f, -1.0f, 1.0f, 1.0f, "ground");
    AtNode *ao = utility("color", "ambocc");
    AiNodeSetFlt(ao, AtString("ao_distance"), 10.0f);
    setShader(ground, ao);
    // A wall standing on the ground's left edge darkens the ground next to it; the right edge is open.
    AtNode *wall = AiNode(nullptr, AtString("polymesh"), AtString("wall"));
    AiNodeSetArray(wall, AtString("vlist"), vectorArray({{-1, -1, 0}, {-1, 1, 0}, {-1, 1, 2}, {-1, -1, 2}}));
    AiNodeSetArray(wall, AtString("nsides"), uintArray({4}));
    AiNodeSetArray(wall, AtString("vidxs"), uintArray({0, 1, 2, 3}));
    const Picture picture = render();
    EXPECT_GT(valueAt(picture, 0.95f, 0.0f), 0.85f);
    EXPECT_LT(valueAt(picture, -0.95f, 0.0f), 0.65f);
}

TEST_F(RenderShading, StandardSurfaceAndTheDefaultLook)
{
    orthoCamera(1.0f);
    AtNode *left = quad(-1.0f, -1.0f, 0.0f, 1.0f, "left");
    quad(0.0f, -1.0f, 1.0f, 1.0f, "right");
    AtNode *surface = AiNode(nullptr, AtString("standard_surface"));
    AiNodeSetFlt(surface, AtString("base"), 1.0f);
    AiNodeSetRGB(surface, AtString("base_color"), 0.5f, 0.2f, 0.1f);
    setShader(left, surface);
    const Picture picture = render();
    // Facing the camera's light, nothing around: the base colour.
    expectColor(picture, -0.5f, 0.0f, {0.5f, 0.2f, 0.1f});
    // No shader: grey, scaled by n·eye.
    expectColor(picture, 0.5f, 0.0f, {0.5f, 0.5f, 0.5f});
}

/// Writes a 2 by 2 float texture: red top left, green top right, blue bottom left, white bottom right.
void writeChecker(const std::string &path)
{
    const float pixels[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(path, OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::FLOAT)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels));
    out->close();
}

TEST_F(RenderShading, ImageTexturesFollowIndexedUvs)
{
    orthoCamera(1.0f);
    writeChecker(path("checker.exr"));
    AtNode *mesh = quad(-1.0f, -1.0f, 1.0f, 1.0f);
    setIndexedUvs(mesh);
    // A second set, mirrored in u, as the library writes extra uv sets.
    AiNodeDeclare(mesh, AtString("mirrored"), "indexed POINT2");
    const AtVector2 mirrored[] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    AiNodeSetArray(mesh, AtString("mirrored"), AiArrayConvert(4, 1, AI_TYPE_VECTOR2, mirrored));
    AiNodeSetArray(mesh, AtString("mirroredidxs"), uintArray({0, 1, 2, 3}));

    AtNode *image = AiNode(nullptr, AtString("image"), AtString("checker"));
    AiNodeSetStr(image, AtString("filename"), AtString(path("checker.exr").c_str()));
    AiNodeSetStr(image, AtString("filter"), AtString("closest"));
    AtNode *shader = flat(0, 0, 0);
    ASSERT_TRUE(AiNodeLink(image, "color", shader));
    setShader(mesh, shader);

    Picture picture = render();
    expectColor(picture, -0.5f, 0.5f, {1, 0, 0});
    expectColor(picture, 0.5f, 0.5f, {0, 1, 0});
    expectColor(picture, -0.5f, -0.5f, {0, 0, 1});
    expectColor(picture, 0.5f, -0.5f, {1, 1, 1});

    AiNodeSetStr(image, AtString("uvset"), AtString("mirrored"));
    picture = render();
    expectColor(picture, -0.5f, 0.5f, {0, 1, 0});
    expectColor(picture, 0.5f, -0.5f, {0, 0, 1});
}

TEST_F(RenderShading, AMissingTextureIsAnErrorAndShowsTheMissingColor)
{
    orthoCamera(1.0f);
    AtNode *image = AiNode(nullptr, AtString("image"), AtString("missing"));
    AiNodeSetStr(image, AtString("filename"), AtString(path("nothing.png").c_str()));
    AiNodeSetRGBA(image, AtString("missing_texture_color"), 1, 0, 1, 1);
    AtNode *shader = flat(0, 0, 0);
    AiNodeLink(image, "color", shader);
    setShader(quad(-1, -1, 1, 1), shader);
    expectColor(render(), 0.0f, 0.0f, {1, 0, 1});
    EXPECT_TRUE(oneErrorContaining(log, "image \"missing\": cannot read the texture \"" +
                                            path("nothing.png") + "\""));
}

// A texture that is a device or a pipe would be read forever or block: it is not read.
TEST_F(RenderShading, ATextureThatIsNotARegularFileIsAWarningAndShowsTheMissingColor)
{
    orthoCamera(1.0f);
    const std::string fifo = path("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    AtNode *image = AiNode(nullptr, AtString("image"), AtString("device"));
    AiNodeSetRGBA(image, AtString("missing_texture_color"), 1, 0, 1, 1);
    AtNode *shader = flat(0, 0, 0);
    AiNodeLink(image, "color", shader);
    setShader(quad(-1, -1, 1, 1), shader);
    for (const std::string &file : {std::string("/dev/zero"), fifo, folder.string()})
    {
        SCOPED_TRACE(file);
        log.clear();
        AiNodeSetStr(image, AtString("filename"), AtString(file.c_str()));
        expectColor(render(), 0.0f, 0.0f, {1, 0, 1});
        EXPECT_EQ(log.warnings(),
                  std::vector<std::string>{"[render] image \"device\": the texture \"" + file +
                                           "\" is not a regular file; it is not read"});
        EXPECT_TRUE(log.errors().empty());
    }
}

TEST_F(RenderShading, UserDataFollowsItsCategory)
{
    orthoCamera(1.0f);
    // Two triangles: the lower right one (0, 1, 2) and the upper left one (0, 2, 3).
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("mesh"));
    AiNodeSetArray(mesh, AtString("vlist"), vectorArray({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}));
    AiNodeSetArray(mesh, AtString("nsides"), uintArray({3, 3}));
    AiNodeSetArray(mesh, AtString("vidxs"), uintArray({0, 1, 2, 0, 2, 3}));
    AtNode *user = AiNode(nullptr, AtString("user_data_rgb"));
    AiNodeSetRGB(user, AtString("default"), 0.1f, 0.2f, 0.3f);
    AtNode *shader = flat(0, 0, 0);
    AiNodeLink(user, "color", shader);
    setShader(mesh, shader);

    // Missing: the default.
    AiNodeSetStr(user, AtString("attribute"), AtString("Cs"));
    expectColor(render(), 0.0f, 0.0f, {0.1f, 0.2f, 0.3f});

    AiNodeDeclare(mesh, AtString("constant"), "constant RGB");
    AiNodeSetRGB(mesh, AtString("constant"), 0.4f, 0.5f, 0.6f);
    AiNodeSetStr(user, AtString("attribute"), AtString("constant"));
    expectColor(render(), 0.0f, 0.0f, {0.4f, 0.5f, 0.6f});

    const AtRGB faces[] = {{1, 0, 0}, {0, 1, 0}};
    AiNodeDeclare(mesh, AtString("uniform"), "uniform RGB");
    AiNodeSetArray(mesh, AtString("uniform"), AiArrayConvert(2, 1, AI_TYPE_RGB, faces));
    AiNodeSetStr(user, AtString("attribute"), AtString("uniform"));
    Picture picture = render();
    expectColor(picture, 0.5f, -0.5f, {1, 0, 0});
    expectColor(picture, -0.5f, 0.5f, {0, 1, 0});

    // Per vertex: red at the left corners, blue at the right ones; at the pixel centre x = -0.01, 0.495 of
    // the way across.
    const AtRGB vertices[] = {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    AiNodeDeclare(mesh, AtString("varying"), "varying RGB");
    AiNodeSetArray(mesh, AtString("varying"), AiArrayConvert(4, 1, AI_TYPE_RGB, vertices));
    AiNodeSetStr(user, AtString("attribute"), AtString("varying"));
    expectColor(render(), -0.01f, 0.5f, {0.505f, 0, 0.495f}, 0.01f);

    // Per face-corner through indices: the second face's corners all take value 1.
    const AtRGB values[] = {{1, 1, 0}, {0, 1, 1}};
    AiNodeDeclare(mesh, AtString("indexed"), "indexed RGB");
    AiNodeSetArray(mesh, AtString("indexed"), AiArrayConvert(2, 1, AI_TYPE_RGB, values));
    AiNodeSetArray(mesh, AtString("indexedidxs"), uintArray({0, 0, 0, 1, 1, 1}));
    AiNodeSetStr(user, AtString("attribute"), AtString("indexed"));
    picture = render();
    expectColor(picture, 0.5f, -0.5f, {1, 1, 0});
    expectColor(picture, -0.5f, 0.5f, {0, 1, 1});
}

// A regular polygon of n sides, subdivided, with a colour per vertex: red at the first, green at the
// second, blue at the others. Its centre blends every corner alike: (1/n, 1/n, (n - 2)/n).
TEST_F(RenderShading, SubdivisionFacesBlendTheDataOfEveryCorner)
{
    orthoCamera(1.0f);
    AiNodeSetInt(options, AtString("AA_samples"), 1);
    AtNode *user = AiNode(nullptr, AtString("user_data_rgb"));
    AiNodeSetStr(user, AtString("attribute"), AtString("Cs"));
    AtNode *shader = flat(0, 0, 0);
    AiNodeLink(user, "color", shader);
    for (const unsigned sides : {3u, 4u, 5u, 6u})
    {
        SCOPED_TRACE(std::to_string(sides) + " sides");
        AtNode *mesh =
            AiNode(nullptr, AtString("polymesh"), AtString(("polygon" + std::to_string(sides)).c_str()));
        std::vector<AtVector> points;
        std::vector<AtRGB> colors;
        std::vector<unsigned> indices;
        for (unsigned i = 0; i < sides; ++i)
        {
            const float angle = float(2 * M_PI) * float(i) / float(sides);
            points.emplace_back(0.9f * std::cos(angle), 0.9f * std::sin(angle), 0.0f);
            colors.push_back(i == 0 ? AtRGB(1, 0, 0) : i == 1 ? AtRGB(0, 1, 0) : AtRGB(0, 0, 1));
            indices.push_back(i);
        }
        AiNodeSetArray(mesh, AtString("vlist"), vectorArray(points));
        AiNodeSetArray(mesh, AtString("nsides"), AiArrayConvert(1, 1, AI_TYPE_UINT, &sides));
        AiNodeSetArray(mesh, AtString("vidxs"), AiArrayConvert(sides, 1, AI_TYPE_UINT, indices.data()));
        AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("catclark"));
        AiNodeSetByte(mesh, AtString("subdiv_iterations"), 4);
        AiNodeDeclare(mesh, AtString("Cs"), "varying RGB");
        AiNodeSetArray(mesh, AtString("Cs"), AiArrayConvert(sides, 1, AI_TYPE_RGB, colors.data()));
        setShader(mesh, shader);
        const float corner = 1.0f / float(sides);
        expectColor(render(), 0.0f, 0.0f, {corner, corner, 1.0f - 2.0f * corner}, 0.03f);
        AiNodeSetByte(mesh, AtString("visibility"), 0);
    }
}

// NaN uvs, normals and colours reach no pixel: texture lookups fall back to the missing colour, shading
// normals to the geometric one, colours that are not finite to black.
TEST_F(RenderShading, DataThatIsNotFiniteLeavesThePictureFinite)
{
    orthoCamera(1.0f);
    writeChecker(path("checker.exr"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AtNode *textured = quad(-1, -1, 0, 1, "textured");
    const AtVector2 uvs[] = {{nan, 0}, {1, nan}, {1, 1}, {0, 1}};
    AiNodeSetArray(textured, AtString("uvlist"), AiArrayConvert(4, 1, AI_TYPE_VECTOR2, uvs));
    AiNodeSetArray(textured, AtString("nlist"),
                   vectorArray({{nan, 0, 1}, {0, nan, 1}, {0, 0, 1}, {0, 0, 1}}));
    AtNode *image = AiNode(nullptr, AtString("image"));
    AiNodeSetStr(image, AtString("filename"), AtString(path("checker.exr").c_str()));
    AtNode *surface = AiNode(nullptr, AtString("standard_surface"));
    AiNodeLink(image, "base_color", surface);
    setShader(textured, surface);

    AtNode *coloured = quad(0, -1, 1, 1, "coloured");
    AiNodeDeclare(coloured, AtString("Cs"), "varying RGB");
    const AtRGB colours[] = {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    AiNodeSetArray(coloured, AtString("Cs"), AiArrayConvert(4, 1, AI_TYPE_RGB, colours));
    AtNode *user = AiNode(nullptr, AtString("user_data_rgb"));
    AiNodeSetStr(user, AtString("attribute"), AtString("Cs"));
    AtNode *shader = flat(0, 0, 0);
    AiNodeLink(user, "color", shader);
    setShader(coloured, shader);

    const Picture picture = render();
    EXPECT_TRUE(
        std::all_of(picture.pixels.begin(), picture.pixels.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_NEAR(picture.sum(3), 100.0 * 100.0, 1e-3);
}

// A shader of a type this preview does not have (the test plug-in's) renders with the default look, grey
// 0.5 facing the camera, after one warning naming it; the picture is still written.
TEST_F(RenderShading, AShaderOfATypeThePreviewLacksShowsTheDefaultLook)
{
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    orthoCamera(1.0f);
    setShader(quad(-1, -1, 1, 1), AiNode(nullptr, AtString("test_all_types"), AtString("custom")));
    expectColor(render(), 0.0f, 0.0f, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"[render] shader \"custom\" is a test_all_types, which this "
                                       "preview does not have; it is shaded with the utility look"});
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(RenderShading, LinksAreCheckedAndCyclesRefused)
{
    AtNode *a = AiNode(nullptr, AtString("utility"), AtString("a"));
    AtNode *b = AiNode(nullptr, AtString("image"), AtString("b"));
    AtNode *mesh = quad(0, 0, 1, 1);
    EXPECT_TRUE(AiNodeLink(b, "color", a));
    EXPECT_EQ(AiNodeGetLink(a, "color"), b);
    EXPECT_FALSE(AiNodeLink(a, "multiply", b));
    EXPECT_TRUE(oneErrorContaining(log, "AiNodeLink: linking \"a\" to \"b.multiply\" would make a cycle"));
    log.clear();
    EXPECT_FALSE(AiNodeLink(b, "nothing", a));
    EXPECT_TRUE(oneErrorContaining(log, "AiNodeLink: utility \"a\" has no parameter \"nothing\""));
    log.clear();
    EXPECT_FALSE(AiNodeLink(mesh, "color", a));
    EXPECT_TRUE(oneErrorContaining(log, "AiNodeLink: both nodes must be shaders"));
    EXPECT_TRUE(AiNodeUnlink(a, "color"));
    EXPECT_EQ(AiNodeGetLink(a, "color"), nullptr);
    EXPECT_FALSE(AiNodeUnlink(a, "color"));
}

// A flat quad whose colour is linked to the output (0.2, 0.5, 0.8) of another flat shader: whole, or one
// component of it in all three channels (alpha is 1: these shaders' outputs are opaque colours).
TEST_F(RenderShading, ColourLinkedToOneComponentTakesItInEveryChannel)
{
    struct Case
    {
        const char *output;
        AtRGB expected;
        int index;
    };
    const Case cases[] = {{"", {0.2f, 0.5f, 0.8f}, -1}, {"r", {0.2f, 0.2f, 0.2f}, 0},
                          {"g", {0.5f, 0.5f, 0.5f}, 1}, {"b", {0.8f, 0.8f, 0.8f}, 2},
                          {"a", {1, 1, 1}, 3},          {"x", {0.2f, 0.2f, 0.2f}, 0},
                          {"y", {0.5f, 0.5f, 0.5f}, 1}, {"z", {0.8f, 0.8f, 0.8f}, 2}};
    orthoCamera(1.0f);
    AtNode *mesh = quad(-1, -1, 1, 1);
    AtNode *source = flat(0.2f, 0.5f, 0.8f, "source");
    AtNode *shader = flat(0, 0, 0, "target");
    setShader(mesh, shader);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string("output \"") + c.output + "\"");
        ASSERT_TRUE(AiNodeLinkOutput(source, c.output, shader, "color"));
        int index = -2;
        EXPECT_EQ(AiNodeGetLink(shader, "color", &index), source);
        EXPECT_EQ(index, c.index);
        expectColor(render(), 0.3f, -0.4f, c.expected);
    }
    EXPECT_TRUE(log.errors().empty());
}

// standard_surface with no base shows emission_color × emission: emission (1, 0.5, 0.25) scaled by the
// float linked to the output (0.2, 0.5, 0.8) of a flat shader, its first component for the whole output.
TEST_F(RenderShading, FloatLinkedToAColourTakesTheLinkedOrFirstComponent)
{
    orthoCamera(1.0f);
    AtNode *mesh = quad(-1, -1, 1, 1);
    AtNode *source = flat(0.2f, 0.5f, 0.8f, "source");
    AtNode *surface = AiNode(nullptr, AtString("standard_surface"), AtString("surface"));
    AiNodeSetFlt(surface, AtString("base"), 0.0f);
    AiNodeSetRGB(surface, AtString("emission_color"), 1.0f, 0.5f, 0.25f);
    setShader(mesh, surface);
    ASSERT_TRUE(AiNodeLinkOutput(source, "b", surface, "emission"));
    expectColor(render(), 0.3f, -0.4f, {0.8f, 0.4f, 0.2f});
    ASSERT_TRUE(AiNodeLink(source, "emission", surface));
    expectColor(render(), 0.3f, -0.4f, {0.2f, 0.1f, 0.05f});
}

TEST_F(RenderShading, OutputComponentsOtherThanColourOrVectorOnesAreRefused)
{
    AtNode *source = flat(0.2f, 0.5f, 0.8f, "source");
    AtNode *shader = flat(0, 0, 0, "target");
    for (const char *output : {"w", "rg", "R", "."})
    {
        SCOPED_TRACE(output);
        EXPECT_FALSE(AiNodeLinkOutput(source, output, shader, "color"));
        EXPECT_TRUE(oneErrorContaining(log, std::string("AiNodeLinkOutput: \"") + output +
                                                "\" is no output component of \"source\""));
        EXPECT_EQ(AiNodeGetLink(shader, "color"), nullptr);
        log.clear();
    }
}

TEST_F(RenderShading, ShapesThatAreNotOpaqueShowWhatIsBehind)
{
    orthoCamera(1.0f);
    AtNode *front = quad(-1, -1, 1, 1, "front");
    AtNode *glass = flat(1, 0, 0);
    AiNodeSetFlt(glass, AtString("opacity"), 0.5f);
    setShader(front, glass);
    AiNodeSetBool(front, AtString("opaque"), false);
    AtNode *back = quad(-1, -1, 0, 1, "back");
    setMatrix(back, translation(0, 0, -1));
    setShader(back, flat(0, 0, 1));
    const Picture picture = render();
    expectColor(picture, -0.5f, 0.0f, {0.5f, 0, 0.5f});
    expectColor(picture, 0.5f, 0.0f, {0.5f, 0, 0});
    EXPECT_NEAR(valueAt(picture, -0.5f, 0.0f, 3), 1.0f, 1e-5);
    EXPECT_NEAR(valueAt(picture, 0.5f, 0.0f, 3), 0.5f, 1e-5);
}

} // namespace
