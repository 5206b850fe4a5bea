// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace
{

// Exercises the node API against a live universe: creating nodes, writing and reading typed
// parameters, assigning arrays, looking up names and iterating. Tests create nodes through the
// fixture or AiNode directly, call setters, then compare what the getters return with what was
// written. The inherited log is the second channel of evidence: a refused call must leave its
// message there and leave the stored value as it was. Messages accumulate within a test, so it
// clears the log before provoking the next error. The later tests cover creation from several
// threads, calls after AiEnd and a universe pointer other than null.
class NodeTest : public UniverseTest
{
protected:
    // Without a name the node is unnamed, and messages then call it "unnamed node". A failed
    // creation is recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value, so the caller still receives the null pointer and carries on.
    AtNode *make(const char *type, const char *name = "")
    {
        AtNode *node = AiNode(nullptr, AtString(type), AtString(name));
        EXPECT_TRUE(node) << type;
        return node;
    }
};

// A write through one setter and the read back through its getter.
struct TypedCase
{
    // Goes into SCOPED_TRACE, so a failure inside a shared loop names the row it came from.
    const char *label;
    const char *nodeType;
    const char *param;
    // A std::function rather than a plain function pointer, because the "node" row captures the
    // camera it writes and compares.
    std::function<void(AtNode *, AtString)> set;
    std::function<void(const AtNode *, AtString)> check;
};

TEST_F(NodeTest, SettersAndGettersOfEveryTypeRoundTrip)
{
    AtMatrix matrix = AiM4Identity();
    // One entry off the diagonal makes the matrix differ both from the identity and from its own
    // transpose, so a default or a swapped row and column order would fail the comparison.
    matrix[0][3] = 2.0f;
    // Must exist before the table is built, since the lambdas of the "node" row copy this pointer
    // when they are created.
    AtNode *camera = make("persp_camera");
    // The values are chosen to differ from what a wrong conversion would leave: -4 needs the sign,
    // 4000000000 is above the largest int (2147483647), and the colour and vector components
    // differ from each other so that swapped channels show. Floats are compared exactly because
    // the same literal is written and expected.
    const TypedCase cases[] = {
        {"byte", "polymesh", "subdiv_iterations", [](AtNode *n, AtString p) { AiNodeSetByte(n, p, 3); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetByte(n, p), 3); }},
        {"int", "options", "AA_samples", [](AtNode *n, AtString p) { AiNodeSetInt(n, p, -4); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetInt(n, p), -4); }},
        {"uint", "sphere", "id", [](AtNode *n, AtString p) { AiNodeSetUInt(n, p, 4000000000u); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetUInt(n, p), 4000000000u); }},
        {"bool", "polymesh", "smoothing", [](AtNode *n, AtString p) { AiNodeSetBool(n, p, true); },
         [](const AtNode *n, AtString p) { EXPECT_TRUE(AiNodeGetBool(n, p)); }},
        {"float", "sphere", "radius", [](AtNode *n, AtString p) { AiNodeSetFlt(n, p, 2.5f); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetFlt(n, p), 2.5f); }},
        {"rgb", "standard_surface", "base_color",
         [](AtNode *n, AtString p) { AiNodeSetRGB(n, p, 0.1f, 0.2f, 0.3f); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetRGB(n, p), AtRGB(0.1f, 0.2f, 0.3f)); }},
        {"rgba", "image", "missing_texture_color",
         [](AtNode *n, AtString p) { AiNodeSetRGBA(n, p, 0.1f, 0.2f, 0.3f, 0.4f); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetRGBA(n, p), AtRGBA(0.1f, 0.2f, 0.3f, 0.4f)); }},
        {"vector", "sphere", "center", [](AtNode *n, AtString p) { AiNodeSetVec(n, p, 1, 2, 3); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetVec(n, p), AtVector(1, 2, 3)); }},
        {"vector2", "ortho_camera", "screen_window_min",
         [](AtNode *n, AtString p) { AiNodeSetVec2(n, p, -2, -3); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetVec2(n, p), AtVector2(-2, -3)); }},
        {"string", "image", "filename", [](AtNode *n, AtString p) { AiNodeSetStr(n, p, AtString("a.tx")); },
         [](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetStr(n, p), AtString("a.tx")); }},
        {"node", "options", "camera", [camera](AtNode *n, AtString p) { AiNodeSetPtr(n, p, camera); },
         [camera](const AtNode *n, AtString p) { EXPECT_EQ(AiNodeGetPtr(n, p), camera); }},
    };
    for (const TypedCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        // A fresh node per row, so no row reads a value left by an earlier one.
        AtNode *node = make(c.nodeType);
        c.set(node, AtString(c.param));
        c.check(node, AtString(c.param));
    }
    AtNode *sphere = make("sphere");
    // The matrix goes through a user parameter, which has to be declared on this node before it
    // can be set. If the declaration fails the rest has nothing to test, hence ASSERT.
    ASSERT_TRUE(AiNodeDeclare(sphere, AtString("xform"), "constant MATRIX"));
    AiNodeSetMatrix(sphere, AtString("xform"), matrix);
    EXPECT_EQ(AiNodeGetMatrix(sphere, AtString("xform")), matrix);
    // The log is not cleared in this test, so this covers the table rows as well as the matrix.
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(NodeTest, NewNodesHoldTheDefaults)
{
    AtNode *camera = make("persp_camera");
    // 54.43 and 0.0001 have no exact float form, so these two comparisons allow a few units of
    // rounding, unlike the exact ones below.
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("fov")), 54.43f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("near_clip")), 0.0001f);
    EXPECT_EQ(AiNodeGetVec2(camera, AtString("screen_window_max")), AtVector2(1, 1));
    AtNode *mesh = make("polymesh");
    EXPECT_EQ(AiNodeGetByte(mesh, AtString("visibility")), 255);
    EXPECT_EQ(AiNodeGetFlt(mesh, AtString("motion_end")), 1.0f);
    // Array parameters have defaults too: "matrix" starts with one identity element, while "vidxs"
    // starts as an array with no elements that still knows its type. Neither is null.
    const AtArray *matrix = AiNodeGetArray(mesh, AtString("matrix"));
    ASSERT_TRUE(matrix);
    EXPECT_EQ(AiArrayGetNumElements(matrix), 1u);
    EXPECT_EQ(AiArrayGetMtx(matrix, 0), AiM4Identity());
    const AtArray *vidxs = AiNodeGetArray(mesh, AtString("vidxs"));
    ASSERT_TRUE(vidxs);
    EXPECT_EQ(AiArrayGetNumElements(vidxs), 0u);
    EXPECT_EQ(AiArrayGetType(vidxs), AI_TYPE_UINT);
}

TEST_F(NodeTest, InstancesHoldTheRenderersDefaults)
{
    AtNode *instance = make("ginstance");
    EXPECT_EQ(AiNodeEntryGetType(AiNodeGetNodeEntry(instance)), AI_NODE_SHAPE);
    // A new instance refers to nothing until a node is assigned, and reading the empty reference
    // is not an error, as the final log check confirms.
    EXPECT_EQ(AiNodeGetPtr(instance, AtString("node")), nullptr);
    EXPECT_TRUE(AiNodeGetBool(instance, AtString("inherit_xform")));
    EXPECT_TRUE(AiNodeGetBool(instance, AtString("self_shadows")));
    EXPECT_EQ(AiNodeGetByte(instance, AtString("visibility")), 255);
    EXPECT_EQ(AiArrayGetMtx(AiNodeGetArray(instance, AtString("matrix")), 0), AiM4Identity());
    const AtArray *shader = AiNodeGetArray(instance, AtString("shader"));
    ASSERT_TRUE(shader);
    EXPECT_EQ(AiArrayGetNumElements(shader), 0u);
    // The empty array already carries the NODE type, so code can ask for the type before any
    // shader is assigned.
    EXPECT_EQ(AiArrayGetType(shader), AI_TYPE_NODE);

    AtNode *mesh = make("polymesh", "shape");
    AiNodeSetPtr(instance, AtString("node"), mesh);
    EXPECT_EQ(AiNodeGetPtr(instance, AtString("node")), mesh);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(NodeTest, WrongTypesAreErrorsAndWriteNothing)
{
    AtNode *sphere = make("sphere", "ball");
    const AtString radius("radius");
    const struct
    {
        const char *label;
        // The lambdas capture the locals by reference, which is valid because they run in the loop
        // below, within the same scope.
        std::function<void()> call;
        // Only a part of the expected message. Some rows spell out function, parameter and node,
        // the others just the distinguishing end.
        const char *error;
    } cases[] = {
        {"int on float", [&] { AiNodeSetInt(sphere, radius, 3); },
         "AiNodeSetInt: parameter \"radius\" of node \"ball\" of type \"sphere\" has type FLOAT"},
        {"string on float", [&] { AiNodeSetStr(sphere, radius, AtString("3")); }, "has type FLOAT"},
        {"pointer on float", [&] { AiNodeSetPtr(sphere, radius, sphere); }, "has type FLOAT"},
        {"float on array", [&] { AiNodeSetFlt(sphere, AtString("matrix"), 1.0f); }, "has type ARRAY MATRIX"},
        {"unknown parameter", [&] { AiNodeSetFlt(sphere, AtString("radiu"), 1.0f); },
         "AiNodeSetFlt: node \"ball\" of type \"sphere\" has no parameter \"radiu\""},
        {"null node", [&] { AiNodeSetFlt(nullptr, radius, 1.0f); }, "AiNodeSetFlt: null node"},
        {"getter of another type", [&] { EXPECT_EQ(AiNodeGetInt(sphere, radius), 0); }, "has type FLOAT"},
        {"getter of unknown parameter", [&] { EXPECT_EQ(AiNodeGetArray(sphere, AtString("x")), nullptr); },
         "has no parameter \"x\""},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Drops the previous row's error, so the check below sees only what this call logged.
        log.clear();
        c.call();
        EXPECT_TRUE(oneErrorContaining(log, c.error));
    }
    // 0.5 is the radius of a new sphere. Reading it after the whole table shows that none of the
    // refused writes to the radius, such as the int 3 or the string "3", got through.
    EXPECT_EQ(AiNodeGetFlt(sphere, radius), 0.5f);
}

TEST_F(NodeTest, EnumsTakeIndicesAndNames)
{
    AtNode *mesh = make("polymesh");
    const AtString subdivType("subdiv_type");
    // An enum can be read as a name or as an index, whichever way it was written: "catclark" reads
    // back as 1, and index 2 reads back as "linear".
    EXPECT_EQ(AiNodeGetStr(mesh, subdivType), AtString("none"));
    AiNodeSetStr(mesh, subdivType, AtString("catclark"));
    EXPECT_EQ(AiNodeGetInt(mesh, subdivType), 1);
    AiNodeSetInt(mesh, subdivType, 2);
    EXPECT_EQ(AiNodeGetStr(mesh, subdivType), AtString("linear"));
    EXPECT_TRUE(log.errors().empty());

    AiNodeSetStr(mesh, subdivType, AtString("loop"));
    EXPECT_TRUE(oneErrorContaining(log,
                                   "enum parameter \"subdiv_type\" of unnamed node of type \"polymesh\" has "
                                   "no value \"loop\""));
    log.clear();
    // 3 is the first index past "linear", so this tests the upper bound itself.
    AiNodeSetInt(mesh, subdivType, 3);
    EXPECT_TRUE(oneErrorContaining(log, "index 3 out of range for enum parameter \"subdiv_type\""));
    // Still the 2 written earlier: neither the unknown name nor the index out of range changed the
    // value.
    EXPECT_EQ(AiNodeGetInt(mesh, subdivType), 2);
}

TEST_F(NodeTest, IntAndUIntArraysAreAcceptedForEachOther)
{
    AtNode *mesh = make("polymesh");
    const int nsides[] = {4, 3};
    AiNodeSetArray(mesh, AtString("nsides"), AiArrayConvert(2, 1, AI_TYPE_INT, nsides));
    const AtArray *stored = AiNodeGetArray(mesh, AtString("nsides"));
    ASSERT_TRUE(stored);
    // The array is not converted on the way in. It stays INT inside a UINT parameter, and
    // AiArrayGetUInt reads across the two types, so code that reads such a parameter must not
    // assume the element type equals the declared one.
    EXPECT_EQ(AiArrayGetType(stored), AI_TYPE_INT);
    EXPECT_EQ(AiArrayGetUInt(stored, 1), 3u);

    // The opposite direction, a UINT array in a parameter declared as INT, needs a user parameter
    // for the test.
    ASSERT_TRUE(AiNodeDeclare(mesh, AtString("ids"), "constant ARRAY INT"));
    AiNodeSetArray(mesh, AtString("ids"), AiArrayAllocate(5, 1, AI_TYPE_UINT));
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(mesh, AtString("ids"))), 5u);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(NodeTest, ArraysOfAnotherElementTypeAreRefusedAndDestroyed)
{
    AtNode *mesh = make("polymesh");
    // The new array is passed straight in and no pointer to it is kept, so the test neither reads
    // nor frees it after the refusal.
    AiNodeSetArray(mesh, AtString("nsides"), AiArrayAllocate(2, 1, AI_TYPE_FLOAT));
    EXPECT_TRUE(oneErrorContaining(log,
                                   "parameter \"nsides\" of unnamed node of type \"polymesh\" has type ARRAY "
                                   "UINT and cannot take an array of 2 FLOAT elements and 1 keys"));
    // Zero elements is what a new mesh holds, so the refused array of 2 did not replace the
    // default.
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(mesh, AtString("nsides"))), 0u);
    log.clear();
    AiNodeSetArray(mesh, AtString("no_such_param"), AiArrayAllocate(2, 1, AI_TYPE_FLOAT));
    EXPECT_TRUE(oneErrorContaining(log, "has no parameter \"no_such_param\""));
}

TEST_F(NodeTest, SetArrayTakesOwnership)
{
    AtNode *mesh = make("polymesh");
    AtArray *array = AiArrayAllocate(3, 1, AI_TYPE_VECTOR);
    AiNodeSetArray(mesh, AtString("vlist"), array);
    // Comparing the pointers shows that the node holds this very array and not a copy. From here
    // on the caller must not free it.
    EXPECT_EQ(AiNodeGetArray(mesh, AtString("vlist")), array);

    // The pointer is still readable, but three misuses follow: freeing an array a node owns,
    // giving it to a second parameter, and assigning null. Each must fail with its own message.
    AiArrayDestroy(array);
    EXPECT_TRUE(oneErrorContaining(log, "AiArrayDestroy: the array belongs to a node"));
    log.clear();
    AiNodeSetArray(mesh, AtString("nlist"), array);
    EXPECT_TRUE(oneErrorContaining(log, "already belongs to a node"));
    log.clear();
    AiNodeSetArray(mesh, AtString("vlist"), nullptr);
    EXPECT_TRUE(oneErrorContaining(log, "AiNodeSetArray: null array"));
    // After the three refusals "vlist" still has its 3 elements, so null does not clear a
    // parameter and the failed destroy released nothing.
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(mesh, AtString("vlist"))), 3u);
}

// Text as the renderer prints a pointer.
std::string pointerText(const void *pointer)
{
    // The form of %p depends on the C library, so the expected text is made with the same format
    // instead of being written by hand. A 64-bit address such as 0x and 16 digits takes 19
    // characters with the terminator, well within 32.
    char text[32];
    std::snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

// Makes an array with one key. The values are copied, so a temporary vector may be passed; the
// result is meant to be handed on to AiNodeSetArray, which takes it over.
AtArray *intArray(const std::vector<int> &values)
{
    return AiArrayConvert(uint32_t(values.size()), 1, AI_TYPE_INT, values.data());
}

TEST_F(NodeTest, NodeValuesMustBeNodesOfTheUniverse)
{
    // The options node is there without being created by the test.
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AtNode *camera = make("persp_camera", "cam");
    AtNode *sphere = make("sphere", "ball");
    // The address of a local int is a valid pointer that belongs to no node, so a node check has
    // to compare it with the known nodes.
    int notANode = 0;
    const std::string fake = pointerText(&notANode);

    AiNodeSetPtr(options, AtString("camera"), &notANode);
    EXPECT_TRUE(oneErrorContaining(log, "AiNodeSetPtr: parameter \"camera\" of node \"options\" of type "
                                        "\"options\" has type NODE and " +
                                            fake + " is not a node of the universe"));
    EXPECT_EQ(AiNodeGetPtr(options, AtString("camera")), nullptr);

    log.clear();
    // A good element comes first, so the message has to name element 1, and one bad element is
    // enough to refuse the whole array: "shader" stays empty.
    void *shaders[] = {camera, &notANode};
    AiNodeSetArray(sphere, AtString("shader"), AiArrayConvert(2, 1, AI_TYPE_NODE, shaders));
    EXPECT_TRUE(oneErrorContaining(log, "AiNodeSetArray: parameter \"shader\" of node \"ball\" of type "
                                        "\"sphere\" has type ARRAY NODE and element 1 (" +
                                            fake + ") is not a node of the universe"));
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(sphere, AtString("shader"))), 0u);

    // Nodes and null are taken.
    log.clear();
    AiNodeSetPtr(options, AtString("camera"), camera);
    EXPECT_EQ(AiNodeGetPtr(options, AtString("camera")), camera);
    AiNodeSetPtr(options, AtString("camera"), nullptr);
    EXPECT_EQ(AiNodeGetPtr(options, AtString("camera")), nullptr);
    // A camera is accepted as a shader, so the check asks whether the pointer is a node of the
    // universe and not which kind of node it is. Null is allowed as an element too.
    void *validShaders[] = {camera, nullptr};
    AiNodeSetArray(sphere, AtString("shader"), AiArrayConvert(2, 1, AI_TYPE_NODE, validShaders));
    EXPECT_EQ(AiArrayGetPtr(AiNodeGetArray(sphere, AtString("shader")), 0), camera);
    EXPECT_TRUE(log.errors().empty());

    // What is written in place into a NODE array is not checked; the scene writer reads only nodes.
    static_cast<void **>(AiArrayMap(AiNodeGetArray(sphere, AtString("shader"))))[0] = &notANode;
    const std::string path = ::testing::TempDir() + "AiNodeTestNodeValues.ass";
    ASSERT_TRUE(AiSceneWrite(nullptr, path.c_str()));
    std::ifstream file(path);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // Two elements, one key, type NODE. The first NULL stands for the pointer written in place,
    // which is not a node, and the second for the element that was null all along.
    EXPECT_NE(text.find(" shader 2 1 NODE\n  NULL NULL\n"), std::string::npos) << text;
}

TEST_F(NodeTest, UIntParametersRefuseNegativeValues)
{
    AtNode *mesh = make("polymesh", "m");
    // The "stidxs" row below depends on this: declaring "st" as indexed is what gives the mesh an
    // index parameter of that name.
    ASSERT_TRUE(AiNodeDeclare(mesh, AtString("st"), "indexed VECTOR2"));
    const struct
    {
        const char *param;
        // The message gives the first negative value and its position, counted from 0: {3, 4, -9}
        // reports -9 at element 2. The lowest int is written as -2147483647 - 1 because 2147483648
        // does not fit in an int.
        std::vector<int> values;
        std::string error;
    } cases[] = {
        {"vidxs", {0, -1, 2}, "has type ARRAY UINT and cannot take the negative value -1 (element 1)"},
        {"nsides",
         {-2147483647 - 1},
         "has type ARRAY UINT and cannot take the negative value -2147483648 (element 0)"},
        {"stidxs", {3, 4, -9}, "has type ARRAY UINT and cannot take the negative value -9 (element 2)"},
        {"vidxs",
         {0, 1, 2, 3, 4, 5, 6, -7, 8},
         "has type ARRAY UINT and cannot take the negative value -7 (element 7)"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.param);
        log.clear();
        AiNodeSetArray(mesh, AtString(c.param), intArray(c.values));
        EXPECT_TRUE(oneErrorContaining(log, std::string("AiNodeSetArray: parameter \"") + c.param +
                                                "\" of node \"m\" of type \"polymesh\" " + c.error));
        // Also holds when "vidxs" comes round a second time, since its first array was refused as
        // well.
        EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(mesh, AtString(c.param))), 0u);
    }

    // Values that are not negative are taken, and the held INT array then refuses negative elements.
    log.clear();
    AiNodeSetArray(mesh, AtString("vidxs"), intArray({0, 1, 2}));
    // The array keeps its INT storage but now follows the rule of the UINT parameter that owns it,
    // so element setters can fail on it from here on.
    AtArray *held = AiNodeGetArray(mesh, AtString("vidxs"));
    EXPECT_EQ(AiArrayGetNumElements(held), 3u);
    EXPECT_TRUE(log.errors().empty());
    EXPECT_FALSE(AiArraySetInt(held, 1, -5));
    EXPECT_TRUE(oneErrorContaining(log, "AiArraySetInt: the array holds UINT values and cannot take the "
                                        "negative value -5"));
    log.clear();
    // The storage is a signed int, so 3000000000 would become 3000000000 - 4294967296 =
    // -1294967296, which is the value the message reports.
    EXPECT_FALSE(AiArraySetUInt(held, 1, 3000000000u));
    EXPECT_TRUE(oneErrorContaining(log, "AiArraySetUInt: the array holds UINT values and cannot take the "
                                        "negative value -1294967296"));
    log.clear();
    // One value for each of the three elements, with only the middle one negative.
    const int negativeKey[] = {1, -1, 1};
    EXPECT_FALSE(AiArraySetKey(held, 0, negativeKey));
    EXPECT_TRUE(oneErrorContaining(log, "AiArraySetKey: the array holds UINT values and cannot take the "
                                        "negative value -1"));
    EXPECT_TRUE(AiArraySetInt(held, 1, 7));
    EXPECT_EQ(AiArrayGetUInt(held, 1), 7u);
    // Element 2 still holds its original 2 and not the 1 from the refused key.
    EXPECT_EQ(AiArrayGetUInt(held, 2), 2u);
}

TEST_F(NodeTest, SingleValueParametersTakeMotionKeys)
{
    AtNode *camera = make("persp_camera");
    const AtString fov("fov");
    // Null here means that the parameter holds a single value without keys. It is not treated as a
    // type mismatch: the log is still empty further down.
    EXPECT_EQ(AiNodeGetArray(camera, fov), nullptr);
    const float keys[] = {40.0f, 50.0f, 60.0f};
    AiNodeSetArray(camera, fov, AiArrayConvert(1, 3, AI_TYPE_FLOAT, keys));
    // With motion keys present the plain getter returns the first key, 40 of 40, 50 and 60.
    EXPECT_EQ(AiNodeGetFlt(camera, fov), 40.0f);
    const AtArray *stored = AiNodeGetArray(camera, fov);
    ASSERT_TRUE(stored);
    EXPECT_EQ(AiArrayGetNumKeys(stored), 3);
    // There is one element per key, so index 2 is the third key.
    EXPECT_EQ(AiArrayGetFlt(stored, 2), 60.0f);

    const AtVector2 windows[] = {{-1, -1}, {-2, -2}};
    AiNodeSetArray(camera, AtString("screen_window_min"), AiArrayConvert(1, 2, AI_TYPE_VECTOR2, windows));
    EXPECT_EQ(AiNodeGetVec2(camera, AtString("screen_window_min")), AtVector2(-1, -1));
    EXPECT_TRUE(log.errors().empty());

    // Writing a single value discards the keys, and the parameter goes back to having no array.
    AiNodeSetFlt(camera, fov, 30.0f);
    EXPECT_EQ(AiNodeGetArray(camera, fov), nullptr);
    EXPECT_EQ(AiNodeGetFlt(camera, fov), 30.0f);
}

TEST_F(NodeTest, MotionKeysNeedOneElementOfTheParameterType)
{
    AtNode *sphere = make("sphere");
    const AtString radius("radius");
    const struct
    {
        const char *label;
        // Each array breaks one condition only: the first has the right type but two elements, the
        // second has one element of the wrong type. Both are allocated with the table and handed
        // to the node once, in the loop.
        AtArray *array;
    } cases[] = {
        {"two elements", AiArrayAllocate(2, 2, AI_TYPE_FLOAT)},
        {"another type", AiArrayAllocate(1, 2, AI_TYPE_VECTOR)},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        AiNodeSetArray(sphere, radius, c.array);
        EXPECT_TRUE(
            oneErrorContaining(log, "parameter \"radius\" of unnamed node of type \"sphere\" has type FLOAT "
                                    "and cannot take an array"));
    }
    log.clear();
    // An enum takes an int index through AiNodeSetInt, yet it refuses motion keys even when they
    // are a single INT element.
    AiNodeSetArray(make("polymesh"), AtString("subdiv_type"), AiArrayAllocate(1, 2, AI_TYPE_INT));
    EXPECT_TRUE(oneErrorContaining(log, "has type ENUM and cannot take an array"));
    EXPECT_EQ(AiNodeGetArray(sphere, radius), nullptr);
}

TEST_F(NodeTest, NamesFindNodes)
{
    AtNode *first = make("sphere", "ball");
    EXPECT_STREQ(AiNodeGetName(first), "ball");
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("ball")), first);
    // Two lookups in a row must give the same node; the next line excludes the case where both are
    // null.
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("options")),
              AiNodeLookUpByName(nullptr, AtString("options")));
    EXPECT_NE(AiNodeLookUpByName(nullptr, AtString("options")), nullptr);
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("nothing")), nullptr);
    // An unnamed node returns an empty string and not null, and creating one logs no warning about
    // names.
    EXPECT_STREQ(AiNodeGetName(make("sphere")), "");
    EXPECT_TRUE(log.warnings().empty());

    // A duplicate name is a warning and not an error: the second node is made, but lookup goes on
    // returning the first.
    AtNode *second = make("polymesh", "ball");
    EXPECT_TRUE(second);
    // ASSERT, because the next line indexes the list.
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0], "AiNode: a node named \"ball\" already exists");
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("ball")), first);

    // Setting the "name" parameter renames the node for lookups too. That frees "ball", which now
    // leads to the second node that had been hidden behind the first.
    AiNodeSetStr(first, AtString("name"), AtString("globe"));
    EXPECT_STREQ(AiNodeGetName(first), "globe");
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("globe")), first);
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("ball")), second);
}

TEST_F(NodeTest, ChildrenAreFoundUnderTheirParentFirst)
{
    AtNode *parent = make("sphere", "parent");
    AtNode *outer = make("sphere", "leaf");
    // The same name under another parent is no duplicate, so no warning is expected at the end.
    AtNode *inner = AiNode(nullptr, AtString("sphere"), AtString("leaf"), parent);
    EXPECT_EQ(AiNodeGetParent(inner), parent);
    EXPECT_EQ(AiNodeGetParent(outer), nullptr);
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("leaf"), parent), inner);
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("leaf")), outer);
    // The node named "parent" is not its own child, so a search that finds nothing under the given
    // parent goes on to the outer level.
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("parent"), parent), parent);
    EXPECT_TRUE(log.warnings().empty());
}

TEST_F(NodeTest, UnknownTypesMakeNoNode)
{
    EXPECT_EQ(AiNode(nullptr, AtString("teapot"), AtString("t")), nullptr);
    EXPECT_TRUE(oneErrorContaining(log, "AiNode: unknown node type \"teapot\""));
    // The failed creation must not leave its name behind.
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("t")), nullptr);
}

TEST_F(NodeTest, IteratorsGiveNodesInCreationOrder)
{
    make("sphere", "a");
    make("persp_camera", "b");
    make("polymesh", "c");
    // An output node is of no kind: only the mask of every kind finds it.
    make("render_output", "d");
    const struct
    {
        // Kinds can be combined with |. The result stays in creation order, with the options node
        // ahead of the nodes made here, whatever the order of the bits in the mask.
        unsigned mask;
        std::vector<std::string> names;
    } cases[] = {
        {AI_NODE_ALL, {"options", "a", "b", "c", "d"}},
        {AI_NODE_SHAPE, {"a", "c"}},
        {AI_NODE_CAMERA | AI_NODE_OPTIONS, {"options", "b"}},
        {AI_NODE_LIGHT, {}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.mask);
        AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, c.mask);
        std::vector<std::string> names;
        while (!AiNodeIteratorFinished(iterator))
        {
            names.push_back(AiNodeGetName(AiNodeIteratorGetNext(iterator)));
        }
        // Asking again after the end gives null, which the thread test below relies on to stop its
        // loop.
        EXPECT_EQ(AiNodeIteratorGetNext(iterator), nullptr);
        AiNodeIteratorDestroy(iterator);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(NodeTest, NodesOfSeveralThreadsAreKept)
{
    constexpr int threadCount = 8;
    constexpr int nodesPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        // The thread number is captured by value because the loop changes t while the thread runs.
        // Names contain both counters, so no two threads use the same name, and each thread writes
        // only to nodes it made itself.
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < nodesPerThread; ++i)
                {
                    const std::string name = "n" + std::to_string(t) + "_" + std::to_string(i);
                    AtNode *node = AiNode(nullptr, AtString("sphere"), AtString(name.c_str()));
                    AiNodeSetFlt(node, AtString("radius"), float(i));
                    AiNodeDeclare(node, AtString("thread"), "constant INT");
                    AiNodeSetInt(node, AtString("thread"), t);
                }
            });
    }
    // Joining first means that nothing is being written while the checks below read the log and
    // the nodes.
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    // The threads contain no checks of their own, so a failure inside them has to show up here as
    // a logged message.
    EXPECT_TRUE(log.messages().empty());
    for (int t = 0; t < threadCount; ++t)
    {
        // Node 7 of each thread is the sample: its radius must be 7 and its declared parameter
        // must hold the number of the thread that made it.
        const std::string name = "n" + std::to_string(t) + "_7";
        const AtNode *node = AiNodeLookUpByName(nullptr, AtString(name.c_str()));
        ASSERT_TRUE(node);
        EXPECT_EQ(AiNodeGetFlt(node, AtString("radius")), 7.0f);
        EXPECT_EQ(AiNodeGetInt(node, AtString("thread")), t);
    }
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE);
    int count = 0;
    while (AiNodeIteratorGetNext(iterator))
    {
        ++count;
    }
    AiNodeIteratorDestroy(iterator);
    // 8 threads with 200 spheres each give 1600. The options node is not counted because the mask
    // admits only shapes.
    EXPECT_EQ(count, threadCount * nodesPerThread);
}

TEST_F(NodeTest, NothingWorksOutsideAnActiveUniverse)
{
    AiEnd();
    // Removes whatever was logged up to and including the shutdown.
    log.clear();
    // Each call must fail softly, with an empty result where it returns one and a single error in
    // the log. The last row shows that ending twice is an error as well.
    const std::function<void()> calls[] = {
        [] { EXPECT_EQ(AiNode(nullptr, AtString("sphere")), nullptr); },
        [] { EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("options")), nullptr); },
        [] { EXPECT_EQ(AiNodeEntryLookUp(AtString("sphere")), nullptr); },
        [] { EXPECT_EQ(AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL), nullptr); },
        [] { EXPECT_EQ(AiNodeGetInt(nullptr, AtString("id")), 0); },
        [] { EXPECT_FALSE(AiNodeDeclare(nullptr, AtString("x"), "constant INT")); },
        [] { EXPECT_FALSE(AiMetaDataLoadFile("/nonexistent.mtd")); },
        [] { EXPECT_FALSE(AiSceneWrite(nullptr, "-")); },
        [] { AiLoadPlugins("/nonexistent"); },
        [] { AiEnd(); },
    };
    for (const auto &call : calls)
    {
        log.clear();
        call();
        EXPECT_EQ(log.errors().size(), 1u);
    }
}

TEST_F(NodeTest, OnlyTheDefaultUniverseExists)
{
    // Any pointer other than null will do as a foreign universe. The log object is not one, so
    // AiNode has to refuse the pointer without reading through it.
    auto *other = reinterpret_cast<AtUniverse *>(&log);
    EXPECT_EQ(AiNode(other, AtString("sphere")), nullptr);
    EXPECT_TRUE(oneErrorContaining(log, "AiNode: only the default universe (null) exists"));
}

} // namespace
