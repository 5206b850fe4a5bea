// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Regression cases for faults found by fuzzing and reviewing the library: each is the smallest input that
// showed one.

#include "TovlinArnold/CurvesAlgo.h"
#include "TovlinArnold/MeshAlgo.h"
#include "TovlinArnold/NodeAlgo.h"

#include "Fixtures.h"

#include "Tovlin/CompoundData.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TovlinArnoldTest;
using TovlinScene::PrimitiveVariable;

namespace
{

const Tovlin::MessageHandler::Level g_warning = Tovlin::Msg::Warning;

// One bezier curve of four vertices: one segment, two Varying values.
TovlinScene::CurvesPrimitivePtr makeBezierCurve()
{
    const std::vector<Imath::V3f> p = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    return new TovlinScene::CurvesPrimitive(ints({4}), Tovlin::CubicBasisf::bezier(), false,
                                            new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
}

std::string unresampledWarning(const std::string &name)
{
    return "Variable \"" + name +
           "\" cannot be resampled (its data does not fit its Vertex interpolation) - "
           "ignoring it.";
}

// The number of nodes in the universe, "options" included.
size_t nodeCount()
{
    size_t count = 0;
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL);
    while (AiNodeIteratorGetNext(iterator))
    {
        ++count;
    }
    AiNodeIteratorDestroy(iterator);
    return count;
}

struct UnresampledCase
{
    const char *label;
    std::string name;
    PrimitiveVariable variable;
};

} // namespace

using RegressionTest = NoRendererErrorTest;

// A Vertex variable of non-linear curves that the resampler cannot take used to make the whole conversion
// throw; it is now left out with a warning and the rest converts.
TEST_F(RegressionTest, CurvesVertexVariableThatCannotBeResampledIsLeftOut)
{
    const std::vector<UnresampledCase> cases = {
        {"too few values", "bad", variable(PrimitiveVariable::Vertex, floats({1, 2, 3}))},
        {"a single value", "bad", variable(PrimitiveVariable::Vertex, new Tovlin::FloatData(1))},
        {"data the resampler does not take", "bad",
         variable(PrimitiveVariable::Vertex, new Tovlin::CompoundData)},
        {"an index outside its values", "bad",
         variable(PrimitiveVariable::Vertex, floats({1, 2}), {{0, 1, 2, 1}})},
        {"widths of the wrong count", "width", variable(PrimitiveVariable::Vertex, floats({2, 4}))},
    };
    for (const UnresampledCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const size_t first = messages().size();
        const TovlinScene::CurvesPrimitivePtr curves = makeBezierCurve();
        curves->variables["Cs"] = variable(PrimitiveVariable::Vertex, floats({1, 2, 3, 4}));
        curves->variables[c.name] = c.variable;

        const AtNode *node = TovlinArnold::NodeAlgo::convert(curves.get(), c.label, nullptr);

        ASSERT_NE(node, nullptr);
        EXPECT_EQ(keyValues<float>(node, "Cs"), std::vector<float>({1, 4}));
        EXPECT_EQ(userParameterNames(node), std::vector<std::string>({"Cs"}));
        EXPECT_EQ(keyValues<float>(node, "radius"), std::vector<float>({0.5f}));
        EXPECT_EQ(AiArrayGetNumElements(array(node, "points")), 4u);
        expectMessagesSince(first, {{g_warning, "CurvesAlgo", unresampledWarning(c.name)}});
    }
}

// The mesh and curves motion converters read the first sample of an empty set; they now make no node, as the
// other converters do.
TEST_F(RegressionTest, MeshAndCurvesMotionConvertersOfNoSamplesMakeNoNode)
{
    const size_t nodesBefore = nodeCount();
    EXPECT_EQ(TovlinArnold::MeshAlgo::convert({}, 0.0f, 1.0f, "mesh", nullptr), nullptr);
    EXPECT_EQ(TovlinArnold::CurvesAlgo::convert({}, 0.0f, 1.0f, "curves", nullptr), nullptr);
    EXPECT_EQ(nodeCount(), nodesBefore);
    expectMessages({});
}

// A face-varying variable or uv set named so that its index array would be a built-in parameter ("v" and
// "vidxs", "n" and "nidxs") cannot be declared; its index array used to be written over the built-in one,
// replacing the mesh's vertex ids or normal indices.
TEST_F(RegressionTest, RefusedIndexedDeclarationWritesNoIndexArray)
{
    const std::vector<Imath::V3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const TovlinScene::MeshPrimitivePtr mesh = new TovlinScene::MeshPrimitive(
        ints({4}), ints({3, 2, 1, 0}), "linear", new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
    mesh->variables["n"] = variable(PrimitiveVariable::FaceVarying, uvValues(4));
    mesh->variables["v"] = variable(PrimitiveVariable::FaceVarying, floats({1, 2, 3, 4}));

    const AtNode *node = TovlinArnold::NodeAlgo::convert(mesh.get(), "mesh", nullptr);

    ASSERT_NE(node, nullptr);
    EXPECT_EQ(keyValues<int>(node, "vidxs"), std::vector<int>({3, 2, 1, 0}));
    EXPECT_EQ(AiArrayGetNumElements(array(node, "nidxs")), 0u);
    EXPECT_EQ(userParameterNames(node), std::vector<std::string>());
    expectMessages({
        {g_warning, "ToArnoldMeshConverter::doConversion",
         "Variable \"n\" cannot be declared as a user parameter (the renderer refused \"indexed POINT2\") - "
         "not generating uvs."},
        {g_warning, "ShapeAlgo::convertPrimitiveVariable",
         "Primitive variable \"v\" cannot be declared as a user parameter (the renderer refused \"indexed "
         "FLOAT\")"},
    });
    EXPECT_EQ(takeRendererErrors().size(), 2u);
}
