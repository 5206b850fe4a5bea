// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneLoadFixture.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

/// A node of every built-in parameter kind, with motion keys, user parameters of every category, an
/// indexed one with its index array, and references in both directions.
void buildEveryKind()
{
    AtNode *shader = AiNode(nullptr, AtString("standard_surface"), AtString("red"));
    // The blue value is negative zero. It compares equal to 0 but has another sign bit, so a text
    // that dropped the sign would change the value without an ordinary float comparison noticing.
    AiNodeSetRGB(shader, AtString("base_color"), 1.0f, 0.1f, -0.0f);
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("mesh"));
    AiNodeSetArray(mesh, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
    // Two faces of 4 and 3 corners make 7 face corners, which is the number of entries the index
    // array Csidxs gets further down.
    const unsigned nsides[] = {4, 3};
    AiNodeSetArray(mesh, AtString("nsides"), AiArrayConvert(2, 1, AI_TYPE_UINT, nsides));
    // Four vectors serve two points at two motion keys. They include the largest finite float,
    // 3.4028235e38, a tiny 1e-30 and values such as 0.1 that binary floats hold only
    // approximately, so the text needs enough digits to give back the same bits.
    const AtVector points[] = {{0, 0, 0}, {1e-30f, 3.4028235e38f, -1}, {0.1f, 0.2f, 0.3f}, {1, 0.5f, 1e7f}};
    // The arguments are elements per key, then keys. The data lie key after key, so the first two
    // vectors belong to key 0 and the last two to key 1.
    AiNodeSetArray(mesh, AtString("vlist"), AiArrayConvert(2, 2, AI_TYPE_VECTOR, points));
    // 0 and 255 are the two ends of the BYTE range; the malformed texts further down show 256
    // being refused.
    const uint8_t shidxs[] = {0, 7, 255};
    AiNodeSetArray(mesh, AtString("shidxs"), AiArrayConvert(3, 1, AI_TYPE_BYTE, shidxs));
    AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("catclark"));
    AiNodeSetBool(mesh, AtString("opaque"), false);
    AiNodeSetByte(mesh, AtString("visibility"), 17);
    AtMatrix matrix = AiM4Identity();
    // Row 3 holds the translation, so this moves the mesh by 2.5 in x. The same matrix is set
    // again as the user parameter xform, which covers MATRIX both as an array and as a single
    // value.
    matrix[3][0] = 2.5f;
    AiNodeSetArray(mesh, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &matrix));
    AiNodeDeclare(mesh, AtString("label"), "constant STRING");
    AiNodeSetStr(mesh, AtString("label"), AtString("two words"));
    AiNodeDeclare(mesh, AtString("count"), "constant INT");
    // This is the smallest INT. It is written as a subtraction because 2147483648 does not fit an
    // int, so the literal with a minus sign in front would have a wider type.
    AiNodeSetInt(mesh, AtString("count"), -2147483647 - 1);
    AiNodeDeclare(mesh, AtString("flags"), "uniform BOOL");
    // A uniform parameter has one value per face, hence two values for the two faces in nsides.
    const bool flags[] = {true, false};
    AiNodeSetArray(mesh, AtString("flags"), AiArrayConvert(2, 1, AI_TYPE_BOOLEAN, flags));
    AiNodeDeclare(mesh, AtString("Cs"), "indexed RGB");
    const AtRGB colours[] = {{1, 0, 0}, {0, 1, 0}};
    AiNodeSetArray(mesh, AtString("Cs"), AiArrayConvert(2, 1, AI_TYPE_RGB, colours));
    const unsigned indices[] = {0, 1, 1, 0, 0, 1, 0};
    // Declaring Cs as indexed brings Csidxs with it, so it is set without a declaration of its
    // own. Each entry is a position in Cs and has to be 0 or 1, as there are two colours.
    AiNodeSetArray(mesh, AtString("Csidxs"), AiArrayConvert(7, 1, AI_TYPE_UINT, indices));
    // Declared and left without a value, so that the round trip also meets a declaration that
    // nothing was assigned to.
    AiNodeDeclare(mesh, AtString("uvs"), "varying VECTOR2");
    AiNodeDeclare(mesh, AtString("xform"), "constant MATRIX");
    AiNodeSetMatrix(mesh, AtString("xform"), matrix);
    AiNodeDeclare(mesh, AtString("tint"), "constant RGBA");
    AiNodeSetRGBA(mesh, AtString("tint"), 0.25f, 0.5f, 0.75f, 1);
    AiNodeDeclare(mesh, AtString("big"), "constant UINT");
    // The largest UINT lies above the INT range, so a path that went through a signed 32-bit
    // number would turn it into -1.
    AiNodeSetUInt(mesh, AtString("big"), 4294967295u);
    AiNodeDeclare(mesh, AtString("odd"), "constant ARRAY FLOAT");
    // These are the floats without a plain decimal form or with an easily lost detail: both
    // infinities, NaN with either sign, the smallest subnormal and negative zero. NaN is unequal
    // to itself, so it can be compared through its text or its bits but not with ==.
    const float odd[] = {INFINITY, -INFINITY, NAN, -NAN, std::numeric_limits<float>::denorm_min(), -0.0f};
    AiNodeSetArray(mesh, AtString("odd"), AiArrayConvert(6, 1, AI_TYPE_FLOAT, odd));
    AiNodeDeclare(mesh, AtString("other"), "constant NODE");
    AiNodeSetPtr(mesh, AtString("other"), shader);

    AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("cam"));
    // One element at three motion keys, for a parameter whose type is a single FLOAT. A third has
    // no finite binary or decimal form, so its text must be long enough to pick out the same float
    // again.
    const float fov[] = {40.0f, 50.5f, 1.0f / 3.0f};
    AiNodeSetArray(camera, AtString("fov"), AiArrayConvert(1, 3, AI_TYPE_FLOAT, fov));
    AiNodeSetVec2(camera, AtString("screen_window_min"), -2, -1);
    // The float directly above 0.1f. Text rounded to six digits would read 0.1 for both, so this
    // value shows whether neighbouring floats stay apart.
    AiNodeSetFlt(camera, AtString("near_clip"), std::nextafter(0.1f, 1.0f));
    // The texts expected in RendererStyleTextsLoad list their nodes in byte order of name. In that
    // order cam, mesh, options and red follow one another, so options refers back to a node
    // already read, while mesh refers forward to red.
    AiNodeSetPtr(node("options"), AtString("camera"), camera);
    // The vector is a temporary that lives until the end of this whole statement, so its data is
    // still valid while AiArrayConvert reads it.
    AiNodeSetArray(
        node("options"), AtString("outputs"),
        AiArrayConvert(1, 1, AI_TYPE_STRING, std::vector<AtString>{AtString("RGBA RGBA f d")}.data()));
}

// The round trip compares texts, and the checks after it look at single values in the loaded
// scene. Both are needed: a value the writer left out each time would still give two equal texts.
TEST_F(SceneLoadTest, WrittenTextLoadsBackToTheSameText)
{
    buildEveryKind();
    expectRoundTrip(false);
    // References are compared as pointers with the node found by name, which shows that the loaded
    // parameter leads to the loaded node itself and not merely to one with equal values.
    EXPECT_EQ(AiNodeGetPtr(node("options"), AtString("camera")), node("cam"));
    EXPECT_EQ(AiArrayGetPtr(AiNodeGetArray(node("mesh"), AtString("shader")), 0), node("red"));
    EXPECT_EQ(AiNodeGetInt(node("mesh"), AtString("count")), -2147483647 - 1);
    // The comparison is exact on purpose; a tolerance would accept 0.1f as well and hide a lost
    // last digit.
    EXPECT_EQ(AiNodeGetFlt(node("cam"), AtString("near_clip")), std::nextafter(0.1f, 1.0f));
    EXPECT_EQ(AiUserParamGetCategory(AiNodeLookUpUserParameter(node("mesh"), AtString("Cs"))),
              AI_USERDEF_INDEXED);
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node("mesh"), AtString("Csidxs"))), 7u);
}

TEST_F(SceneLoadTest, BinaryTextLoadsBackToTheSameValues)
{
    buildEveryKind();
    // The decimal text has to be taken before the round trip. Afterwards the scene holds what the
    // binary text gave, and writing that in decimal again shows a difference in any value the
    // decimal text carries.
    const std::string decimal = written();
    expectRoundTrip(true);
    EXPECT_EQ(written(), decimal);
}

// All the texts become the values of one FLOAT array, so a single load reads them. Each result is
// then compared with what std::from_chars makes of the same characters, which makes from_chars the
// definition of a correct reading. For instance 16777217 is 2^24 + 1, halfway between two floats,
// and must become 16777216.
TEST_F(SceneLoadTest, DecimalsReadAsFromCharsReadsThem)
{
    // Decimals of up to 15 digits (read by a quicker route) in every form, with the point at every place,
    // and texts of more digits or with exponents, which take from_chars's route.
    std::vector<std::string> texts = {"5.",
                                      "-.5",
                                      "-0",
                                      "0",
                                      "00.10",
                                      "7",
                                      "0.037",
                                      "-12.5",
                                      "16777217",
                                      "0.0000001",
                                      "1.2345678",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.000000000000001",
                                      "1e5",
                                      "-2.5e-3"};
    // Odd i gives negative numbers of up to 7 digits and even i positive ones of up to 12. For i =
    // 1 the product 333111777 modulo 10000000 is 3111777, and for i = 2998 it stays 998669107446.
    for (uint64_t i = 0; i < 3000; ++i)
    {
        const std::string digits = std::to_string(i * 333111777 % (i % 2 ? 10000000 : 1000000000000000));
        // The bound is inclusive, so the point also goes before the first digit and after the
        // last. 3111777 gives eight texts, from -.3111777 to -3111777. with nothing after the
        // point.
        for (size_t point = 0; point <= digits.size(); ++point)
        {
            texts.push_back((i % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point));
        }
    }
    // The header states the number of values, so it can be built only after the last text has been
    // added. One value too many or too few would make the load fail as malformed.
    std::string scene = "sphere\n{\n name s\n declare f constant ARRAY FLOAT\n f " +
                        std::to_string(texts.size()) + " 1 FLOAT\n";
    for (const std::string &text : texts)
    {
        scene += " " + text + "\n";
    }
    ASSERT_TRUE(load(scene + "}\n")) << ::testing::PrintToString(log.errors());
    const AtArray *values = AiNodeGetArray(node("s"), AtString("f"));
    ASSERT_EQ(AiArrayGetNumElements(values), texts.size());
    for (uint32_t i = 0; i < texts.size(); ++i)
    {
        float expected = 0;
        // from_chars ignores the locale and rounds to the nearest float. It leaves its target
        // alone when it cannot read the text, hence the starting value of 0.
        std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), expected);
        const float value = AiArrayGetFlt(values, i);
        // Comparing bytes tells -0 from 0, which == would not, so the text "-0" must keep its
        // sign.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof(float)), 0) << texts[i] << " read as " << value;
    }
}

// Every string serves as a node name, the target of a reference, the name of a user parameter, its
// value and an element of a string array. Each of these places has its own way to go wrong, for
// instance a bare NULL, a comment sign or a brace that would end the block.
TEST_F(SceneLoadTest, HostileNamesAndValuesComeBackAsTheyWent)
{
    const std::string hostile[] = {
        "foo 1\n}\npolymesh\n{\n name injected\n bar",
        "{",
        "}",
        "NULL",
        "declare",
        "#not a comment",
        " leading and trailing blanks ",
        "quote\" and back\\slash\\",
        "tab\tcarriage\rreturn",
        std::string("control \x01\x1f\x7f bytes"),
        "\xff\xfe not UTF-8 \xc3",
        "caf\xc3\xa9 in UTF-8",
        "12 starts like a number",
        "-1",
        "2 1 FLOAT",
        "\\x41 is no escape when written",
    };
    for (size_t i = 0; i < std::size(hostile); ++i)
    {
        // AtString takes a C string, so a zero byte would cut the name short. None of the strings
        // above holds one; zero bytes have their own test.
        const AtString name(hostile[i].c_str());
        AtNode *shader = AiNode(nullptr, AtString("standard_surface"), name);
        // The spheres have plain names, sphere0 onwards, so the checks can find them even if a
        // hostile name comes back changed.
        AtNode *sphere =
            AiNode(nullptr, AtString("sphere"), AtString(("sphere" + std::to_string(i)).c_str()));
        AiNodeSetArray(sphere, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
        AiNodeDeclare(sphere, name, "constant STRING");
        AiNodeSetStr(sphere, name, name);
        AiNodeDeclare(sphere, AtString("list"), "constant ARRAY STRING");
        // The default AtString stands between two hostile strings, so the reader has to keep both
        // its place and the limits of its neighbours.
        const AtString strings[] = {name, AtString(), name};
        AiNodeSetArray(sphere, AtString("list"), AiArrayConvert(3, 1, AI_TYPE_STRING, strings));
    }
    expectRoundTrip(false);
    // Written without quotes and escapes, the first hostile string would close its own block and
    // open a polymesh of this name.
    EXPECT_EQ(node("injected"), nullptr);
    for (size_t i = 0; i < std::size(hostile); ++i)
    {
        SCOPED_TRACE(hostile[i]);
        const AtString name(hostile[i].c_str());
        AtNode *sphere = node(("sphere" + std::to_string(i)).c_str());
        ASSERT_NE(sphere, nullptr);
        EXPECT_EQ(AiNodeGetStr(sphere, name), name);
        // The shader called NULL has to come back as a reference to that node, not as a null
        // pointer. The node count at the end makes sure the shaders themselves are there.
        EXPECT_EQ(AiArrayGetPtr(AiNodeGetArray(sphere, AtString("shader")), 0), node(hostile[i].c_str()));
        const AtArray *list = AiNodeGetArray(sphere, AtString("list"));
        EXPECT_EQ(AiArrayGetStr(list, 0), name);
        EXPECT_EQ(AiArrayGetStr(list, 1), AtString());
    }
    int nodes = 0;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL);
    for (; !AiNodeIteratorFinished(iterator); AiNodeIteratorGetNext(iterator))
    {
        ++nodes;
    }
    AiNodeIteratorDestroy(iterator);
    // One options node plus a shader and a sphere for each of the 16 strings makes 33. A larger
    // number would mean that a string had turned into a node, a smaller one that a node was lost
    // or merged with another.
    EXPECT_EQ(nodes, 1 + 2 * int(std::size(hostile)));
}

// Each text is loaded into an empty scene and written again, and the result must match a text in
// the writer's own form. Reading may therefore be lenient about layout and spelling while the
// outcome stays exact.
TEST_F(SceneLoadTest, RendererStyleTextsLoad)
{
    // Integers may be written with the other signedness and keep their 32 bits: INT 3518428338
    // minus 4294967296 gives -776538958, and UINT -1571210582 plus 4294967296 gives 2723756714. An
    // enum may be given by index, so subdiv_type 2 comes back as linear.
    const struct
    {
        const char *label;
        const char *text;
        // This is the whole written scene, not an excerpt. It includes the options node even if
        // the input has none, has the nodes sorted by name, gives arrays their count, key and type
        // header, and spells booleans as on and off.
        const char *expected;
        // FILE stands for the path of the scene file, which is known only at run time. The number
        // after it is the line on which the skipped item or the unresolved reference stands.
        std::vector<std::string> warnings;
    } cases[] = {
        {"b85 arrays, integer packings and motion keys",
         "polymesh\n{\n name m\n vlist 4 1 b85VECTOR\nb)ua[z8s0108s010z8s010b)ua[zb)ua[8s010zb)ua[\n"
         " nsides 2 1 b85UINT\nB%<V\n vidxs 12 1 b85UINT\nC$[`0E%%RUh%,qKY%Qam_%Qjsa&(LmR\n"
         " shidxs 5 1 b85BYTE\n%<V`.%W\n matrix 1 2 b85MATRIX\n"
         "y!$$$$$$$$$(y!$$$$$$$$$(yz7Z(*Dzzyy!$$$$$$$$$(y!$$$$$$$$$(yz8@,j3zzy\n}\n",
         "polymesh\n{\n name m\n matrix 1 2 MATRIX\n  1 0 0 0 0 1 0 0 0 0 1 0 0.037187707 0 0 1\n"
         "  1 0 0 0 0 1 0 0 0 0 1 0 0.75672656 0 0 1\n nsides 2 1 UINT\n  4 3\n"
         " vidxs 12 1 UINT\n  1636 522 1637 811 1638 880 1639 1225 1640 1226 1641 1635\n"
         " vlist 4 1 VECTOR\n  -10 0 10 10 0 10 -10 0 -10 10 0 -10\n shidxs 5 1 BYTE\n  1 2 3 4 5\n}\n"
         "options\n{\n name options\n}\n",
         {}},
        {"values wrapped over lines, with blank lines and comments between keys",
         "persp_camera\n{\n name c\n fov 1 2 FLOAT\n 30\n\n   \n# second key\n 40\n"
         " screen_window_min\n -1\n -0.5\n}\npolymesh\n{\n name m\n vlist 2 1 POINT\n 1 2\n3 4\n   5\n "
         "6\n}\n",
         "persp_camera\n{\n name c\n screen_window_min -1 -0.5\n fov 1 2 FLOAT\n  30\n  40\n}\n"
         "polymesh\n{\n name m\n vlist 2 1 VECTOR\n  1 2 3 4 5 6\n}\n"
         "options\n{\n name options\n}\n",
         {}},
        {"a single value for an array parameter, references in any order, quoted and bare",
         "polymesh\n{\n name \"my mesh\"\n nsides 4\n shader \"/a/b:surface\"\n disp_map NULL\n}\n"
         "standard_surface\n{\n name /a/b:surface\n}\noptions\n{\n name options\n camera |cam|camShape\n}\n"
         "persp_camera\n{\n name \"|cam|camShape\"\n}\n",
         "standard_surface\n{\n name /a/b:surface\n}\npolymesh\n{\n name \"my mesh\"\n shader 1 1 NODE\n"
         "  /a/b:surface\n disp_map 1 1 NODE\n  NULL\n nsides 1 1 UINT\n  4\n}\n"
         "options\n{\n name options\n camera |cam|camShape\n}\npersp_camera\n{\n name |cam|camShape\n}\n",
         {}},
        {"an instance naming its shape before the shape, with two matrix keys",
         "ginstance\n{\n name /copy\n self_shadows off\n node /shape\n inherit_xform off\n visibility 1\n"
         " matrix 1 2 MATRIX\n 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n 1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1\n}\n"
         "polymesh\n{\n name /shape\n}\n",
         "ginstance\n{\n name /copy\n node /shape\n inherit_xform off\n matrix 1 2 MATRIX\n"
         "  1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n  1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1\n visibility 1\n"
         " self_shadows off\n}\npolymesh\n{\n name /shape\n}\noptions\n{\n name options\n}\n",
         {}},
        {"on/off and true/false booleans, bare and quoted strings, enums by name and index",
         "polymesh\n{\n name m\n opaque off\n matte on\n invert_normals true\n receive_shadows false\n"
         " subdiv_type 2\n declare note constant STRING\n note bare.tif\n declare multi constant STRING\n"
         " multi \"line one\nline \\\"two\\\" # not a comment\"\n}\n",
         "polymesh\n{\n name m\n receive_shadows off\n invert_normals on\n opaque off\n matte on\n"
         " subdiv_type linear\n declare note constant STRING\n note \"bare.tif\"\n"
         " declare multi constant STRING\n multi \"line one\\nline \\\"two\\\" # not a comment\"\n}\n"
         "options\n{\n name options\n}\n",
         {}},
        {"a matrix as 16 numbers on the lines after its name",
         "sphere\n{\n name s\n matrix\n  1 0 0 0\n  0 1 0 0\n  0 0 1 0\n  1 2 3 1\n radius 2\n}\n",
         "options\n{\n name options\n}\n"
         "sphere\n{\n name s\n matrix 1 1 MATRIX\n  1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n radius 2\n}\n",
         {}},
        {"indexed data with its index array and without a declaration for it",
         "### from: a renderer\npolymesh\n{\n name m\n declare colorSet1 indexed RGBA\n colorSet1 1 1 RGBA\n"
         " 1 0 0 1\n  colorSet1idxs 2 1 UINT\n 0 0\n declare seed constant INT\n seed 3518428338\n}\n",
         "polymesh\n{\n name m\n declare colorSet1 indexed RGBA\n colorSet1 1 1 RGBA\n  1 0 0 1\n"
         " colorSet1idxs 2 1 UINT\n  0 0\n declare seed constant INT\n seed -776538958\n}\n"
         "options\n{\n name options\n}\n",
         {}},
        {"UINT values as the renderer writes them, signed, and arrays declared for every category",
         "polymesh\n{\n name m\n id -1571210582\n vidxs 3 1 INT\n 0 -1 2\n"
         " declare colors uniform ARRAY RGB\n colors 1 1 1\n declare tags constant ARRAY STRING\n"
         " tags \"a\"\n}\n",
         "polymesh\n{\n name m\n id 2723756714\n vidxs 3 1 UINT\n  0 4294967295 2\n"
         " declare colors uniform RGB\n colors 1 1 RGB\n  1 1 1\n"
         " declare tags constant ARRAY STRING\n tags 1 1 STRING\n  \"a\"\n}\n"
         "options\n{\n name options\n}\n",
         {}},
        {"unknown node types and parameters are skipped with a warning",
         "driver_deepexr\n{\n name d\n filename \"a}b.exr\"\n tiles 4 1 b85INT\nB!$$$$$\n}\n"
         "sphere\n{\n name s\n emission_color.r 0.5\n color[1] checker1\n extra 2 1 MATRIX\n"
         " 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n look\n 1 0 0 0\n 0 1 0 0\n"
         " radius 3\n shader missing\n}\n",
         "options\n{\n name options\n}\n"
         "sphere\n{\n name s\n shader 1 1 NODE\n  NULL\n radius 3\n}\n",
         {"FILE:1: unknown node type \"driver_deepexr\": skipped",
          "FILE:11: node type \"sphere\" has no parameter \"emission_color.r\": skipped",
          "FILE:12: node type \"sphere\" has no parameter \"color[1]\": skipped",
          "FILE:13: node type \"sphere\" has no parameter \"extra\": skipped",
          "FILE:16: node type \"sphere\" has no parameter \"look\": skipped",
          "FILE:20: no node named \"missing\" for parameter \"shader\": NULL instead"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        // written() gives the whole scene, so nodes from the case before would show up in this
        // one's text. Ending and beginning again leaves the options node alone.
        AiEnd();
        AiBegin();
        log.clear();
        ASSERT_TRUE(load(c.text)) << ::testing::PrintToString(log.errors());
        EXPECT_EQ(written(), c.expected);
        std::vector<std::string> warnings;
        for (std::string warning : c.warnings)
        {
            // substr(4) drops the four letters of FILE and keeps the rest, so "FILE:1: unknown"
            // becomes the prefix, the real path and ":1: unknown".
            warnings.push_back("AiSceneLoad: " + path() + warning.substr(4));
        }
        // Comparing whole vectors checks the number and the order of the warnings too, so a case
        // with an empty list must load silently.
        EXPECT_EQ(log.warnings(), warnings);
        EXPECT_TRUE(log.errors().empty());
    }
}

// A load either takes in the whole file or nothing. Each text must give exactly one error, no
// warning and an unchanged scene, even where a good block comes before the bad one.
TEST_F(SceneLoadTest, MalformedTextsAreErrorsThatLoadNothing)
{
    const struct
    {
        const char *label;
        // Some errors appear later than the cause. In "nsides -1 1 UINT" the -1 cannot be a count,
        // so the line is read as plain values: -1 and 1 pass as UINT and the word UINT at column
        // 14 is the first that fails. A count that is too large likewise fails where the values
        // run out, at the next word that is no value.
        const char *text;
        const char *error;
    } cases[] = {
        {"a word that is no number", "polymesh\n{\n name a\n nsides 2 1 UINT\n 4 x\n}\n",
         "5:4: invalid UINT value \"x\""},
        {"a byte out of range", "polymesh\n{\n visibility 256\n}\n", "3:13: invalid BYTE value \"256\""},
        {"a UINT below the 32-bit two's complement", "polymesh\n{\n nsides 1 1 UINT\n -2147483649\n}\n",
         "4:2: invalid UINT value \"-2147483649\""},
        {"a negative count, read as values", "polymesh\n{\n nsides -1 1 UINT\n}\n",
         "3:14: invalid UINT value \"UINT\""},
        {"a b85 character just below the alphabet inside a word",
         "polymesh\n{\n vlist 1 1 b85VECTOR\n8s#10zz\n}\n", "4:3: invalid b85 character '#'"},
        {"a b85 character just above the alphabet inside a word",
         "polymesh\n{\n vlist 1 1 b85VECTOR\n8s0y0zz\n}\n", "4:4: invalid b85 character 'y'"},
        {"an error after a string that spans lines",
         "sphere\n{\n declare s constant STRING\n s \"one\ntwo\nthree\"\n radius x\n}\n",
         "7:9: invalid FLOAT value \"x\""},
        {"too few values, the block end read as one", "polymesh\n{\n nsides 3 1 UINT\n 4 4\n}\n",
         "5:1: invalid UINT value \"}\""},
        {"a block end where a string belongs, as the parallel split reads it",
         "polymesh\n{\n declare tag constant ARRAY STRING\n tag 2 1 STRING\n a\n}\n}\n",
         "6:1: unexpected \"}\", expected a value"},
        {"a block end among the values on a line, where the parallel split ends the block",
         "polymesh\n{\n declare Cs indexed RGB\n Cs 1 } RGB\n  1 0 0\n}\n",
         "4:2: the values of \"Cs\" are not a whole number of RGB elements"},
        {"a block end where a declared name belongs", "sphere\n{\n declare }\n}\n",
         "3:10: unexpected \"}\", expected a parameter name"},
        {"a value too many", "sphere\n{\n radius 1 2\n}\n",
         "3:11: unexpected \"2\" after the value of \"radius\""},
        {"a string for a float", "sphere\n{\n radius \"big\"\n}\n",
         "3:9: invalid FLOAT value \"\\\"big\\\"\""},
        {"no brace after the type", "sphere\n name a\n}\n",
         "2:2: expected \"{\" after the node type \"sphere\", found \"name\""},
        {"a brace where a type belongs", "}\n", "1:1: expected a node type, found \"}\""},
        {"an unterminated string", "sphere\n{\n name \"abc\n}\n", "3:7: unterminated string"},
        {"a string straight after a string, read as one word by the parallel split",
         "sphere\n{\n name \"a\"\"b\n}\n}\n", "3:10: expected a blank after the closing quote"},
        {"a block end straight after a string", "sphere\n{\n name \"a\"}\n}\n",
         "3:10: expected a blank after the closing quote"},
        {"the end of the file inside a block", "sphere\n{\n name a\n",
         "4:1: unexpected end of file, expected a parameter or \"}\""},
        {"an array of the wrong type", "polymesh\n{\n nsides 1 1 FLOAT\n 4\n}\n",
         "3:13: parameter \"nsides\" of type ARRAY UINT cannot take an array of 1 FLOAT elements and 1 keys"},
        {"no keys", "polymesh\n{\n vlist 1 0 VECTOR\n}\n",
         "3:12: parameter \"vlist\" of type ARRAY VECTOR cannot take an array of 1 VECTOR elements and 0 "
         "keys"},
        {"motion keys of several elements", "sphere\n{\n radius 2 1 FLOAT\n 1 2\n}\n",
         "3:13: parameter \"radius\" of type FLOAT cannot take an array of 2 FLOAT elements and 1 keys"},
        {"an array for the name", "sphere\n{\n name 1 1 STRING\n \"a\"\n}\n",
         "3:11: parameter \"name\" of type STRING cannot take an array of 1 STRING elements and 1 keys"},
        {"a count the file cannot hold", "polymesh\n{\n vlist 4000000000 255 VECTOR\n 1 2 3\n}\n",
         "5:1: invalid FLOAT value \"}\""},
        {"a count too large, with parameters and blocks after it",
         "polymesh\n{\n name a\n vlist 300 1 VECTOR\n 1 2 3\n smoothing on\n}\nsphere\n{\n name b\n}\n",
         "6:2: invalid FLOAT value \"smoothing\""},
        {"a count of strings too large, with a block after it",
         "polymesh\n{\n declare tags constant ARRAY STRING\n tags 500 1 STRING\n \"a\"\n}\nsphere\n{\n}\n",
         "6:1: unexpected \"}\", expected a value"},
        {"a malformed declaration", "sphere\n{\n declare x constant FOO\n}\n",
         "3:2: malformed declaration \"constant FOO\" of \"x\""},
        {"a built-in declared", "sphere\n{\n declare radius constant FLOAT\n}\n",
         "3:10: \"radius\" is a built-in parameter of node type \"sphere\""},
        {"a declaration repeated", "sphere\n{\n declare x constant FLOAT\n declare x constant INT\n}\n",
         "4:10: \"x\" is already declared"},
        {"the index array of an indexed declaration declared again",
         "sphere\n{\n declare c indexed RGB\n declare cidxs constant ARRAY UINT\n}\n",
         "4:10: \"cidxs\" is already declared"},
        {"a value for a declaration of another type", "sphere\n{\n declare x constant INT\n x 1.5\n}\n",
         "4:4: invalid INT value \"1.5\""},
        {"an enum name the parameter lacks", "polymesh\n{\n subdiv_type cubic\n}\n",
         "3:14: the enum has no value \"cubic\""},
        {"an enum index out of range", "polymesh\n{\n subdiv_type 3\n}\n",
         "3:14: enum value \"3\" out of range (3 values)"},
        {"a boolean that is neither", "polymesh\n{\n opaque maybe\n}\n", "3:9: invalid BOOL value \"maybe\""},
        {"a b85 character out of range", "polymesh\n{\n vlist 1 1 b85VECTOR\nzz{\n}\n",
         "4:3: invalid b85 character '{'"},
        {"b85 text too short", "polymesh\n{\n vlist 1 1 b85VECTOR\nzz\n}\n",
         "4:3: the b85 text ends before the declared elements"},
        {"a b85 run longer than the array", "polymesh\n{\n vlist 1 1 b85VECTOR\n!$$$$$v;Z0$\n}\n",
         "4:1: the b85 text holds more than the declared elements"},
        {"a b85 word out of range", "polymesh\n{\n nsides 1 1 b85UINT\nExxxxx\n}\n",
         "4:2: b85 word out of range"},
        {"an unknown b85 packing", "polymesh\n{\n nsides 1 1 b85UINT\nA$$$$$\n}\n",
         "4:1: unknown b85 packing letter 'A'"},
        {"b85 for strings", "polymesh\n{\n declare s constant ARRAY STRING\n s 1 1 b85STRING\nz\n}\n",
         "4:8: arrays of STRING have no b85 form"},
        {"a pointer that cannot be read", "sphere\n{\n declare p constant POINTER\n p (pointer)\n}\n",
         "4:4: invalid POINTER value \"(pointer)\" (only NULL can be read)"},
        {"an error after a good block", "sphere\n{\n name good\n}\nsphere\n{\n radius x\n}\n",
         "7:9: invalid FLOAT value \"x\""},
    };
    // A node from before the loads shows that a failed load neither removes nor changes what the
    // scene already held. As the failures add nothing, the same scene serves all the cases without
    // a restart.
    AtNode *kept = AiNode(nullptr, AtString("sphere"), AtString("kept"));
    AiNodeSetFlt(kept, AtString("radius"), 5);
    const std::string before = written();
    // One thread and several parse the same blocks, one after another or at once: the errors are the same.
    for (const auto &c : cases)
        for (const size_t threads : {1, 4})
        {
            SCOPED_TRACE(std::string(c.label) + ", threads: " + std::to_string(threads));
            // The limit lasts as long as this object, so it needs a name and a place inside the
            // loop. TBB applies the smallest of the limits in force, and one left over from the
            // single-threaded pass would hold the next pass to one thread as well.
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            log.clear();
            EXPECT_FALSE(load(c.text));
            // The vector has one entry, so a second error found by another thread must not be
            // reported either.
            EXPECT_EQ(log.errors(), std::vector<std::string>{"AiSceneLoad: " + path() + ":" + c.error});
            EXPECT_TRUE(log.warnings().empty());
            EXPECT_EQ(written(), before);
        }
}

// A zero byte would end a C string early and could make two different names equal, as with the
// a\0b and a\0c in the second case. The loader has to report the first one with its place, on one
// thread and on several.
TEST_F(SceneLoadTest, ZeroBytesAreErrorsWhereverTheyAre)
{
    using namespace std::string_literals;
    const struct
    {
        const char *label;
        // The text is a std::string made with the s suffix, because a plain literal converted from
        // a pointer would end at its first zero byte. When adding cases, do not let a digit from 0
        // to 7 follow \0 directly, or the compiler reads both as one octal escape.
        std::string text;
        // The escape case has no zero byte in the file, just the characters \x00, so it has its
        // own message. Its column is that of the backslash: in the line s "a\x00b" with its
        // leading blank that is 6.
        const char *error;
    } cases[] = {
        {"in a node type", "sphere\0junk\n{\n}\n"s, "1:7: unexpected zero byte"},
        {"in a name", "sphere\n{\n name a\0b\n}\nsphere\n{\n name a\0c\n}\n"s, "3:8: unexpected zero byte"},
        {"in a quoted string", "sphere\n{\n declare s constant STRING\n s \"a\0b\"\n}\n"s,
         "4:6: unexpected zero byte"},
        {"as an escape in a quoted string", "sphere\n{\n declare s constant STRING\n s \"a\\x00b\"\n}\n"s,
         "4:6: the escape \\x00 stands for a zero byte, which a string cannot hold"},
        {"in a comment", "# a \0 comment\nsphere\n{\n}\n"s, "1:5: unexpected zero byte"},
        {"after a number", "sphere\n{\n radius 1\0\n}\n"s, "3:10: unexpected zero byte"},
        {"in the values of an array", "polymesh\n{\n nsides 3 1 UINT\n 4 4\0 4\n}\n"s,
         "4:5: unexpected zero byte"},
        {"in an unknown node type's block", "driver_deepexr\n{\n name d\0\n}\n"s,
         "3:8: unexpected zero byte"},
    };
    for (const auto &c : cases)
        for (const size_t threads : {1, 4})
        {
            SCOPED_TRACE(std::string(c.label) + ", threads: " + std::to_string(threads));
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            log.clear();
            EXPECT_FALSE(load(c.text));
            EXPECT_EQ(log.errors(), std::vector<std::string>{"AiSceneLoad: " + path() + ":" + c.error});
            EXPECT_EQ(node("sphere"), nullptr);
        }
}

// A reader that took in the whole input before looking at it would never return here, so the check
// for zero bytes has to happen while the reading goes on.
TEST_F(SceneLoadTest, StreamsWithoutEndAreReadUpToTheirFirstZeroByte)
{
    // /dev/zero by name and as standard input: a stream whose first byte is already an error.
    EXPECT_FALSE(AiSceneLoad(nullptr, "/dev/zero"));
    // freopen redirects stdin for the whole process and nothing puts it back. A test that reads
    // standard input has to open its own source first, as DashReadsStandardInput does.
    ASSERT_NE(std::freopen("/dev/zero", "rb", stdin), nullptr);
    EXPECT_FALSE(AiSceneLoad(nullptr, "-"));
    // The log is not cleared between the two loads, so both errors are there in the order of the
    // calls. Standard input has no path and appears under a name in brackets.
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{"AiSceneLoad: /dev/zero:1:1: unexpected zero byte",
                                        "AiSceneLoad: (standard input):1:1: unexpected zero byte"}));
}

/// The text of a big array's values, wrapped in lines of several lengths, with comments (holding numbers)
/// on lines of their own and after values, and blanks of every kind.
std::string bigArrayText(const std::vector<std::string> &words)
{
    // The layout depends only on a word's index, so the text of the first n words is exactly the
    // beginning of the text of all of them. The big array test relies on this to work out where a
    // word starts.
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
    {
        text += words[i];
        // A blank or a line end follows every word here, before a comment may come. It is needed
        // because a comment sign directly after a word belongs to that word, as the "1#2" case
        // shows.
        text += i % 17 == 16 ? "\n" : i % 29 == 0 ? " \t" : i % 31 == 0 ? "\v\f " : " ";
        // Both comments end with a line end, otherwise they would swallow the next word. Word 0
        // meets several rules at once: it is followed by a blank and a tab, then the comment # 4 5
        // 6, then a Windows line end and an empty line.
        text += i % 1000 == 999 ? "# a comment 1 2 3\n" : i % 1777 == 0 ? " # 4 5 6\n" : "";
        text += i % 3001 == 0 ? "\r\n\n" : "";
    }
    return text;
}

/// Where a word starts in a text, as "line:column".
std::string placeOf(const std::string &text, size_t offset)
{
    // The search starts one before the offset, so the offset must be at least 1. For offset 4 in
    // "ab\ncd", the d, it finds the line end at 2; one line end comes before, so the line is 2,
    // and 4 - 3 + 1 gives column 2.
    const size_t lineStart = text.rfind('\n', offset - 1);
    return std::to_string(std::count(text.begin(), text.begin() + offset, '\n') + 1) + ":" +
           std::to_string(offset - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1);
}

// The good text is loaded on one and on four threads and compared with known values. Then the same
// text with one word changed must give the same single error at the same place on both.
TEST_F(SceneLoadTest, BigArraysReadAlikeOnEveryThreadCount)
{
    // Arrays of many values are counted and read in pieces of lines, in parallel when there are threads:
    // every thread count reads the values, and finds the errors, that one thread reading in order does.
    const size_t floats = 300000;
    std::vector<float> expected;
    std::vector<std::string> floatWords;
    for (size_t i = 0; i < floats; ++i)
    {
        // Decimals of several lengths, some with exponents, of both signs.
        expected.push_back(float(int(i % 977) - 400) * 0.37f *
                           (i % 5 == 0   ? 1e-7f
                            : i % 7 == 0 ? 1e6f
                                         : 1.0f));
        char word[32];
        // to_chars writes the shortest text that reads back as the same float, which is why the
        // loaded values can later be compared byte by byte. It fills the buffer before the string
        // is built from its start to the returned end.
        floatWords.emplace_back(word, std::to_chars(word, word + sizeof(word), expected.back()).ptr);
    }
    const size_t uints = 100000;
    std::vector<std::string> uintWords;
    for (size_t i = 0; i < uints; ++i)
    {
        // The multiplication spreads the values over the whole UINT range, so words of different
        // lengths occur. For i = 2 the product 5308871522 becomes 1013904226 after taking away
        // 2^32.
        uintWords.push_back(std::to_string(i * 2654435761u % 4294967296u));
    }
    // The 100000 points are written out here and have to match the 300000 floats, three to a
    // point; change both together.
    const std::string head = "points\n{\n name cloud\n points 100000 1 VECTOR\n";
    // This closes the first block and opens the second, so the text holds two big arrays in two
    // blocks with a place between them to split at.
    const std::string middle = "}\npolymesh\n{\n name mesh\n vidxs " + std::to_string(uints) + " 1 UINT\n";
    const std::string text = head + bigArrayText(floatWords) + middle + bigArrayText(uintWords) + "}\n";
    for (const size_t threads : {1, 4})
    {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        ASSERT_TRUE(load(text)) << ::testing::PrintToString(log.errors());
        const AtArray *points = AiNodeGetArray(node("cloud"), AtString("points"));
        ASSERT_EQ(AiArrayGetNumElements(points), floats / 3);
        // A VECTOR is three floats in a row, so the mapped array can be compared with the flat
        // list of expected values in one go.
        EXPECT_EQ(std::memcmp(AiArrayMapConst(points), expected.data(), floats * sizeof(float)), 0);
        const AtArray *vidxs = AiNodeGetArray(node("mesh"), AtString("vidxs"));
        ASSERT_EQ(AiArrayGetNumElements(vidxs), uints);
        for (uint32_t i = 0; i < uints; ++i)
        {
            // i has 32 bits here, so the product already wraps at 2^32 and the remainder changes
            // nothing. The result equals the one worked out with size_t when the words were made.
            ASSERT_EQ(AiArrayGetUInt(vidxs, i), i * 2654435761u % 4294967296u) << i;
        }
        // The restart empties the scene for the next thread count. After the last pass it also
        // matters for the error cases, which check that no node called cloud exists.
        AiEnd();
        AiBegin();
    }

    // A word that is no number deep in an array, one with a comment sign inside, one out of range in the
    // block after the split, and too few values.
    const struct
    {
        const char *label;
        // Chooses the array that gets the bad word: the floats in the first block or the unsigned
        // integers in the second. The other array stays good.
        bool inFloats;
        // For a missing value this has to be the index of the last word, because the word that
        // goes is the last one in the list.
        size_t index;
        // An empty word stands for a value left out instead of one replaced.
        const char *word;
        const char *type;
    } errors[] = {{"a word that is no number", true, 250001, "1.5x", "FLOAT"},
                  {"a comment sign inside a word", true, 123457, "1#2", "FLOAT"},
                  {"a value missing", true, floats - 1, "", "FLOAT"},
                  {"a UINT out of range in the next block", false, 99998, "4294967296", "UINT"}};
    for (const auto &error : errors)
    {
        std::vector<std::string> words = error.inFloats ? floatWords : uintWords;
        if (*error.word)
        {
            words[error.index] = error.word;
        }
        else
        {
            words.pop_back();
        }
        // The text before the word of that index (or before the block end, where the missing value is read),
        // by its own route.
        const std::string before =
            bigArrayText(std::vector<std::string>(words.begin(), words.begin() + long(error.index)));
        const std::string bad = error.inFloats
                                    ? head + bigArrayText(words) + middle + bigArrayText(uintWords) + "}\n"
                                    : head + bigArrayText(floatWords) + middle + bigArrayText(words) + "}\n";
        // The head and, for the second block, everything up to its first value are added to the
        // length of the text before the word. With a value missing, this is the offset of the
        // closing brace right after the last value.
        const size_t offset =
            error.inFloats ? head.size() + before.size()
                           : head.size() + bigArrayText(floatWords).size() + middle.size() + before.size();
        // With one value too few the reader goes on to the next word, the brace that ends the
        // block, and reports that as the invalid value.
        const std::string shown = *error.word ? error.word : "}";
        for (const size_t threads : {1, 4})
        {
            SCOPED_TRACE(std::string(error.label) + ", threads: " + std::to_string(threads));
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            log.clear();
            EXPECT_FALSE(load(bad));
            EXPECT_EQ(log.errors(),
                      std::vector<std::string>{"AiSceneLoad: " + path() + ":" + placeOf(bad, offset) +
                                               ": invalid " + error.type + " value \"" + shown + "\""});
            EXPECT_EQ(node("cloud"), nullptr);
        }
    }
}

/// Blocks in several layouts, `bytes` of them: a block after a "}" on its line, names that hold braces,
/// quotes and line ends, long comments with braces, a string of a brace, arrays of a few lines.
std::string blocks(const std::string &prefix, size_t bytes)
{
    // 300 numbers from 0.5 to 299.5 in ten lines of 30, exactly the 100 vectors that the polymesh
    // blocks below announce.
    std::string values;
    for (int i = 0; i < 300; ++i)
    {
        values += " " + std::to_string(i) + (i % 30 == 29 ? ".5\n" : ".5");
    }
    std::string text;
    // Blocks are added whole until the size is reached, so the text may run over by part of a
    // block but does not end inside one.
    for (size_t i = 0; text.size() < bytes; ++i)
    {
        // The prefix and the running number keep names apart between calls, so several of these
        // texts can be joined in one file.
        const std::string n = prefix + std::to_string(i);
        switch (i % 4)
        {
        case 0:
            text += "sphere\n{\n name s" + n + "\n radius " + std::to_string(i % 1000) + ".5\n}\n";
            break;
        case 1:
            // The second block starts on the line that ends the first, and the quoted name holds
            // braces, so neither line starts nor bare braces are enough to tell where a block
            // ends.
            text += "sphere {\n name \"b}r {ace" + n + "\"\n radius 1\n} sphere {\n name t" + n + "\n}\n";
            break;
        case 2:
            // The braces in the comment are in the wrong order and must not count. The name has
            // the escape \n in the file and a real line end once loaded.
            text += "# a comment } with { braces " + std::string(300, '.') +
                    "\nsphere\n{\n name \"line\\nend" + n +
                    "\"\n declare tag constant STRING\n tag \"}\"\n}\n";
            break;
        default:
            text += "polymesh\n{\n name m" + n + "\n nsides 3 1 UINT\n 4 4 3\n vlist 100 1 VECTOR\n" +
                    values + "}\n";
        }
    }
    return text;
}

/// A points block of `count` points whose values are wrapped in lines of 12, or all on one line.
std::string pointsBlock(const std::string &name, size_t count, bool oneLine)
{
    std::string text = "points\n{\n name " + name + "\n points " + std::to_string(count) + " 1 VECTOR\n";
    for (size_t i = 0; i < 3 * count; ++i)
    {
        // The numbers run from -1000 to 1000 and start again, with .25 added to the y of each
        // point. Words thus vary in length and form while the text stays the same on each run.
        text += std::to_string(int(i % 2001) - 1000) + (i % 3 == 1 ? ".25" : "");
        // Twelve numbers, four points, make a line unless everything is to stay on one line. In
        // that case the line grows to megabytes and offers no line end to cut at.
        text += !oneLine && i % 12 == 11 ? "\n" : " ";
    }
    return text + "\n}\n";
}

TEST_F(SceneLoadTest, TextsOfManyMegabytesLoadAlikeOnEveryThreadCount)
{
    // One thread reads a file a few megabytes at a time, keeping a block that goes on for the next read:
    // blocks cut anywhere, a block of more than half a read, and a line longer than a read load as several
    // threads load the whole text, and errors after them name the same places.
    const std::string text = blocks("a", size_t(5) << 20) + pointsBlock("wrapped", 200000, false) +
                             blocks("b", size_t(1) << 20) + pointsBlock("oneLine", 350000, true) +
                             blocks("c", size_t(1) << 19);
    // Entry 0 keeps the scene written after the load on one thread, entry 1 the one after the load
    // on four.
    std::string loaded[2];
    for (const size_t threads : {1, 4})
    {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        AiEnd();
        AiBegin();
        log.clear();
        ASSERT_TRUE(load(text)) << ::testing::PrintToString(log.errors());
        EXPECT_TRUE(log.warnings().empty());
        // Block 4 of the first group is a plain sphere, named s plus the prefix a and the number
        // 4, with radius 4 plus .5. The next two checks look up the names with braces and with a
        // line end in the same way.
        EXPECT_EQ(AiNodeGetFlt(node("sa4"), AtString("radius")), 4.5f);
        EXPECT_NE(node("b}r {acec1"), nullptr);
        EXPECT_EQ(AiNodeGetStr(node("line\nendb2"), AtString("tag")), AtString("}"));
        EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node("oneLine"), AtString("points"))), 350000u);
        loaded[threads == 1 ? 0 : 1] = written();
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of many megabytes.
    EXPECT_TRUE(loaded[0] == loaded[1]);

    // Looks for a bare 7 at least 4 MiB into the one-line block. Index 1007 of each 2001 numbers
    // gives 7, and as 1007 % 3 is 2 it has no .25, so " 7 " comes up again and again. The added 1
    // steps over the blank to the digit.
    const size_t deepWord = text.find(" 7 ", text.find("oneLine") + (size_t(4) << 20)) + 1;
    const struct
    {
        const char *label;
        // The text is split exactly where the bad word starts, so the length of the first half is
        // the offset of the expected error.
        std::string before;
        std::string after;
        const char *error;
    } errors[] = {
        {"a word that is no number deep in the long line", text.substr(0, deepWord),
         "x" + text.substr(deepWord + 1), "invalid FLOAT value \"x\""},
        {"an unknown value in the last block", text + "sphere\n{\n radius ", "big\n}\n",
         "invalid FLOAT value \"big\""},
    };
    for (const auto &error : errors)
    {
        for (const size_t threads : {1, 4})
        {
            SCOPED_TRACE(std::string(error.label) + ", threads: " + std::to_string(threads));
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            log.clear();
            const std::string bad = error.before + error.after;
            EXPECT_FALSE(load(bad));
            // The long line makes this column run into the millions, and it must come out right
            // even though a single thread reads that line in several goes.
            EXPECT_EQ(log.errors(),
                      std::vector<std::string>{"AiSceneLoad: " + path() + ":" +
                                               placeOf(bad, error.before.size()) + ": " + error.error});
        }
    }
}

// Each vector is decoded from known text and compared value by value. Where encodesAlike is set,
// the scene is also written in b85 and must contain the same text, which pins down the choice of
// packing and not just the values.
TEST_F(SceneLoadTest, B85TestVectorsDecodeAndEncode)
{
    const struct
    {
        const char *label;
        const char *type;
        unsigned count, keys;
        const char *text;
        // All components in one flat list, key after key and element after element. Double holds
        // every UINT and INT exactly, so one type serves all the cases.
        std::vector<double> values;
        /// Whether this writer gives the same text for these values.
        bool encodesAlike;
    } cases[] = {
        {"one word", "FLOAT", 1, 1, "8s010", {10}, true},
        {"one negative word", "FLOAT", 1, 1, "b)ua[", {-10}, true},
        {"zeros as z",
         "VECTOR",
         4,
         1,
         "b)ua[z8s0108s010z8s010b)ua[zb)ua[8s010zb)ua[",
         {-10, 0, 10, 10, 0, 10, -10, 0, -10, 10, 0, -10},
         true},
        {"ones as y", "VECTOR", 4, 1, "zyzzyzzyzzyz", {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, true},
        {"a run",
         "FLOAT",
         10,
         1,
         "!7uNfZ$$$$,7lsha7VBUT",
         {0.15, 0.15, 0.15, 0.15, 0.15, 0.15, 0.15, 0.15, 0.098313, 0.03},
         true},
        {"runs of colours",
         "RGB",
         3,
         1,
         "!89+]c$$$$'!8A<>J$$$$'!8Fcb9$$$$'",
         {0.5, 0.5, 0.5, 0.8, 0.8, 0.8, 1, 1, 1},
         true},
        {"a run across elements",
         "RGB",
         4,
         1,
         "!8Fcb9$$$$)z7Yn`.7Yn`.7jK[Oyz8.UVk",
         {1, 1, 1, 1, 1, 0, 0.036801, 0.036801, 0.087, 1, 0, 0.3077},
         true},
        {"a matrix with zero runs",
         "MATRIX",
         1,
         1,
         "y!$$$$$$$$$(y!$$$$$$$$$(yzaEX\\C8R5@T:$_k8y",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.526017, 1.838552, 1000, 1},
         true},
        {"two keys in one stream", "VECTOR", 1, 2, "!$$$$$$$$$'y8TFfd8[8>O", {0, 0, 0, 1, 2, 3}, true},
        {"vector2", "VECTOR2", 1, 1, "8+HY88?r5N", {0.25, 0.75}, true},
        {"8-bit run", "UINT", 64, 1, "B!'n-RT$$$$4", std::vector<double>(64, 12), true},
        {"8-bit run and a 1-byte tail", "UINT", 49, 1, "B!%<_l4$$$$0%<", std::vector<double>(49, 4), true},
        {"a 2-byte tail only", "UINT", 2, 1, "B%<V", {4, 3}, true},
        {"8-bit INT", "INT", 12, 1, "B$$$'&$v;]2$ZlQ2", {1, 1, 0, 0, 4, 4, 3, 3, 5, 5, 2, 2}, true},
        {"16 bits",
         "UINT",
         12,
         1,
         "C$[`0E%%RUh%,qKY%Qam_%Qjsa&(LmR",
         {1636, 522, 1637, 811, 1638, 880, 1639, 1225, 1640, 1226, 1641, 1635},
         true},
        {"16 bits with a tail", "UINT", 3, 1, "C$$QNE&97", {1048, 5, 7}, true},
        {"10 bits", "UINT", 6, 1, "F$Glq$$'GF\\", {0, 1, 21, 20, 1, 2}, false},
        {"10 bits padded", "UINT", 1, 1, "F$$$'Q", {300}, true},
        {"32 bits", "UINT", 3, 1, "Ez$$-*%v;Z0$", {0, 65536, 4294967295.0}, true},
        {"negative INT in 32 bits", "INT", 2, 1, "Ev;Z0$z", {-1, 0}, true},
        {"byte run of zeros", "BYTE", 112, 1, "!$$$$$$$$$@", std::vector<double>(112, 0), true},
        {"byte run of ones", "BYTE", 960, 1, "!$?H6($$$&j", std::vector<double>(960, 1), true},
        {"bytes with a tail", "BYTE", 5, 1, "%<V`.%W", {1, 2, 3, 4, 5}, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        AiEnd();
        AiBegin();
        // Built once because it is used twice: as the line to load and as the line to look for in
        // the written text. The first case gives " v 1 1 b85FLOAT", with the leading blank the
        // writer uses as well.
        const std::string header =
            " v " + std::to_string(c.count) + " " + std::to_string(c.keys) + " b85" + c.type;
        ASSERT_TRUE(load(std::string("sphere\n{\n name s\n declare v constant ARRAY ") + c.type + "\n" +
                         header + "\n" + c.text + "\n}\n"));
        const AtArray *array = AiNodeGetArray(node("s"), AtString("v"));
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(AiArrayGetNumElements(array) * AiArrayGetNumKeys(array), c.count * c.keys);
        const uint8_t type = AiArrayGetType(array);
        // Four RGB elements with 12 values give 3 components, and one matrix with 16 values gives
        // 16. For the integer types this is 1, so the element index below equals i.
        const size_t components = c.values.size() / (c.count * c.keys);
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            const uint32_t element = uint32_t(i / components);
            // The integer types are read through their own getters. The types left over, from
            // FLOAT to MATRIX, are plain floats in a row, so the mapped memory can be indexed by
            // component.
            double value = 0;
            if (type == AI_TYPE_INT)
                value = AiArrayGetInt(array, element);
            else if (type == AI_TYPE_UINT)
                value = AiArrayGetUInt(array, element);
            else if (type == AI_TYPE_BYTE)
                value = AiArrayGetByte(array, element);
            else
                value = static_cast<const float *>(AiArrayMapConst(array))[i];
            // The tolerance is 5e-7 up to a size of 1 and grows with the value beyond that, to
            // 5e-4 at 1000. An exact test would fail because 0.15 as a double is not the float
            // nearest to 0.15.
            EXPECT_NEAR(value, c.values[i], 5e-7 * std::max(1.0, std::abs(c.values[i]))) << "value " << i;
        }
        if (c.encodesAlike)
        {
            // The line ends on both sides of the text are part of the search, so extra characters
            // before or after it would count as a difference.
            EXPECT_NE(written(true).find(header + "\n" + c.text + "\n"), std::string::npos) << written(true);
        }
    }
}

TEST_F(SceneLoadTest, DashReadsStandardInput)
{
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before stdin is opened on it.
    std::ofstream(path(), std::ios::binary) << "sphere\n{\n name from_stdin\n}\n";
    ASSERT_NE(std::freopen(path().c_str(), "rb", stdin), nullptr);
    EXPECT_TRUE(AiSceneLoad(nullptr, "-"));
    EXPECT_NE(node("from_stdin"), nullptr);
}

// A missing file and a null name both have to return false and leave one error each, without a
// line and column, since there is no text to point into.
TEST_F(SceneLoadTest, FilesThatCannotBeReadAreErrors)
{
    EXPECT_FALSE(AiSceneLoad(nullptr, "/nonexistent/scene.ass"));
    EXPECT_FALSE(AiSceneLoad(nullptr, nullptr));
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"AiSceneLoad: cannot read \"/nonexistent/scene.ass\"",
                                                      "AiSceneLoad: null file name"}));
}

} // namespace
