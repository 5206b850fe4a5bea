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
    const Tovlin::V3fVectorDataPtr quadPoints =
        new Tovlin::V3fVectorData({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});

    TovlinScene::MeshPrimitivePtr mesh =
        new TovlinScene::MeshPrimitive(ints({4}), ints({0, 1, 2, 3}), "catmullClark", quadPoints);
    mesh->variables["uv"] = variable(PrimitiveVariable::FaceVarying, uvValues(4));
    mesh->variables["N"] = variable(PrimitiveVariable::Vertex, quadPoints);
    mesh->variables["weight"] = variable(PrimitiveVariable::Uniform, floats({0.5f}));

    TovlinScene::CurvesPrimitivePtr curves =
        new TovlinScene::CurvesPrimitive(ints({4}), Tovlin::CubicBasisf::bezier(), false, quadPoints);
    curves->variables["width"] = variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4}));

    TovlinScene::PointsPrimitivePtr points = new TovlinScene::PointsPrimitive(quadPoints);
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
    const std::vector<Tovlin::ObjectPtr> objects = makeObjects();

    AiBegin();
    std::vector<size_t> warnings(threadCount);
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
                    for (size_t i = 0; i < objects.size(); ++i)
                    {
                        const std::string name =
                            std::to_string(t) + "/" + std::to_string(round) + "/" + std::to_string(i);
                        AtNode *node = NodeAlgo::convert({objects[i].get(), objects[i].get()}, 0.0f, 1.0f,
                                                         name, nullptr);
                        Tovlin::CompoundDataMap values;
                        ParameterAlgo::getParameters(node, values);
                    }
                }
                warnings[t] = handler->messages.size();
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }

    size_t nodes = 0;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_SHAPE | AI_NODE_CAMERA);
    while (AtNode *node = AiNodeIteratorGetNext(iterator))
    {
        ++nodes;
        EXPECT_EQ(AiNodeGetFlt(node, AtString("motion_end")), 1.0f) << AiNodeGetName(node);
    }
    AiNodeIteratorDestroy(iterator);
    AiEnd();

    EXPECT_EQ(nodes, size_t(threadCount * rounds) * objects.size());
    // The unknown point type warns once per conversion, on the converting thread only.
    for (size_t w : warnings)
    {
        EXPECT_EQ(w, size_t(rounds));
    }
}

} // namespace
