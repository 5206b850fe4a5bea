// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Scene text in the renderer's own forms: options blocks and links between shaders.

#include "SceneLoadFixture.h"

namespace
{

// Loads short scene texts into the universe and checks the options node, the shader links and the
// exact messages logged, then in several cases writes the universe and compares the text. Loading
// and writing use the same file, so each written() replaces the text loaded before it. Tests that
// go through several texts restart the universe and clear the log for each, since nodes and
// messages would otherwise carry over. Node pointers do not outlive such a restart, so nodes are
// looked up again after it.
TEST_F(SceneLoadTest, OptionsBlocksUpdateTheOptionsNode)
{
    AiNodeDeclare(node("options"), AtString("shot"), "constant FLOAT");
    // The parameter already exists with this very type, so the repeated declaration has to be
    // accepted and the value after it set.
    ASSERT_TRUE(load("options\n{\n name options\n xres 640\n declare shot constant FLOAT\n shot 12\n}\n"))
        << ::testing::PrintToString(log.errors());
    EXPECT_EQ(AiNodeGetInt(node("options"), AtString("xres")), 640);
    EXPECT_EQ(AiNodeGetFlt(node("options"), AtString("shot")), 12.0f);
    EXPECT_EQ(written(), "options\n{\n name options\n xres 640\n declare shot constant FLOAT\n shot 12\n}\n");
    // The log must be empty here, as the comparison below expects exactly one error in it.
    EXPECT_TRUE(log.errors().empty());

    EXPECT_FALSE(load("options\n{\n name options\n declare shot constant INT\n}\n"));
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"AiSceneLoad: " + path() +
                                       ":4:1: \"shot\" is already declared on node \"options\" as "
                                       "constant FLOAT"});
}

TEST_F(SceneLoadTest, AnOptionsBlockNamedOrNotSetsTheUniversesOptions)
{
    // The second text renames the block and has a sphere refer to it by that name, so the name
    // must lead to the universe's one options node. In both texts the camera is defined after the
    // block that uses it.
    const char *const texts[] = {
        "options\n{\n xres 320\n camera c\n}\npersp_camera\n{\n name c\n}\n",
        "options\n{\n name render_settings\n xres 320\n camera c\n}\npersp_camera\n{\n name c\n}\n"
        "sphere\n{\n name s\n declare settings constant NODE\n settings render_settings\n}\n",
    };
    for (const char *text : texts)
    {
        SCOPED_TRACE(text);
        // A fresh universe brings back the default xres, so the 320 cannot be left over from the
        // text before.
        AiEnd();
        AiBegin();
        log.clear();
        ASSERT_TRUE(load(text)) << ::testing::PrintToString(log.errors());
        // A count of 1 shows that the block updated the existing node and did not create a second
        // one beside it.
        int options = 0;
        AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_OPTIONS);
        for (; !AiNodeIteratorFinished(iterator); AiNodeIteratorGetNext(iterator))
        {
            ++options;
        }
        AiNodeIteratorDestroy(iterator);
        EXPECT_EQ(options, 1);
        EXPECT_EQ(AiNodeGetInt(node("options"), AtString("xres")), 320);
        EXPECT_EQ(AiNodeGetPtr(node("options"), AtString("camera")), node("c"));
        // The sphere is in the second text only; for the first the lookup gives null and the check
        // is skipped.
        if (node("s"))
        {
            EXPECT_EQ(AiNodeGetPtr(node("s"), AtString("settings")), node("options"));
        }
        EXPECT_TRUE(log.warnings().empty());
    }
}

TEST_F(SceneLoadTest, ShaderParametersTakeLinksByNameAndKeepThemThroughARoundTrip)
{
    // The renderer's form: a shader's name, bare or quoted, in place of a value, defined before or after.
    ASSERT_TRUE(load(
        "standard_surface\n{\n name surf\n base_color checker1\n specular_roughness \"my noise\"\n"
        " metalness missing\n base 0.5\n}\nimage\n{\n name checker1\n}\nimage\n{\n name \"my noise\"\n}\n"))
        << ::testing::PrintToString(log.errors());
    AtNode *surf = node("surf");
    EXPECT_EQ(AiNodeGetLink(surf, "base_color"), node("checker1"));
    EXPECT_EQ(AiNodeGetLink(surf, "specular_roughness"), node("my noise"));
    // An unknown name leaves the parameter without a link but does not fail the load, and the line
    // after it, base 0.5, is still read.
    EXPECT_EQ(AiNodeGetLink(surf, "metalness"), nullptr);
    EXPECT_EQ(AiNodeGetFlt(surf, AtString("base")), 0.5f);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"AiSceneLoad: " + path() +
                                                       ":6: no node named \"missing\" for parameter "
                                                       "\"metalness\": not linked"});
    // Written in the same form, so that the network loads back as it was.
    const std::string text = written();
    // Quotes are written where the name holds a space and left out where it does not.
    EXPECT_NE(text.find(" base_color checker1\n specular_roughness \"my noise\"\n"), std::string::npos)
        << text;
    // expectRoundTrip requires a log without warnings, so the one about "missing" has to go first.
    log.clear();
    expectRoundTrip(false);
    // The round trip restarted the universe, so `surf` from above must not be used any more.
    EXPECT_EQ(AiNodeGetLink(node("surf"), "base_color"), node("checker1"));
}

// One output component after the last '.', only when the whole text names no node; written back the same.
TEST_F(SceneLoadTest, LinksToOneOutputComponentLoadAndWriteInTheSameForm)
{
    struct Case
    {
        const char *label;
        const char *param;
        const char *text;
        const char *source;
        // Counts from 0 for r or x up to 3 for a; -1 stands for a link to the whole output.
        int component;
        // Can differ from `text`: "vec.z" is loaded with quotes and written without, as it needs
        // none.
        const char *writtenText;
    };
    const Case cases[] = {
        {"red of a colour", "base_color", "ramp1.r", "ramp1", 0, "ramp1.r"},
        {"alpha", "base_color", "ramp1.a", "ramp1", 3, "ramp1.a"},
        {"a name with @", "base_color", "ramp1@uv.g", "ramp1@uv", 1, "ramp1@uv.g"},
        {"quoted", "emission_color", "\"my ramp.b\"", "my ramp", 2, "\"my ramp.b\""},
        {"vector y into a float", "specular_roughness", "vec.y", "vec", 1, "vec.y"},
        {"vector z", "base", "\"vec.z\"", "vec", 2, "vec.z"},
        {"whole output of a name ending in .x", "base_color", "tex.x", "tex.x", -1, "tex.x"},
        {"whole output of a name with dots", "base_color", "a.b.c", "a.b.c", -1, "a.b.c"},
        {"a dotted name's component", "base_color", "a.b.c.r", "a.b.c", 0, "a.b.c.r"},
    };
    // Both tex and tex.x exist, so the text tex.x could mean a component of the first or the whole
    // of the second; the full name has to win. For a.b.c.r no node has the full name, so the last
    // part is taken as component 0 of a.b.c.
    const std::string shaders = "image\n{\n name ramp1\n}\nimage\n{\n name ramp1@uv\n}\n"
                                "image\n{\n name \"my ramp\"\n}\nimage\n{\n name vec\n}\n"
                                "image\n{\n name tex\n}\nimage\n{\n name tex.x\n}\n"
                                "image\n{\n name a.b.c\n}\n";
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        AiEnd();
        AiBegin();
        log.clear();
        ASSERT_TRUE(load("standard_surface\n{\n name surf\n " + std::string(c.param) + " " + c.text +
                         "\n}\n" + shaders))
            << ::testing::PrintToString(log.errors());
        // No case expects -2, so a lookup that left the value untouched would fail the comparison.
        int component = -2;
        EXPECT_EQ(AiNodeGetLink(node("surf"), c.param, &component), node(c.source));
        EXPECT_EQ(component, c.component);
        EXPECT_TRUE(log.warnings().empty()) << ::testing::PrintToString(log.warnings());
        const std::string text = written();
        // The leading space and the line break pin the whole statement, so a longer value that
        // merely starts the same does not match.
        EXPECT_NE(text.find(" " + std::string(c.param) + " " + c.writtenText + "\n"), std::string::npos)
            << text;
        expectRoundTrip(false);
        // The component is not asked for again, because the round trip already requires the same
        // text, suffix included.
        EXPECT_EQ(AiNodeGetLink(node("surf"), c.param), node(c.source));
    }
}

TEST_F(SceneLoadTest, LinksToNamesTheFileDoesNotDefineAreWarningsAndNoLink)
{
    // "ramp1.w": w is no component, so the whole text is the name, and no node has it.
    for (const char *text : {"missing.r", "ramp1.w", "ramp1.", "ramp1.rg", "missing"})
    {
        SCOPED_TRACE(text);
        AiEnd();
        AiBegin();
        log.clear();
        // ramp1 is defined in each text, so for the texts starting with it the suffix alone
        // prevents the link. The load still succeeds.
        ASSERT_TRUE(load("standard_surface\n{\n name surf\n base_color " + std::string(text) +
                         "\n}\nimage\n{\n name ramp1\n}\n"));
        // There must be no fallback to the part before the dot: "ramp1.rg" may not link to ramp1.
        EXPECT_EQ(AiNodeGetLink(node("surf"), "base_color"), nullptr);
        // The warning quotes the text in full, so "missing.r" is reported with its suffix although
        // r is a valid component.
        EXPECT_EQ(log.warnings(),
                  std::vector<std::string>{"AiSceneLoad: " + path() + ":4: no node named \"" + text +
                                           "\" for parameter \"base_color\": not linked"});
    }
}

} // namespace
