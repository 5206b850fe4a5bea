// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Fixtures.h"

#include "TovlinArnold/InstancingConverter.h"
#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/SimpleTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/MeshPrimitive.h"

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinArnoldTest;
using TovlinScene::MeshPrimitive;
using TovlinScene::MeshPrimitivePtr;
using TovlinScene::PrimitiveVariable;

namespace
{

/// A unit quad at `height` with a float per face.
MeshPrimitivePtr makeQuad(float height = 0, float weight = 0.5f)
{
    // Height goes into y of all four points, so the first vertex alone tells which quad a node
    // came from; ThreadsShareOneShapePerObject reads it back from vlist.
    Tovlin::V3fVectorDataPtr p = new Tovlin::V3fVectorData(
        {{0, height, 0}, {1, height, 0}, {1, height, 1}, {0, height, 1}}, Tovlin::GeometricData::Point);
    // Each call builds new data, so two quads made with the same arguments are equal in content
    // while being separate objects.
    MeshPrimitivePtr quad = new MeshPrimitive(ints({4}), ints({0, 1, 2, 3}), "linear", p);
    quad->variables["weight"] = variable(PrimitiveVariable::Uniform, floats({weight}));
    return quad;
}

std::string typeOf(const AtNode *node)
{
    return AiNodeEntryGetName(AiNodeGetNodeEntry(node));
}

// Turns a word into an extra hash for convert. The cases use it to make two conversions of one
// object count as different, or as the same.
Tovlin::MurmurHash hashOf(const std::string &text)
{
    return Tovlin::MurmurHash().append(text);
}

/// Converts one thing through a converter, as a host would: one object, or motion samples.
typedef std::function<AtNode *(InstancingConverter &, const std::string &name)> Conversion;

// The lambda captures by value, so it holds a reference to the object. A temporary such as
// quad->copy() in the case table therefore lives until the conversion runs; a capture by reference
// would dangle.
Conversion single(MeshPrimitivePtr object, Tovlin::MurmurHash extraHash = {})
{
    return [=](InstancingConverter &converter, const std::string &name)
    { return converter.convert(object.get(), extraHash, name, nullptr); };
}

// Captures the samples by value for the same reason as single. The list of plain pointers is made
// only when the conversion runs, while the captured pointers still own the objects.
Conversion motion(std::vector<MeshPrimitivePtr> samples, float start, float end)
{
    return [=](InstancingConverter &converter, const std::string &name)
    { return converter.convert(objectsOf(samples), start, end, name, nullptr); };
}

class InstancingConverterTest : public NoRendererErrorTest
{
protected:
    /// Checks that `node` is an instance named `name` of `shape`, placed on its own.
    static void expectInstance(const AtNode *node, const std::string &name, const AtNode *shape)
    {
        // A failed ASSERT returns from this helper only, and the calling test goes on. It keeps
        // the calls below from being handed a null node.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(typeOf(node), "ginstance");
        EXPECT_STREQ(AiNodeGetName(node), name.c_str());
        // Compares addresses: the instance must point at the very node that the first conversion
        // returned, not at some equal mesh.
        EXPECT_EQ(AiNodeGetPtr(node, AtString("node")), shape);
        // With inherit_xform on, the shape's own matrix would be combined with that of the
        // instance, and moving the shape would move its instances.
        EXPECT_FALSE(AiNodeGetBool(node, AtString("inherit_xform")));
    }

    // Google Test builds a new fixture object for each test, so no test meets shapes that another
    // one converted.
    InstancingConverter converter;
};

TEST_F(InstancingConverterTest, EqualObjectsGiveOneShapeAndInstances)
{
    const MeshPrimitivePtr quad = makeQuad();
    // Each row gives two conversions and whether the second must be an instance of the first. A
    // row changes one thing at a time; the rows about times repeat the same quad as each sample,
    // so that only the times differ.
    const struct
    {
        const char *label;
        Conversion first;
        Conversion second;
        bool instanced;
    } cases[] = {
        {"the same object", single(quad), single(quad), true},
        {"a copy", single(quad), single(quad->copy()), true},
        {"an equal object made apart", single(makeQuad()), single(makeQuad()), true},
        {"one position changed", single(makeQuad(0)), single(makeQuad(1)), false},
        {"one primitive variable value changed", single(makeQuad(0, 0.5f)), single(makeQuad(0, 0.25f)),
         false},
        {"the same extra hash", single(quad, hashOf("red")), single(quad, hashOf("red")), true},
        {"a different extra hash", single(quad, hashOf("red")), single(quad, hashOf("blue")), false},
        {"an extra hash and none", single(quad), single(quad, hashOf("red")), false},
        {"equal samples at equal times", motion({makeQuad(0), makeQuad(1)}, 0, 1),
         motion({makeQuad(0), makeQuad(1)}, 0, 1), true},
        {"one sample changed", motion({makeQuad(0), makeQuad(1)}, 0, 1),
         motion({makeQuad(0), makeQuad(2)}, 0, 1), false},
        {"the start time changed", motion({quad, quad}, 0, 1), motion({quad, quad}, -0.5f, 1), false},
        {"the end time changed", motion({quad, quad}, 0, 1), motion({quad, quad}, 0, 0.5f), false},
        {"the samples in another order", motion({makeQuad(0), makeQuad(1)}, 0, 1),
         motion({makeQuad(1), makeQuad(0)}, 0, 1), false},
        {"one sample more", motion({quad, quad}, 0, 1), motion({quad, quad, quad}, 0, 1), false},
        {"one sample and a motion set of it", single(quad), motion({quad}, 0, 1), false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        // One converter for each row. With a shared one, the first quad of "a copy" would match
        // the quad of the row before and come back as a ginstance, failing the polymesh check
        // below.
        InstancingConverter fresh;
        // The nodes of all rows live in one universe, so the label keeps their names apart.
        const std::string prefix = std::string("/") + c.label;
        AtNode *first = c.first(fresh, prefix + "/first");
        AtNode *second = c.second(fresh, prefix + "/second");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(typeOf(first), "polymesh");
        if (c.instanced)
        {
            expectInstance(second, prefix + "/second", first);
        }
        else
        {
            EXPECT_EQ(typeOf(second), "polymesh");
        }
    }
    expectMessages({});
}

TEST_F(InstancingConverterTest, EveryInstanceHasItsOwnNameAndMatrixKeys)
{
    // All three conversions get these same samples and times, so the first makes the shape and the
    // other two are instances of it.
    const std::vector<MeshPrimitivePtr> samples{makeQuad(0), makeQuad(1)};
    std::vector<AtNode *> nodes;
    for (int i = 0; i < 3; ++i)
    {
        AtNode *node =
            converter.convert(objectsOf(samples), -0.25f, 0.75f, "/copy" + std::to_string(i), nullptr);
        ASSERT_NE(node, nullptr);
        // Two keys: moved along x by i at the start of the shutter and by i + 10 at its end.
        const Tovlin::M44fDataPtr start =
            new Tovlin::M44fData(Imath::M44f().setTranslation(Imath::V3f(float(i), 0, 0)));
        // For i = 2 the two keys hold x = 2 and x = 12.
        const Tovlin::M44fDataPtr end =
            new Tovlin::M44fData(Imath::M44f().setTranslation(Imath::V3f(float(i) + 10, 0, 0)));
        // The matrix is set on the shape and on the instances alike, as a host would do without
        // knowing which of them it got.
        AiNodeSetArray(node, AtString("matrix"),
                       ParameterAlgo::dataToArray({start.get(), end.get()}, AI_TYPE_MATRIX));
        nodes.push_back(node);
    }
    EXPECT_EQ(typeOf(nodes[0]), "polymesh");
    // The checks wait until every matrix is set. If the nodes shared one matrix, the last write
    // would win and node 0 would read x = 2 instead of 0.
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        if (i > 0)
        {
            expectInstance(nodes[i], "/copy" + std::to_string(i), nodes[0]);
        }
        EXPECT_EQ(AiNodeGetFlt(nodes[i], AtString("motion_start")), -0.25f);
        EXPECT_EQ(AiNodeGetFlt(nodes[i], AtString("motion_end")), 0.75f);
        const AtArray *matrix = array(nodes[i], "matrix");
        ASSERT_EQ(AiArrayGetNumKeys(matrix), 2u);
        // Imath keeps translation in the fourth row, so [3][0] is x. The array has one matrix per
        // key, so index 1 is the second key.
        EXPECT_EQ(AiArrayGetMtx(matrix, 0)[3][0], float(i));
        EXPECT_EQ(AiArrayGetMtx(matrix, 1)[3][0], float(i) + 10);
    }
    expectMessages({});
}

TEST_F(InstancingConverterTest, NodesThatAreNotShapesAreMadeEachTime)
{
    const TovlinScene::CameraPtr camera = new TovlinScene::Camera;
    camera->setProjection("perspective");
    // The same camera goes in twice, so nothing but the kind of node made can keep the second from
    // being an instance.
    AtNode *first = converter.convert(camera.get(), "/cam1", nullptr);
    AtNode *second = converter.convert(camera.get(), "/cam2", nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(typeOf(second), "persp_camera");
    EXPECT_STREQ(AiNodeGetName(second), "/cam2");
}

TEST_F(InstancingConverterTest, NullResultsAndFailuresAreNotRemembered)
{
    // No converter for data, and no samples: null each time, as NodeAlgo gives.
    const Tovlin::IntDataPtr data = new Tovlin::IntData(1);
    // The same data is converted twice under different names: a remembered null must not turn the
    // second call into anything but another null.
    EXPECT_EQ(converter.convert(data.get(), "/data1", nullptr), nullptr);
    EXPECT_EQ(converter.convert(data.get(), "/data2", nullptr), nullptr);
    EXPECT_EQ(converter.convert(std::vector<const Tovlin::Object *>(), 0, 1, "/none", nullptr), nullptr);

    // A mesh without positions throws each time, and is never instanced.
    const MeshPrimitivePtr noPositions = new MeshPrimitive(ints({4}), ints({0, 1, 2, 3}));
    // The expected text is taken from NodeAlgo itself, so the converter must pass the exception on
    // unchanged. It can match for other node names only because the message doesn't contain the
    // name.
    const std::string expected =
        thrownMessage([&] { NodeAlgo::convert(noPositions.get(), "/reference", nullptr); });
    EXPECT_EQ(thrownMessage([&] { converter.convert(noPositions.get(), "/broken1", nullptr); }), expected);
    EXPECT_EQ(thrownMessage([&] { converter.convert(noPositions.get(), "/broken2", nullptr); }), expected);

    EXPECT_EQ(thrownMessage(
                  [&] { converter.convert(static_cast<const Tovlin::Object *>(nullptr), "/a", nullptr); }),
              "InstancingConverter : the object for \"/a\" is null");
    const MeshPrimitivePtr quad = makeQuad();
    EXPECT_EQ(thrownMessage(
                  [&] {
                      // The null stands second, so the check has to cover the whole set and not
                      // just its first sample.
                      converter.convert({quad.get(), nullptr}, 0, 1, "/b", nullptr);
                  }),
              "InstancingConverter : the object for \"/b\" is null");
    expectMessages({});
}

// Host threads convert copies of a few objects at once: each object gives one shape, and every other
// node is an instance of the shape of an equal object.
TEST_F(InstancingConverterTest, ThreadsShareOneShapePerObject)
{
    constexpr int threadCount = 8;
    // The counts give 8 * 25 * 4 = 800 conversions, 200 for each object.
    constexpr int distinct = 4;
    constexpr int rounds = 25;
    std::vector<MeshPrimitivePtr> objects;
    for (int i = 0; i < distinct; ++i)
    {
        objects.push_back(makeQuad(float(i)));
    }
    // Sized before the threads start and never resized after, with one inner vector per thread, so
    // the threads can append without a lock.
    std::vector<std::vector<AtNode *>> nodes(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back(
            [&, t]
            {
                const Tovlin::CapturingMessageHandlerPtr handler = new Tovlin::CapturingMessageHandler;
                const Tovlin::MessageHandler::Scope scope(handler.get());
                for (int round = 0; round < rounds; ++round)
                {
                    for (int i = 0; i < distinct; ++i)
                    {
                        const std::string name = "/t" + std::to_string(t) + "/r" + std::to_string(round) +
                                                 "/o" + std::to_string(i);
                        // A new copy for each conversion means that a match has to be found by
                        // content and not by address.
                        const MeshPrimitivePtr copy = objects[size_t(i)]->copy();
                        nodes[size_t(t)].push_back(converter.convert(copy.get(), name, nullptr));
                    }
                }
                EXPECT_TRUE(handler->messages.empty());
            });
    }
    // The results may be read only after every thread has been joined.
    for (std::thread &thread : threads)
    {
        thread.join();
    }

    std::vector<std::set<const AtNode *>> shapes(distinct);
    for (int t = 0; t < threadCount; ++t)
    {
        for (size_t n = 0; n < nodes[size_t(t)].size(); ++n)
        {
            const AtNode *node = nodes[size_t(t)][n];
            ASSERT_NE(node, nullptr);
            // Reduces each node to its shape: an instance gives the node it points at, a polymesh
            // gives itself.
            const AtNode *shape = typeOf(node) == "ginstance"
                                      ? static_cast<const AtNode *>(AiNodeGetPtr(node, AtString("node")))
                                      : node;
            // Every thread appends its nodes in object order within each round, so entry n belongs
            // to object n % 4: entry 6 is object 2 of round 1.
            shapes[n % distinct].insert(shape);
        }
    }
    for (int i = 0; i < distinct; ++i)
    {
        SCOPED_TRACE(i);
        // Had two threads each made a polymesh for the same object, the set would hold two
        // addresses.
        ASSERT_EQ(shapes[size_t(i)].size(), 1u);
        const AtNode *shape = *shapes[size_t(i)].begin();
        EXPECT_EQ(typeOf(shape), "polymesh");
        // Ties the shape to its object: the quad at height i has y = i, so a mix-up between
        // objects would show here.
        EXPECT_EQ(AiArrayGetVec(array(shape, "vlist"), 0).y, float(i));
    }
}

} // namespace
