// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ToolFixtures.h"

#include "Convert.h"

#include "Tovlin/SimpleTypedData.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <mutex>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

// Runs small scenes built in memory through convertScene and checks two things: the result it
// returns, with its node count and messages, and the nodes it makes, which are found by object
// name. The sphere helper gives a valid object, which the tests turn into a failing or warning one
// by changing its times, transforms or zMin. Nodes can be looked up only once convertScene has
// returned.
class ConvertTest : public HostTest
{
};

Imath::M44f translate(const Imath::V3f &offset)
{
    return Imath::M44f().setTranslation(offset);
}

/// A sphere object of one sample, or of one sample per time.
SceneObject sphere(const std::string &name, const std::vector<float> &times = {}, float zMin = -1,
                   float radius = 1)
{
    // One transform is given however many times there are, so times {0, 1} give two samples that
    // share one matrix.
    SceneObject object{name, {}, times, {translate(Imath::V3f(1, 2, 3))}};
    // An object without times still needs a sample: no times make one, {0, 0.25, 1} make three.
    for (size_t i = 0; i < std::max<size_t>(times.size(), 1); ++i)
    {
        object.samples.push_back(new TovlinScene::SpherePrimitive(radius, zMin));
    }
    return object;
}

SceneObject meshWithoutPositions(const std::string &name)
{
    // One triangle with topology but no "P", which is what makes its conversion fail.
    Tovlin::ConstObjectPtr mesh =
        new TovlinScene::MeshPrimitive(new Tovlin::IntVectorData({3}), new Tovlin::IntVectorData({0, 1, 2}));
    return SceneObject{name, {mesh}, {}, {}};
}

void expectOneError(const ConversionResult &result, const std::string &object, const std::string &message)
{
    // A failed ASSERT leaves this helper before messages[0] is read from an empty vector, but the
    // calling test goes on.
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].object, object);
    EXPECT_EQ(result.messages[0].level, Tovlin::Msg::Error);
    EXPECT_EQ(result.messages[0].context, "convertScene");
    EXPECT_EQ(result.messages[0].message, message);
}

} // namespace

TEST_F(ConvertTest, AnObjectThatFailsIsReportedByNameAndTheOthersAreStillConverted)
{
    HostScene scene;
    // The failing mesh stands between the spheres, so "/last" shows that a failure does not end
    // the conversion.
    scene.objects = {sphere("/first"), meshWithoutPositions("/broken"), sphere("/last", {}, -1, 2)};
    const ConversionResult result = convertScene(scene);
    EXPECT_EQ(result.nodes, 2u);
    expectOneError(result, "/broken",
                   "Primitive does not have \"P\" primitive variable of interpolation type Vertex.");
    EXPECT_EQ(nodeType(node("/first")), "sphere");
    EXPECT_EQ(nodeType(node("/last")), "sphere");
}

TEST_F(ConvertTest, ObjectsThatCannotBeConvertedAreReportedAsErrors)
{
    SceneObject tooManyTransforms = sphere("/tooManyTransforms", {0, 1});
    // Two identity matrices join the one from sphere: three transforms for two samples.
    tooManyTransforms.transforms.resize(3);
    SceneObject moreTimesThanSamples = sphere("/moreTimesThanSamples", {0, 1});
    // Only a time is added, so there are three times for the two samples.
    moreTimesThanSamples.sampleTimes.push_back(2);
    // Each case breaks one rule. For the uneven times, the middle of three samples from 0 to 1
    // belongs at 0.5, so 0.25 is refused.
    const struct
    {
        SceneObject object;
        std::string message;
    } cases[] = {
        {SceneObject{"/data", {new Tovlin::IntData(1)}, {}, {}},
         "No node was made from the object of type \"IntData\"."},
        {sphere("/nonUniformTimes", {0, 0.25f, 1}),
         "Arnold does not support non-uniform motion blocks.\nInvalid motion block: [ 0, 0.25, 1 ]\n"
         "( sample 1, with value 0.25 does not match 0.5)\n"},
        {moreTimesThanSamples, "3 sample times were given for 2 motion samples."},
        {tooManyTransforms, "3 transforms were given for 2 motion samples."},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.object.name);
        HostScene scene;
        scene.objects = {c.object};
        const ConversionResult result = convertScene(scene);
        EXPECT_EQ(result.nodes, 0u);
        expectOneError(result, c.object.name, c.message);
    }
}

TEST_F(ConvertTest, MessagesComeInObjectOrderWithTheirContextWhateverTheThreads)
{
    // The limit of 8 threads holds for as long as this object lives, here to the end of the test.
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 8);
    HostScene scene;
    for (int i = 0; i < 200; ++i)
    {
        // A zMin of -0.5 cuts the sphere, which gives a warning but still a node. The radius i + 1
        // makes each sphere different.
        scene.objects.push_back(sphere("/partial" + std::to_string(i), {}, -0.5f, float(i + 1)));
    }
    const ConversionResult result = convertScene(scene);
    EXPECT_EQ(result.nodes, scene.objects.size());
    ASSERT_EQ(result.messages.size(), scene.objects.size());
    for (size_t i = 0; i < scene.objects.size(); ++i)
    {
        EXPECT_EQ(result.messages[i].object, scene.objects[i].name);
        EXPECT_EQ(result.messages[i].level, Tovlin::Msg::Warning);
        EXPECT_EQ(result.messages[i].context, "TovlinArnold::SphereAlgo::convert");
        EXPECT_EQ(result.messages[i].message, "zMin not supported");
    }
    // The warnings are in the result alone and must not turn up here as well.
    EXPECT_TRUE(messages().empty());
}

TEST_F(ConvertTest, TransformsBecomeTheNodeMatrixWithAKeyPerSample)
{
    SceneObject moving = sphere("/moving", {0, 1}, -1, 2);
    // Two transforms for two samples give two matrix keys, while "/sampled" keeps one key for its
    // single transform.
    moving.transforms = {translate(Imath::V3f(1, 0, 0)), translate(Imath::V3f(2, 0, 0))};
    HostScene scene;
    scene.objects = {sphere("/still"), sphere("/sampled", {0, 1}), moving};
    const ConversionResult result = convertScene(scene);
    EXPECT_TRUE(result.messages.empty());

    EXPECT_EQ(keyCount(node("/still"), "matrix"), 1u);
    EXPECT_EQ(translation(node("/still")), Imath::V3f(1, 2, 3));
    EXPECT_EQ(keyCount(node("/sampled"), "matrix"), 1u);
    EXPECT_EQ(keyCount(node("/moving"), "matrix"), 2u);
    EXPECT_EQ(translation(node("/moving"), 0), Imath::V3f(1, 0, 0));
    EXPECT_EQ(translation(node("/moving"), 1), Imath::V3f(2, 0, 0));
    // The radius is 2 in both samples and still gets a key for each.
    EXPECT_EQ(keyCount(node("/moving"), "radius"), 2u);
}

TEST_F(ConvertTest, ReportsProgressOnceForEveryObject)
{
    HostScene scene;
    for (int i = 0; i < 50; ++i)
    {
        scene.objects.push_back(sphere("/sphere" + std::to_string(i)));
    }
    // The callback may run on several threads at once, so the lock guards push_back.
    std::mutex mutex;
    std::vector<size_t> done;
    convertScene(scene,
                 [&](size_t objectsDone, size_t total)
                 {
                     EXPECT_EQ(total, scene.objects.size());
                     const std::lock_guard<std::mutex> lock(mutex);
                     done.push_back(objectsDone);
                 });
    // Calls may arrive in any order. Once sorted, the counts must be 1 to 50, so a repeated or
    // skipped count shows up as a mismatch.
    std::sort(done.begin(), done.end());
    ASSERT_EQ(done.size(), scene.objects.size());
    for (size_t i = 0; i < done.size(); ++i)
    {
        EXPECT_EQ(done[i], i + 1);
    }
}
