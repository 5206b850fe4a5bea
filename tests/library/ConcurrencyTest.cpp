// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/ParameterAlgo.h"

#include "Fixtures.h"

#include "Tovlin/CapturingMessageHandler.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinArnoldTest;
using TovlinScene::PrimitiveVariable;

namespace
{

/// One object of each converter, with primitive variables that take every path: user parameters,
/// uv sets, normals, resampled widths and a warning.
std::vector<Tovlin::ObjectPtr> makeObjects()
{
    // These four points serve as the mesh's positions and its "N", as the curves' control points
    // and as the points' positions, so every other count in this function has to fit four
    // vertices.
    const Tovlin::V3fVectorDataPtr quadPoints =
        new Tovlin::V3fVectorData({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});

    // One quad: a single face with four corners, which is why "uv" needs four values, "N" four and
    // "weight" just one.
    TovlinScene::MeshPrimitivePtr mesh =
        new TovlinScene::MeshPrimitive(ints({4}), ints({0, 1, 2, 3}), "catmullClark", quadPoints);
    mesh->variables["uv"] = variable(PrimitiveVariable::FaceVarying, uvValues(4));
    mesh->variables["N"] = variable(PrimitiveVariable::Vertex, quadPoints);
    mesh->variables["weight"] = variable(PrimitiveVariable::Uniform, floats({0.5f}));

    // Four control points make one bezier segment, so the four Vertex widths have to be resampled
    // to the two segment ends.
    TovlinScene::CurvesPrimitivePtr curves =
        new TovlinScene::CurvesPrimitive(ints({4}), Tovlin::CubicBasisf::bezier(), false, quadPoints);
    curves->variables["width"] = variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4}));

    TovlinScene::PointsPrimitivePtr points = new TovlinScene::PointsPrimitive(quadPoints);
    // The converter does not know "blob" as a point type, and this is the one source of messages
    // among these objects. Another variable that warns would break the count each thread is
    // checked against.
    points->variables["type"] = variable(PrimitiveVariable::Constant, new Tovlin::StringData("blob"));

    TovlinScene::CameraPtr camera = new TovlinScene::Camera;
    camera->setProjection("perspective");
    camera->parameters()["near_clip"] = new Tovlin::FloatData(0.5f);

    return {mesh, curves, points, new TovlinScene::SpherePrimitive(2.0f), camera};
}

// Hosts convert objects on several threads at once, each with its own message handler: every node
// is made whole and every thread sees only its own messages.
TEST(ConcurrencyTest, ObjectsConvertFromManyThreadsAtOnce)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 50;
    // The objects are made once, before a thread starts, so that all threads convert the very same
    // ones.
    const std::vector<Tovlin::ObjectPtr> objects = makeObjects();

    AiBegin();
    // Sized up front so that each thread writes its own element and the vector never reallocates
    // under another thread.
    std::vector<size_t> warnings(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        // The loop changes t, so each thread takes its own copy. The rest is captured by
        // reference, which holds only because the threads are joined before these locals go out of
        // scope.
        threads.emplace_back(
            [&, t]
            {
                const Tovlin::CapturingMessageHandlerPtr handler = new Tovlin::CapturingMessageHandler;
                // Declared after the handler, so it is destroyed first and the handler outlives
                // its own scope.
                const Tovlin::MessageHandler::Scope scope(handler.get());
                for (int round = 0; round < rounds; ++round)
                {
                    for (size_t i = 0; i < objects.size(); ++i)
                    {
                        // Thread, round and object index keep the names distinct: the camera in
                        // the last round of thread 3 is "3/49/4".
                        const std::string name =
                            std::to_string(t) + "/" + std::to_string(round) + "/" + std::to_string(i);
                        // The same object stands for both motion samples, which takes the
                        // converters through their motion path without a second set of objects.
                        AtNode *node = NodeAlgo::convert({objects[i].get(), objects[i].get()}, 0.0f, 1.0f,
                                                         name, nullptr);
                        Tovlin::CompoundDataMap values;
                        // Reads the new node back while other threads are still making theirs, so
                        // reading runs concurrently with conversion too.
                        ParameterAlgo::getParameters(node, values);
                    }
                }
                // Counts messages of every level, so an unexpected error would also upset the
                // total.
                warnings[t] = handler->messages.size();
            });
    }
    for (std::thread &thread : threads)
    {
        // The node count and the warnings are complete only once every thread has finished.
        thread.join();
    }

    size_t nodes = 0;
    // The mesh, curves, points and sphere are shapes, so the mask needs the camera type as well to
    // reach all five objects.
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE | AI_NODE_CAMERA);
    while (AtNode *node = AiNodeIteratorGetNext(iterator))
    {
        ++nodes;
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 1.0f) << AiNodeGetName(node);
    }
    AiNodeIteratorDestroy(iterator);
    AiEnd();

    // 8 threads x 50 rounds x 5 objects make 2000 nodes.
    EXPECT_EQ(nodes, size_t(threadCount * rounds) * objects.size());
    // The unknown point type warns once per conversion, on the converting thread only.
    for (size_t w : warnings)
    {
        EXPECT_EQ(w, size_t(rounds));
    }
}

// One host's data converted into many nodes from many threads at once: every array reads the same storage,
// and ending the universe releases every share of it, from whichever thread made it.
TEST(ConcurrencyTest, SharedDataConvertsIntoManyNodesFromManyThreadsAtOnce)
{
    constexpr int threadCount = 8;
    constexpr int rounds = 25;
    // The storage checks below hold only while arrays are shared instead of copied, so sharing is
    // switched on for the whole test.
    const ArraySharingScope sharing(true);
    // The test keeps its own references to the positions, uvs and widths, so it can still ask
    // about their shares after the nodes and primitives are gone.
    const Tovlin::V3fVectorDataPtr p =
        new Tovlin::V3fVectorData({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const Tovlin::V2fVectorDataPtr uvs = uvValues(4);
    const Tovlin::FloatVectorDataPtr widths = floats({1, 2, 3, 4});
    TovlinScene::MeshPrimitivePtr mesh =
        new TovlinScene::MeshPrimitive(ints({4}), ints({0, 1, 2, 3}), "linear", p);
    mesh->variables["uv"] = variable(PrimitiveVariable::FaceVarying, uvs);
    mesh->variables["N"] = variable(PrimitiveVariable::Vertex, p);
    TovlinScene::PointsPrimitivePtr points = new TovlinScene::PointsPrimitive(p);
    points->variables["mass"] = variable(PrimitiveVariable::Vertex, widths);

    AiBegin();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                const Tovlin::CapturingMessageHandlerPtr handler = new Tovlin::CapturingMessageHandler;
                const Tovlin::MessageHandler::Scope scope(handler.get());
                for (int round = 0; round < rounds; ++round)
                {
                    const std::string name = std::to_string(t) + "/" + std::to_string(round);
                    NodeAlgo::convert(mesh.get(), name + "/mesh", nullptr);
                    // Both samples are the same mesh, so both keys of the moving node must read
                    // the one position storage.
                    NodeAlgo::convert({mesh.get(), mesh.get()}, 0, 1, name + "/moving", nullptr);
                    NodeAlgo::convert(points.get(), name + "/points", nullptr);
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }

    size_t nodes = 0;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE);
    while (const AtNode *node = AiNodeIteratorGetNext(iterator))
    {
        ++nodes;
        const bool isPoints = std::string(AiNodeEntryGetName(AiNodeGetNodeEntry(node))) == "points";
        // The two node types keep their positions under different parameter names, so the entry
        // name decides which array to look up.
        const AtArray *positions = array(node, isPoints ? "points" : "vlist");
        // The number of keys comes from the array itself: one for the still nodes, two for the
        // moving ones.
        for (uint8_t key = 0; key < AiArrayGetNumKeys(positions); ++key)
        {
            EXPECT_TRUE(readsStorageOf(positions, p.get(), key)) << AiNodeGetName(node);
        }
        // The two pointers have unrelated types, so one is cast to their common base to give the
        // conditional a single type.
        EXPECT_TRUE(readsStorageOf(array(node, isPoints ? "mass" : "uvlist"),
                                   isPoints ? static_cast<const Tovlin::Data *>(widths.get()) : uvs.get()))
            << AiNodeGetName(node);
    }
    AiNodeIteratorDestroy(iterator);
    // The nodes' arrays hold their shares until the universe ends, so this has to come before the
    // wasShared() checks.
    AiEnd();

    // 8 threads x 25 rounds x 3 nodes (still mesh, moving mesh, points) make 600.
    EXPECT_EQ(nodes, size_t(threadCount * rounds * 3));
    // The primitives hold copies of "P" that share its storage too.
    mesh = nullptr;
    points = nullptr;
    EXPECT_FALSE(wasShared(p.get()));
    EXPECT_FALSE(wasShared(uvs.get()));
    EXPECT_FALSE(wasShared(widths.get()));
}

} // namespace
