// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/CameraAlgo.h"
#include "TovlinArnold/CurvesAlgo.h"
#include "TovlinArnold/MeshAlgo.h"
#include "TovlinArnold/PointsAlgo.h"
#include "TovlinArnold/SphereAlgo.h"

#include "Fixtures.h"

#include "Tovlin/Exception.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinArnoldTest;

namespace
{

/// An object type of a host's own, with a converter registered by the tests.
class HostObject : public Tovlin::Object
{
public:
    static Tovlin::TypeId staticTypeId() { return static_cast<Tovlin::TypeId>(900001); }
    // This id, as the object reports it, decides which converter is used;
    // LookupIsByExactTypeIdNotInheritance pins that down.
    Tovlin::TypeId typeId() const override { return staticTypeId(); }
    const char *typeName() const override { return "HostObject"; }
    // Answers for its own id and then asks the base, so a DerivedHostObject counts as a HostObject
    // too. That makes the exact lookup test meaningful.
    bool isInstanceOf(Tovlin::TypeId typeId) const override
    {
        return typeId == staticTypeId() || Object::isInstanceOf(typeId);
    }

protected:
    // Each class in this family overrides doCopy with its own type; an inherited one would give a
    // plain HostObject for a derived object.
    Tovlin::ObjectPtr doCopy() const override { return new HostObject(*this); }
};

/// Derives from HostObject but reports a type id of its own.
class DerivedHostObject : public HostObject
{
public:
    static Tovlin::TypeId staticTypeId() { return static_cast<Tovlin::TypeId>(900002); }
    Tovlin::TypeId typeId() const override { return staticTypeId(); }
    bool isInstanceOf(Tovlin::TypeId typeId) const override
    {
        return typeId == staticTypeId() || HostObject::isInstanceOf(typeId);
    }

protected:
    Tovlin::ObjectPtr doCopy() const override { return new DerivedHostObject(*this); }
};

/// A host type registered without a motion converter.
class SingleOnlyObject : public HostObject
{
public:
    static Tovlin::TypeId staticTypeId() { return static_cast<Tovlin::TypeId>(900003); }
    Tovlin::TypeId typeId() const override { return staticTypeId(); }

protected:
    Tovlin::ObjectPtr doCopy() const override { return new SingleOnlyObject(*this); }
};

/// What the test converters were last called with.
struct Call
{
    // Which of the two recording converters ran. SetUp clears it, so a test that finds it still
    // clear knows that neither was reached.
    std::string converter;
    // Plain pointers that own nothing, good for comparing addresses while the objects of the
    // running test exist.
    std::vector<const Tovlin::Object *> objects;
    float motionStart = 0;
    float motionEnd = 0;
    const AtNode *parent = nullptr;
};
// Written by convertSingle and convertMotion and read by the tests. Each call overwrites the one
// before, so a test must look at it before it converts again.
Call g_lastCall;

AtNode *convertSingle(const Tovlin::Object *object, const std::string &nodeName, const AtNode *parentNode)
{
    // The single form gets no motion range, so the record holds zeros for it.
    g_lastCall = {"single", {object}, 0, 0, parentNode};
    // Makes a real node with the name given, so that tests can check the name or look for the node
    // afterwards. The node type plays no part in the tests.
    return AiNode(nullptr, "sphere", AtString(nodeName.c_str()), parentNode);
}

AtNode *convertMotion(const std::vector<const Tovlin::Object *> &samples, float motionStart, float motionEnd,
                      const std::string &nodeName, const AtNode *parentNode)
{
    // Keeps the samples just as they came, so a test can compare them address by address and in
    // order.
    g_lastCall = {"motion", samples, motionStart, motionEnd, parentNode};
    return AiNode(nullptr, "sphere", AtString(nodeName.c_str()), parentNode);
}

AtNode *refuseConversion(const Tovlin::Object *, const std::string &, const AtNode *)
{
    // Stands in wherever a registration must have no effect: if it were used after all, the
    // conversion would throw instead of giving a node.
    throw Tovlin::Exception("refused");
}

class NodeAlgoTest : public UniverseTest
{
protected:
    // Runs once, before the first test of the suite. The first registration for an id wins, so the
    // order here matters: were the refusing converter registered first for HostObject, the tests
    // that convert one would throw.
    static void SetUpTestSuite()
    {
        NodeAlgo::registerConverter(HostObject::staticTypeId(), convertSingle, convertMotion);
        NodeAlgo::registerConverter(SingleOnlyObject::staticTypeId(), convertSingle, nullptr);
        // Later registrations for a registered type id are ignored.
        NodeAlgo::registerConverter(HostObject::staticTypeId(), refuseConversion, nullptr);
    }

    void SetUp() override
    {
        // The base fixture is set up first, and then the record is cleared of what an earlier test
        // left, including pointers to objects that are gone.
        UniverseTest::SetUp();
        g_lastCall = Call();
    }
};

TEST_F(NodeAlgoTest, SingleObjectGoesToItsConverter)
{
    const HostObject object;
    AtNode *node = NodeAlgo::convert(&object, "host", nullptr);
    ASSERT_TRUE(node);
    EXPECT_STREQ(AiNodeGetName(node), "host");
    EXPECT_EQ(g_lastCall.converter, "single");
    EXPECT_EQ(g_lastCall.objects, std::vector<const Tovlin::Object *>{&object});
}

TEST_F(NodeAlgoTest, LookupIsByExactTypeIdNotInheritance)
{
    const DerivedHostObject derived;
    EXPECT_EQ(NodeAlgo::convert(&derived, "derived", nullptr), nullptr);
    // A DerivedHostObject passes isInstanceOf for HostObject, which has converters of both forms.
    // A lookup that followed inheritance would run one of them and fill in the record.
    const std::vector<const Tovlin::Object *> samples = {&derived};
    EXPECT_EQ(NodeAlgo::convert(samples, 0, 1, "derived", nullptr), nullptr);
    EXPECT_EQ(g_lastCall.converter, "");
    expectMessages({});
}

TEST_F(NodeAlgoTest, BuiltInConverterStaysInForceAfterHostRegistration)
{
    // Had this replaced the built-in converter, the conversion below would throw "refused" and no
    // polymesh would be made.
    NodeAlgo::registerConverter(TovlinScene::MeshPrimitive::staticTypeId(), refuseConversion, nullptr);

    Tovlin::IntVectorDataPtr verticesPerFace = new Tovlin::IntVectorData({3});
    Tovlin::IntVectorDataPtr vertexIds = new Tovlin::IntVectorData({0, 1, 2});
    Tovlin::V3fVectorDataPtr p = new Tovlin::V3fVectorData({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const TovlinScene::MeshPrimitive mesh(verticesPerFace, vertexIds, "linear", p);

    AtNode *node = NodeAlgo::convert(&mesh, "triangle", nullptr);
    ASSERT_TRUE(node);
    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "polymesh");
}

TEST_F(NodeAlgoTest, MotionSamplesGoToTheMotionConverterUnchanged)
{
    const HostObject a, b;
    // The set with one sample matters too: it must go to the motion converter with its times, and
    // not be passed to the single form as a shortcut.
    const std::vector<std::vector<const Tovlin::Object *>> sampleSets = {{&a}, {&a, &b}};
    for (const auto &samples : sampleSets)
    {
        SCOPED_TRACE(samples.size());
        // The size goes into the names, giving parent1 and parent2, so the two passes don't use a
        // name twice.
        AtNode *parent =
            AiNode(nullptr, "sphere", AtString(("parent" + std::to_string(samples.size())).c_str()));
        ASSERT_TRUE(
            NodeAlgo::convert(samples, -0.25f, 0.75f, "moving" + std::to_string(samples.size()), parent));
        EXPECT_EQ(g_lastCall.converter, "motion");
        EXPECT_EQ(g_lastCall.objects, samples);
        EXPECT_EQ(g_lastCall.motionStart, -0.25f);
        // Both times are exact in binary, so comparing floats for equality is sound here.
        EXPECT_EQ(g_lastCall.motionEnd, 0.75f);
        EXPECT_EQ(g_lastCall.parent, parent);
    }
}

TEST_F(NodeAlgoTest, MissingMotionConverterFallsBackToFirstSample)
{
    const SingleOnlyObject a, b, c;
    // The type was registered with a null motion converter. The record must show the single form
    // called with the address of the first sample; the other samples and the times are dropped.
    AtNode *node = NodeAlgo::convert({&a, &b, &c}, 0, 1, "fallback", nullptr);
    ASSERT_TRUE(node);
    EXPECT_EQ(g_lastCall.converter, "single");
    EXPECT_EQ(g_lastCall.objects, std::vector<const Tovlin::Object *>{&a});
}

TEST_F(NodeAlgoTest, EmptySampleSetGivesNull)
{
    // The vector type is written out so that the call picks the motion form.
    EXPECT_EQ(NodeAlgo::convert(std::vector<const Tovlin::Object *>(), 0, 1, "none", nullptr), nullptr);
    EXPECT_EQ(g_lastCall.converter, "");
}

TEST_F(NodeAlgoTest, MixedSampleTypesThrowBeforeLookup)
{
    const HostObject a, b;
    const DerivedHostObject derived;
    const Tovlin::IntVectorDataPtr data = new Tovlin::IntVectorData;
    // The first set shows that all samples are compared and not only the first two. The second
    // shows the order of the steps: a lookup made first would find no converter and give null
    // instead of throwing.
    const std::vector<std::vector<const Tovlin::Object *>> mixedSets = {
        {&a, &b, &derived},     // the third differs
        {data.get(), &derived}, // neither type has a converter
    };
    for (const auto &samples : mixedSets)
    {
        EXPECT_EQ(thrownMessage([&] { NodeAlgo::convert(samples, 0, 1, "mixed", nullptr); }),
                  "Inconsistent object types.");
    }
    EXPECT_EQ(g_lastCall.converter, "");
    // The exception must come before any node is made under this name.
    EXPECT_FALSE(AiNodeLookUpByName(nullptr, "mixed"));
}

TEST_F(NodeAlgoTest, NullObjectsThrowNamingTheNode)
{
    const HostObject object;
    const std::string message = "NodeAlgo::convert : the object for \"lost\" is null";
    EXPECT_EQ(thrownMessage([] { NodeAlgo::convert(nullptr, "lost", nullptr); }), message);
    // Even a set of one null throws, with the same message as the single form. The message names
    // the node and not the place of the null in the set.
    const std::vector<std::vector<const Tovlin::Object *>> setsWithNull = {
        {nullptr},
        {&object, nullptr}, // checked before the types are compared
        {nullptr, &object},
    };
    for (const auto &samples : setsWithNull)
    {
        EXPECT_EQ(thrownMessage([&] { NodeAlgo::convert(samples, 0, 1, "lost", nullptr); }), message);
    }
    EXPECT_EQ(g_lastCall.converter, "");
    EXPECT_FALSE(AiNodeLookUpByName(nullptr, "lost"));
}

TEST_F(NodeAlgoTest, MoreSamplesThanMotionKeysThrow)
{
    const HostObject object;
    // The limit is tested from both sides: 255 samples convert and 256 throw. One object repeated
    // is enough, since only the number of samples counts.
    EXPECT_TRUE(NodeAlgo::convert(std::vector<const Tovlin::Object *>(255, &object), 0, 1, "most", nullptr));
    const std::vector<const Tovlin::Object *> tooMany(256, &object);
    EXPECT_EQ(thrownMessage([&] { NodeAlgo::convert(tooMany, 0, 1, "tooMany", nullptr); }),
              "Too many motion samples (256): the renderer takes at most 255 motion keys.");
    EXPECT_FALSE(AiNodeLookUpByName(nullptr, "tooMany"));
}

TEST_F(NodeAlgoTest, ConverterExceptionsReachTheCaller)
{
    // Registers an id that no other test uses, so the refusing converter is the first for it and
    // stays in force.
    NodeAlgo::registerConverter(static_cast<Tovlin::TypeId>(900004), refuseConversion, nullptr);
    class RefusedObject : public HostObject
    {
    public:
        // Overriding typeId alone is enough to reach the converter, since the lookup goes by that
        // id.
        Tovlin::TypeId typeId() const override { return static_cast<Tovlin::TypeId>(900004); }
    };
    const RefusedObject object;
    EXPECT_THROW(NodeAlgo::convert(&object, "refused", nullptr), Tovlin::Exception);
}

struct TimesCase
{
    const char *label;
    std::vector<float> times;
    const char *error; // null when the times are uniform
};

TEST(NodeAlgoTimesTest, EnsureUniformTimeSamples)
{
    // Finite times are held against times spread evenly from the first to the last: for { 0, 0.1,
    // 0.9, 1 } sample 1 should be 1/3, shown as 0.333333. Sample 2 is off as well, but only the
    // first failure is reported. A time 0.005 off passes and one 0.02 off fails, so the limit lies
    // between them. Decreasing times are allowed.
    const TimesCase cases[] = {
        {"empty", {}, "Motion block times must not be empty"},
        {"single", {0.3f}, nullptr},
        {"uniform", {0, 0.5f, 1}, nullptr},
        {"within half the tolerance", {0, 0.505f, 1}, nullptr},
        {"decreasing", {1, 0.5f, 0}, nullptr},
        {"long interval, absolute tolerance", {0, 50.005f, 100}, nullptr},
        {"off by more than the tolerance",
         {0, 0.52f, 1},
         "Arnold does not support non-uniform motion blocks.\n"
         "Invalid motion block: [ 0, 0.52, 1 ]\n"
         "( sample 1, with value 0.52 does not match 0.5)\n"},
        {"quarter",
         {0, 0.25f, 1},
         "Arnold does not support non-uniform motion blocks.\n"
         "Invalid motion block: [ 0, 0.25, 1 ]\n"
         "( sample 1, with value 0.25 does not match 0.5)\n"},
        {"first failure wins, six digits",
         {0, 0.1f, 0.9f, 1},
         "Arnold does not support non-uniform motion blocks.\n"
         "Invalid motion block: [ 0, 0.1, 0.9, 1 ]\n"
         "( sample 1, with value 0.1 does not match 0.333333)\n"},
        // Times that are not finite are not uniform, wherever they stand.
        {"NaN between finite times",
         {0, NAN, 1},
         "Arnold does not support non-uniform motion blocks.\n"
         "Invalid motion block: [ 0, nan, 1 ]\n"
         "( sample 1, with value nan does not match 0.5)\n"},
        {"only NaNs",
         {NAN, NAN, NAN},
         "Arnold does not support non-uniform motion blocks.\n"
         "Invalid motion block: [ nan, nan, nan ]\n"
         "( sample 0, with value nan does not match nan)\n"},
        {"a single NaN",
         {NAN},
         "Arnold does not support non-uniform motion blocks.\n"
         "Invalid motion block: [ nan ]\n"
         "( sample 0, with value nan does not match nan)\n"},
        {"infinite last time",
         {0, 1, INFINITY},
         "Arnold does not support non-uniform motion blocks.\n"
         "Invalid motion block: [ 0, 1, inf ]\n"
         "( sample 1, with value 1 does not match inf)\n"},
    };
    for (const TimesCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        // Covers both outcomes: a row with an error fails if nothing is thrown, and a row without
        // one fails if something is, showing the message that came.
        try
        {
            NodeAlgo::ensureUniformTimeSamples(c.times);
            EXPECT_EQ(c.error, nullptr) << "expected an exception";
        }
        catch (const Tovlin::Exception &e)
        {
            // Checked first, since the text comparison below is of use only when the row expects
            // an error. A failure here ends the test and leaves the later rows unchecked.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// An infinite first time makes every expected time a NaN, which compares false both ways. (The sign the
// processor gives that NaN varies, so the text is compared up to it.)
TEST(NodeAlgoTimesTest, InfiniteFirstTimeIsNotUniform)
{
    const std::string message = thrownMessage([] { NodeAlgo::ensureUniformTimeSamples({-INFINITY, 0, 1}); });
    const std::string start = "Arnold does not support non-uniform motion blocks.\n"
                              "Invalid motion block: [ -inf, 0, 1 ]\n"
                              "( sample 0, with value -inf does not match ";
    // Only the part before the NaN is compared. A message shorter than that gives a shorter
    // substring, which fails the comparison and doesn't throw.
    EXPECT_EQ(message.substr(0, start.size()), start);
}

// What every converter does alike
// ================================

/// Converts `count` motion samples of one object with one family's motion form.
using ConvertSamples = std::function<AtNode *(size_t count, const char *name)>;

struct FamilyRow
{
    const char *label;
    // For the single form, which NoNodeOutsideAUniverse calls through NodeAlgo; the function below
    // serves the motion form.
    Tovlin::ObjectPtr object;
    ConvertSamples convertSamples;
};

// Repeats one address `count` times and copies no object. The cast is unchecked, so T must be the
// type the object really has, and the object must outlive the vector.
template<typename T>
std::vector<const T *> copies(const Tovlin::ObjectPtr &object, size_t count)
{
    return std::vector<const T *>(count, static_cast<const T *>(object.get()));
}

// One row for each converter family. The motion forms are called directly and not through
// NodeAlgo, so each family has to do its own checks. Each function holds a reference to its object
// and can be called for as long as it exists.
std::vector<FamilyRow> familyRows()
{
    using namespace TovlinScene;
    const std::vector<Imath::V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Tovlin::ObjectPtr mesh =
        new MeshPrimitive(ints({4}), ints({0, 1, 2, 3}), "linear", new Tovlin::V3fVectorData(p));
    const Tovlin::ObjectPtr curves =
        new CurvesPrimitive(ints({4}), Tovlin::CubicBasisf::linear(), false, new Tovlin::V3fVectorData(p));
    const Tovlin::ObjectPtr points = new PointsPrimitive(new Tovlin::V3fVectorData(p));
    const Tovlin::ObjectPtr sphere = new SpherePrimitive(2.0f);
    CameraPtr camera = new Camera;
    // The projection decides the camera's node type; NoNodeOutsideAUniverse expects a warning that
    // names both.
    camera->setProjection("perspective");
    return {
        {"mesh", mesh,
         [mesh](size_t n, const char *name)
         { return MeshAlgo::convert(copies<MeshPrimitive>(mesh, n), 0.25f, 0.75f, name, nullptr); }},
        {"curves", curves,
         [curves](size_t n, const char *name)
         { return CurvesAlgo::convert(copies<CurvesPrimitive>(curves, n), 0.25f, 0.75f, name, nullptr); }},
        {"points", points,
         [points](size_t n, const char *name)
         { return PointsAlgo::convert(copies<PointsPrimitive>(points, n), 0.25f, 0.75f, name, nullptr); }},
        {"sphere", sphere,
         [sphere](size_t n, const char *name)
         { return SphereAlgo::convert(copies<SpherePrimitive>(sphere, n), 0.25f, 0.75f, name, nullptr); }},
        {"camera", camera,
         [camera](size_t n, const char *name)
         { return CameraAlgo::convert(copies<Camera>(camera, n), 0.25f, 0.75f, name, nullptr); }},
    };
}

using ConverterFamiliesTest = NoRendererErrorTest;

// The key count is checked before any node exists, and the motion range is set on the node made.
TEST_F(ConverterFamiliesTest, MotionFormsAgreeOnSampleCountsAndTheMotionRange)
{
    for (const FamilyRow &row : familyRows())
    {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.convertSamples(0, "none"), nullptr);
        // Looks up the name as well, because a null result alone wouldn't show that no node was
        // left behind.
        EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("none")), nullptr);

        EXPECT_EQ(thrownMessage([&] { row.convertSamples(256, "tooMany"); }),
                  "Too many motion samples (256): the renderer takes at most 255 motion keys.");
        EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("tooMany")), nullptr);

        // The label keeps the names of the nodes from different rows apart, as in "meshMotion".
        const std::string name = std::string(row.label) + "Motion";
        // The largest number of samples allowed, so the limit is tested from both sides for each
        // family.
        const AtNode *node = row.convertSamples(255, name.c_str());
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_start")), 0.25f);
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 0.75f);
    }
    expectMessages({});
}

// Outside an active universe the renderer makes no node: both forms of every converter give null and write
// nothing. Besides the renderer's own error, the camera says which node type it could not make.
TEST_F(ConverterFamiliesTest, NoNodeOutsideAUniverse)
{
    const ExpectedMessage noCamera{
        Tovlin::Msg::Warning, "CameraAlgo::convert",
        "Unable to create a node of type \"persp_camera\" for projection \"perspective\"."};
    for (const FamilyRow &row : familyRows())
    {
        SCOPED_TRACE(row.label);
        // Marks where this row's messages begin, so the warnings of an earlier row don't count.
        const size_t first = messages().size();
        // Between AiEnd and AiBegin only EXPECT checks are used: a failing ASSERT would return
        // from the test and leave no universe for what follows.
        AiEnd();
        EXPECT_EQ(NodeAlgo::convert(row.object.get(), "single", nullptr), nullptr);
        EXPECT_EQ(row.convertSamples(2, "motion"), nullptr);
        AiBegin();
        // One error for the single form and one for the motion form. The camera's own warning
        // comes twice for the same reason.
        EXPECT_EQ(takeRendererErrors(), std::vector<std::string>(2, "AiNode: no active universe"));
        expectMessagesSince(first, std::string(row.label) == "camera"
                                       ? std::vector<ExpectedMessage>(2, noCamera)
                                       : std::vector<ExpectedMessage>());
    }
}

// Shared and copied arrays
// ========================

using TovlinScene::PrimitiveVariable;

// Objects of every converter that take every path of their arrays: handed over, computed, resampled,
// expanded, looked up and written element by element.
std::vector<std::pair<const char *, Tovlin::ObjectPtr>> objectsOfEveryPath(float offset)
{
    using namespace TovlinScene;
    // The offset changes values but no counts, so objects made with 0 and with 1 can serve as two
    // motion samples of one object.
    const Tovlin::V3fVectorDataPtr p = new Tovlin::V3fVectorData(
        {{0, 0, offset}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {3, 1, 0}});
    // Three faces with 4 + 4 + 3 = 11 corners over 8 points. The variables below follow these
    // counts: 11 entries for FaceVarying, 8 for Vertex and 3 for Uniform, counting indices where
    // there are any.
    MeshPrimitivePtr mesh =
        new MeshPrimitive(ints({4, 4, 3}), ints({0, 1, 2, 3, 1, 4, 5, 2, 4, 6, 7}), "catmullClark", p);
    // One crease through the vertices 0, 1 and 4, so two edges share the sharpness 2.5.
    mesh->setCreases(ints({3}), ints({0, 1, 4}), floats({2.5f}));
    mesh->setCorners(ints({7}), floats({4}));
    mesh->variables["uv"] = variable(PrimitiveVariable::FaceVarying, uvValues(3),
                                     std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1});
    mesh->variables["st"] = variable(PrimitiveVariable::Vertex, uvValues(8));
    // Uses the points themselves as values, through indices that reverse them, so one data object
    // serves as both positions and normals.
    mesh->variables["N"] = variable(PrimitiveVariable::Vertex, p, std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0});
    mesh->variables["Cs"] = variable(
        PrimitiveVariable::Vertex,
        new Tovlin::Color3fVectorData(std::vector<Imath::Color3f>(8, Imath::Color3f(0.5f, offset, 1))));
    mesh->variables["tint"] = variable(PrimitiveVariable::FaceVarying, floats({0.5f, 0.25f}),
                                       std::vector<int>{1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0});
    mesh->variables["ids"] = variable(PrimitiveVariable::Uniform, ints({3, 1, 2}));
    mesh->variables["flags"] =
        variable(PrimitiveVariable::Uniform, new Tovlin::BoolVectorData({true, false, true}));
    mesh->variables["names"] =
        variable(PrimitiveVariable::Uniform, new Tovlin::StringVectorData({"a", "b", "c"}));
    mesh->variables["weights"] = variable(PrimitiveVariable::Constant, floats({1, 2, 3}));
    // The indices expand two values to eight: 5, 6, 5, 6 and so on.
    mesh->variables["expanded"] =
        variable(PrimitiveVariable::Vertex, floats({5, 6}), std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1});

    // With a bezier basis, 4 points make one segment and 7 make two, so the two curves have 11
    // points in all. That is why the Vertex variables below have 11 values.
    CurvesPrimitivePtr curves =
        new CurvesPrimitive(ints({4, 7}), Tovlin::CubicBasisf::bezier(), false,
                            new Tovlin::V3fVectorData(std::vector<Imath::V3f>(11, Imath::V3f(offset))));
    curves->variables["width"] =
        variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    curves->variables["Cs"] =
        variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // The indices pick one value for each curve: value 2 for the first and value 0 for the second.
    curves->variables["uv"] = variable(PrimitiveVariable::Uniform, uvValues(3), std::vector<int>{2, 0});
    curves->variables["N"] =
        variable(PrimitiveVariable::Vertex,
                 new Tovlin::V3fVectorData(std::vector<Imath::V3f>(11, Imath::V3f(0, 1, offset))));

    // Works on copies of the data, so the points and the mesh don't hold the same vector object.
    PointsPrimitivePtr points = new PointsPrimitive(p->copy());
    // Only the last width follows the offset, so the two motion samples differ in a single
    // element.
    points->variables["width"] = variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5, 6, 7, offset}));
    points->variables["mass"] = variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4, 5, 6, 7, 8}));
    points->variables["velocity"] = variable(PrimitiveVariable::Varying, p->copy());

    CameraPtr camera = new Camera;
    camera->setProjection("perspective");
    // Adding 1 keeps the focal length above zero for an offset of 0; the sphere's radius below
    // does the same.
    camera->setFocalLength(1 + offset);
    // The order is fixed, because SharedAndCopiedArraysAreTheSame pairs the entries of two calls
    // by index.
    return {{"mesh", mesh},
            {"curves", curves},
            {"points", points},
            {"sphere", new SpherePrimitive(1 + offset)},
            {"camera", camera}};
}

// Each object converted with arrays shared and with arrays copied, in one sample and in two: the nodes hold
// the same arrays, element for element.
TEST_F(ConverterFamiliesTest, SharedAndCopiedArraysAreTheSame)
{
    // Entry i of both lists has the same type, as a motion conversion needs; samples of mixed
    // types would throw.
    const auto first = objectsOfEveryPath(0);
    const auto second = objectsOfEveryPath(1);
    for (size_t i = 0; i < first.size(); ++i)
    {
        SCOPED_TRACE(first[i].first);
        // The first index tells whether arrays were shared, the second is 0 for one sample and 1
        // for two. The maps are made anew for each object.
        std::map<std::string, ArrayContents> arrays[2][2];
        for (const bool share : {true, false})
        {
            // Lives to the end of the loop body, so it covers both conversions of this pass.
            const ArraySharingScope sharing(share);
            // Each object gives four nodes with different names, such as "mesh/shared" and
            // "mesh/shared/moving", since all of them stay in one universe.
            const std::string name = std::string(first[i].first) + (share ? "/shared" : "/copied");
            arrays[share][0] = nodeArrays(NodeAlgo::convert(first[i].second.get(), name, nullptr));
            arrays[share][1] = nodeArrays(NodeAlgo::convert({first[i].second.get(), second[i].second.get()},
                                                            0, 1, name + "/moving", nullptr));
        }
        EXPECT_EQ(arrays[true][0], arrays[false][0]);
        EXPECT_EQ(arrays[true][1], arrays[false][1]);
        // Two empty maps would be equal too, and the comparisons above would then show nothing.
        EXPECT_FALSE(arrays[true][0].empty());
    }
    expectMessages({});
}

} // namespace
