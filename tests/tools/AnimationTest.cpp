// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Sampling the animation of imported scenes: node keys with their interpolation and pre- and post-states,
// skinned and morphed meshes, animated cameras, and what the converted nodes get of it.

#include "AnimatedGltf.h"
#include "CommandRun.h"
#include "ToolFixtures.h"

#include "Animation.h"
#include "Convert.h"
#include "IsolatedImport.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Primitive.h"

#include <Imath/ImathMatrixAlgo.h>

#include <OpenImageIO/imageio.h>

#include <memory>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldToolTest;

namespace
{

/// Builds a small aiScene by hand: nodes, meshes, one animation with node and morph channels.
class SceneBuilder
{
public:
    SceneBuilder()
    {
        m_scene->mRootNode = new aiNode("root");
        m_scene->mMeshes = new aiMesh *[4];
        m_scene->mAnimations = new aiAnimation *[1];
    }
    SceneBuilder(const SceneBuilder &) = delete;
    SceneBuilder &operator=(const SceneBuilder &) = delete;
    /// Assimp's destructors free only the arrays of a count above 0.
    ~SceneBuilder()
    {
        freeUnused(m_scene->mMeshes, m_scene->mNumMeshes);
        freeUnused(m_scene->mAnimations, m_scene->mNumAnimations);
        if (m_scene->mNumAnimations)
        {
            aiAnimation &take = *m_scene->mAnimations[0];
            freeUnused(take.mChannels, take.mNumChannels);
            freeUnused(take.mMorphMeshChannels, take.mNumMorphMeshChannels);
        }
    }

    aiNode *node(aiNode *parent, const char *name, const aiMatrix4x4 &local = aiMatrix4x4())
    {
        aiNode *child = new aiNode(name);
        child->mTransformation = local;
        parent->addChildren(1, &child);
        return child;
    }

    /// A mesh of quads over `vertices`, instanced by `node`; normals all (1, 0, 0).
    aiMesh *mesh(aiNode *node, const std::vector<aiVector3D> &vertices,
                 const std::vector<std::vector<unsigned>> &faces)
    {
        aiMesh *mesh = new aiMesh;
        mesh->mName = node->mName;
        mesh->mPrimitiveTypes = aiPrimitiveType_POLYGON;
        mesh->mNumVertices = unsigned(vertices.size());
        mesh->mVertices = new aiVector3D[vertices.size()];
        mesh->mNormals = new aiVector3D[vertices.size()];
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            mesh->mVertices[i] = vertices[i];
            mesh->mNormals[i] = aiVector3D(1, 0, 0);
        }
        mesh->mNumFaces = unsigned(faces.size());
        mesh->mFaces = new aiFace[faces.size()];
        for (size_t f = 0; f < faces.size(); ++f)
        {
            mesh->mFaces[f].mNumIndices = unsigned(faces[f].size());
            mesh->mFaces[f].mIndices = new unsigned[faces[f].size()];
            std::copy(faces[f].begin(), faces[f].end(), mesh->mFaces[f].mIndices);
        }
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned[1]{m_scene->mNumMeshes};
        m_scene->mMeshes[m_scene->mNumMeshes++] = mesh;
        return mesh;
    }

    aiAnimation &animation(double ticksPerSecond)
    {
        if (!m_scene->mNumAnimations)
        {
            m_scene->mAnimations[m_scene->mNumAnimations++] = new aiAnimation;
            m_scene->mAnimations[0]->mName = "take";
            m_scene->mAnimations[0]->mChannels = new aiNodeAnim *[4];
            m_scene->mAnimations[0]->mMorphMeshChannels = new aiMeshMorphAnim *[4];
        }
        m_scene->mAnimations[0]->mTicksPerSecond = ticksPerSecond;
        return *m_scene->mAnimations[0];
    }

    /// A channel of the node with the position keys (ticks, x) and the rotation keys (ticks, degrees about
    /// z).
    aiNodeAnim &channel(const char *node, const std::vector<std::pair<double, float>> &xs,
                        const std::vector<std::pair<double, float>> &zDegrees = {},
                        double ticksPerSecond = 24)
    {
        aiAnimation &take = animation(ticksPerSecond);
        aiNodeAnim *channel = new aiNodeAnim;
        channel->mNodeName = node;
        channel->mNumPositionKeys = unsigned(xs.size());
        channel->mPositionKeys = xs.empty() ? nullptr : new aiVectorKey[xs.size()];
        for (size_t i = 0; i < xs.size(); ++i)
        {
            channel->mPositionKeys[i] = aiVectorKey(xs[i].first, aiVector3D(xs[i].second, 0, 0));
        }
        channel->mNumRotationKeys = unsigned(zDegrees.size());
        channel->mRotationKeys = zDegrees.empty() ? nullptr : new aiQuatKey[zDegrees.size()];
        for (size_t i = 0; i < zDegrees.size(); ++i)
        {
            const float angle = zDegrees[i].second * float(M_PI) / 180.0f;
            channel->mRotationKeys[i] =
                aiQuatKey(zDegrees[i].first, aiQuaternion(aiVector3D(0, 0, 1), angle));
        }
        take.mChannels[take.mNumChannels++] = channel;
        return *channel;
    }

    const aiScene &scene() const { return *m_scene; }

private:
    template<typename T>
    static void freeUnused(T **&array, unsigned count)
    {
        if (!count)
        {
            delete[] array;
            array = nullptr;
        }
    }

    std::unique_ptr<aiScene> m_scene = std::make_unique<aiScene>();
};

aiMatrix4x4 translate(float x, float y, float z)
{
    aiMatrix4x4 m;
    return aiMatrix4x4::Translation(aiVector3D(x, y, z), m);
}

AnimationRequest at(double frame, int samples, double open = -0.25, double close = 0.25)
{
    AnimationRequest request;
    request.frame = frame;
    request.motionSamples = samples;
    request.shutterOpen = open;
    request.shutterClose = close;
    return request;
}

/// A vertex variable of one sample of a primitive.
const std::vector<Imath::V3f> &vectors(const SceneObject &object, size_t sample, const char *name)
{
    const auto *primitive =
        Tovlin::runTimeCast<const TovlinScene::Primitive>(object.samples.at(sample).get());
    return Tovlin::runTimeCast<const Tovlin::V3fVectorData>(primitive->variables.at(name).data.get())
        ->readable();
}

const std::vector<Imath::V3f> &positions(const SceneObject &object, size_t sample = 0)
{
    return vectors(object, sample, "P");
}

const std::vector<Imath::V3f> &normals(const SceneObject &object, size_t sample = 0)
{
    return vectors(object, sample, "N");
}

void expectNear(const Imath::V3f &actual, const Imath::V3f &expected, const std::string &label)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << label;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << label;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << label;
}

const std::vector<std::vector<unsigned>> g_quad{{0, 1, 2, 3}};
const std::vector<aiVector3D> g_unitQuad{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

using AnimationTest = HostTest;

TEST_F(AnimationTest, ATranslatedMeshGetsMatrixKeysOverTheShutterAndOneSetOfPositions)
{
    // x follows the frame: one unit per frame at 24 ticks per second and 24 frames per second.
    SceneBuilder builder;
    builder.mesh(builder.node(builder.scene().mRootNode, "box"), g_unitQuad, g_quad);
    builder.channel("box", {{0, 0}, {24, 24}});
    const HostScene scene = hostScene(builder.scene(), "box.file", CameraPlacement::OwnFrame, at(12, 2));

    ASSERT_EQ(scene.objects.size(), 1u);
    const SceneObject &box = scene.objects[0];
    EXPECT_EQ(box.samples.size(), 1u);
    EXPECT_EQ(box.sampleTimes, (std::vector<float>{-0.25f, 0.25f}));
    ASSERT_EQ(box.transforms.size(), 2u);
    EXPECT_FLOAT_EQ(box.transforms[0].translation().x, 11.75f);
    EXPECT_FLOAT_EQ(box.transforms[1].translation().x, 12.25f);
    EXPECT_EQ(scene.animations, (std::vector<std::string>{"animation \"take\" at frames 11.75 and 12.25"}));

    convertScene(scene);
    const AtNode *converted = node("/root/box");
    EXPECT_EQ(keyCount(converted, "vlist"), 1u);
    EXPECT_EQ(keyCount(converted, "matrix"), 2u);
    EXPECT_FLOAT_EQ(translation(converted, 1).x, 12.25f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(converted, AtString("motion_start")), -0.25f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(converted, AtString("motion_end")), 0.25f);
}

TEST_F(AnimationTest, ARotationOfNinetyDegreesBetweenTwoKeysIsSphericalAtMidShutter)
{
    // Keys at frames 0 and 2; the shutter of frame 1 spans them, so its middle sample is halfway: 45 degrees
    // about z (a linear blend of the two matrices would shrink the axes to 0.707 of their length instead).
    SceneBuilder builder;
    builder.mesh(builder.node(builder.scene().mRootNode, "arm"), g_unitQuad, g_quad);
    builder.channel("arm", {}, {{0, 0}, {2, 90}});
    const HostScene scene =
        hostScene(builder.scene(), "arm.file", CameraPlacement::OwnFrame, at(1, 3, -1, 1));

    ASSERT_EQ(scene.objects.size(), 1u);
    ASSERT_EQ(scene.objects[0].transforms.size(), 3u);
    const Imath::M44f &middle = scene.objects[0].transforms[1];
    const float half = std::sqrt(0.5f);
    // Row-vector matrices: the x axis goes to the first row.
    const float expected[3][3] = {{half, half, 0}, {-half, half, 0}, {0, 0, 1}};
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            EXPECT_NEAR(middle[row][column], expected[row][column], 1e-6f) << row << ", " << column;
        }
    }
    EXPECT_NEAR(scene.objects[0].transforms[2][0][1], 1.0f, 1e-6f);
}

struct StateCase
{
    const char *label;
    aiAnimBehaviour state;
    double frame;
    float x;
};

TEST_F(AnimationTest, BeforeTheFirstKeyAndAfterTheLastTheChannelStatesDecide)
{
    // Keys x = 1 at frame 10 and x = 2 at frame 20; the node's own x is 5, which no state uses.
    const StateCase cases[] = {
        {"default before: the first key", aiAnimBehaviour_DEFAULT, 0, 1},
        {"default after: the last key", aiAnimBehaviour_DEFAULT, 30, 2},
        {"constant before: the first key", aiAnimBehaviour_CONSTANT, 0, 1},
        {"constant after: the last key", aiAnimBehaviour_CONSTANT, 30, 2},
        {"linear before: extrapolated", aiAnimBehaviour_LINEAR, 0, 0},
        {"linear after", aiAnimBehaviour_LINEAR, 30, 3},
        {"repeat before: frame 5 is frame 15", aiAnimBehaviour_REPEAT, 5, 1.5f},
        {"repeat after: frame 27 is frame 17", aiAnimBehaviour_REPEAT, 27, 1.7f},
        {"between the keys", aiAnimBehaviour_DEFAULT, 12, 1.2f},
    };
    for (const StateCase &c : cases)
    {
        SceneBuilder builder;
        builder.mesh(builder.node(builder.scene().mRootNode, "box", translate(5, 0, 0)), g_unitQuad, g_quad);
        aiNodeAnim &channel = builder.channel("box", {{10, 1}, {20, 2}});
        channel.mPreState = channel.mPostState = c.state;
        const HostScene scene =
            hostScene(builder.scene(), "box.file", CameraPlacement::OwnFrame, at(c.frame, 1));
        ASSERT_EQ(scene.objects.size(), 1u) << c.label;
        EXPECT_NEAR(scene.objects[0].transforms.at(0).translation().x, c.x, 1e-5f) << c.label;
    }
}

/// A strip of two quads along x, from 0 to 2, skinned to bone "A" at the origin and bone "B" at x = 1 (a
/// child of "A"): the vertices at x = 0 follow A, those at x = 2 follow B, those at x = 1 both by half.
/// B turns about z by 90 degrees from frame 0 to frame 2.
void addSkinnedStrip(SceneBuilder &builder)
{
    aiNode *strip = builder.node(builder.scene().mRootNode, "strip");
    aiNode *a = builder.node(builder.scene().mRootNode, "A");
    builder.node(a, "B", translate(1, 0, 0));
    aiMesh *mesh = builder.mesh(strip, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                                {{0, 2, 3, 1}, {2, 4, 5, 3}});
    const std::vector<std::vector<aiVertexWeight>> weights{
        {{0, 1}, {1, 1}, {2, 0.5f}, {3, 0.5f}},
        {{2, 0.5f}, {3, 0.5f}, {4, 1}, {5, 1}},
    };
    mesh->mNumBones = 2;
    mesh->mBones = new aiBone *[2];
    for (unsigned b = 0; b < 2; ++b)
    {
        aiBone *bone = mesh->mBones[b] = new aiBone;
        bone->mName = b ? "B" : "A";
        // The inverse of the bone's place at rest.
        bone->mOffsetMatrix = b ? translate(-1, 0, 0) : aiMatrix4x4();
        bone->mNumWeights = unsigned(weights[b].size());
        bone->mWeights = new aiVertexWeight[weights[b].size()];
        std::copy(weights[b].begin(), weights[b].end(), bone->mWeights);
    }
    builder.channel("B", {{0, 1}}, {{0, 0}, {2, 90}});
}

TEST_F(AnimationTest, ASkinnedStripHasItsTipWhereTheBoneMatricesPutIt)
{
    SceneBuilder builder;
    addSkinnedStrip(builder);
    const HostScene scene = hostScene(builder.scene(), "strip.file", CameraPlacement::OwnFrame, at(2, 1));

    ASSERT_EQ(scene.objects.size(), 1u);
    ASSERT_EQ(scene.objects[0].samples.size(), 1u);
    // B's matrix at frame 2: back by its offset to the origin, a quarter turn about z, out to x = 1. The tip
    // (2, 0, 0) goes to (1, 0, 0), (0, 1, 0), then (1, 1, 0); (2, 1, 0) to (1, 1, 0), (-1, 1, 0), (0, 1, 0).
    // The middle vertices blend A's identity and B by half: (1, 1, 0) and (0, 0, 0) give (0.5, 0.5, 0).
    const Imath::V3f expected[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Imath::V3f> &p = positions(scene.objects[0]);
    ASSERT_EQ(p.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        expectNear(p[i], expected[i], "vertex " + std::to_string(i));
    }
    // Normals (1, 0, 0): turned a quarter by B alone, an eighth by the half-and-half blend.
    const std::vector<Imath::V3f> &n = normals(scene.objects[0]);
    expectNear(n[0], {1, 0, 0}, "normal 0");
    expectNear(n[2], {std::sqrt(0.5f), std::sqrt(0.5f), 0}, "normal 2");
    expectNear(n[4], {0, 1, 0}, "normal 4");
}

TEST_F(AnimationTest, AMirroringBoneMirrorsTheNormalsWithThePositions)
{
    // One bone whose node scales x by -1: the quad's vertex (1, 0, 0) goes to (-1, 0, 0), and its normal
    // (1, 0, 0) to (-1, 0, 0), as the inverse transpose of the mirror is the mirror itself.
    SceneBuilder builder;
    aiMesh *mesh = builder.mesh(builder.node(builder.scene().mRootNode, "quad"), g_unitQuad, g_quad);
    aiMatrix4x4 mirror;
    builder.node(builder.scene().mRootNode, "mirror", aiMatrix4x4::Scaling(aiVector3D(-1, 1, 1), mirror));
    mesh->mNumBones = 1;
    mesh->mBones = new aiBone *[1] { new aiBone };
    mesh->mBones[0]->mName = "mirror";
    mesh->mBones[0]->mNumWeights = 4;
    mesh->mBones[0]->mWeights = new aiVertexWeight[4]{{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    const HostScene scene = hostScene(builder.scene(), "quad.file", CameraPlacement::OwnFrame);

    ASSERT_EQ(scene.objects.size(), 1u);
    expectNear(positions(scene.objects[0])[1], {-1, 0, 0}, "vertex 1");
    expectNear(normals(scene.objects[0])[1], {-1, 0, 0}, "normal 1");
}

TEST_F(AnimationTest, ASkinnedStripThatMovesOverTheShutterGetsAPoseAtEachSample)
{
    SceneBuilder builder;
    addSkinnedStrip(builder);
    const HostScene scene =
        hostScene(builder.scene(), "strip.file", CameraPlacement::OwnFrame, at(1, 2, -1, 1));

    ASSERT_EQ(scene.objects.size(), 1u);
    const SceneObject &strip = scene.objects[0];
    ASSERT_EQ(strip.samples.size(), 2u);
    EXPECT_EQ(strip.transforms.size(), 1u);
    expectNear(positions(strip, 0)[4], {2, 0, 0}, "the tip at rest");
    expectNear(positions(strip, 1)[4], {1, 1, 0}, "the tip turned");

    convertScene(scene);
    EXPECT_EQ(keyCount(node("/root/strip"), "vlist"), 2u);
    EXPECT_EQ(keyCount(node("/root/strip"), "matrix"), 1u);
}

/// A quad with two morph targets: the first lifts every vertex by 1 in z, the second moves vertex 0 by 1
/// in x. The targets' own weights are 0.5 and 0.
aiMesh *addMorphedQuad(SceneBuilder &builder)
{
    aiMesh *mesh = builder.mesh(builder.node(builder.scene().mRootNode, "face"), g_unitQuad, g_quad);
    mesh->mNumAnimMeshes = 2;
    mesh->mAnimMeshes = new aiAnimMesh *[2];
    for (unsigned t = 0; t < 2; ++t)
    {
        aiAnimMesh *target = mesh->mAnimMeshes[t] = new aiAnimMesh;
        target->mNumVertices = 4;
        target->mVertices = new aiVector3D[4];
        for (unsigned v = 0; v < 4; ++v)
        {
            target->mVertices[v] = g_unitQuad[v] + (t == 0 ? aiVector3D(0, 0, 1) : aiVector3D(v == 0, 0, 0));
        }
        target->mWeight = t == 0 ? 0.5f : 0.0f;
    }
    return mesh;
}

TEST_F(AnimationTest, MorphWeightsAtAKnownTimeGiveTheBlendedPositions)
{
    // Weights (0, 0) at frame 0 and (1, 0.5) at frame 10: at frame 4 they are (0.4, 0.2).
    SceneBuilder builder;
    addMorphedQuad(builder);
    aiAnimation &take = builder.animation(0);
    aiMeshMorphAnim *channel = take.mMorphMeshChannels[take.mNumMorphMeshChannels++] = new aiMeshMorphAnim;
    channel->mName = "face";
    channel->mNumKeys = 2;
    channel->mKeys = new aiMeshMorphKey[2];
    for (unsigned k = 0; k < 2; ++k)
    {
        channel->mKeys[k].mTime = k * 10.0;
        channel->mKeys[k].mNumValuesAndWeights = 2;
        channel->mKeys[k].mValues = new unsigned[2]{0, 1};
        channel->mKeys[k].mWeights = new double[2]{k * 1.0, k * 0.5};
    }
    const HostScene scene = hostScene(builder.scene(), "face.file", CameraPlacement::OwnFrame, at(4, 1));

    ASSERT_EQ(scene.objects.size(), 1u);
    const std::vector<Imath::V3f> &p = positions(scene.objects[0]);
    expectNear(p[0], {0.2f, 0, 0.4f}, "vertex 0");
    expectNear(p[2], {1, 1, 0.4f}, "vertex 2");
}

TEST_F(AnimationTest, WithoutAMorphChannelTheTargetsOwnWeightsApply)
{
    SceneBuilder builder;
    addMorphedQuad(builder);
    const HostScene scene = hostScene(builder.scene(), "face.file", CameraPlacement::OwnFrame);

    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_TRUE(scene.objects[0].sampleTimes.empty());
    expectNear(positions(scene.objects[0])[0], {0, 0, 0.5f}, "vertex 0");
}

TEST_F(AnimationTest, AnAnimatedCameraGetsMatrixKeysAndTheShutter)
{
    // The camera's node moves in x by a frame's worth each frame: at frame 12, x is 11.75 and 12.25.
    SceneBuilder builder;
    builder.node(builder.scene().mRootNode, "eye");
    builder.channel("eye", {{0, 0}, {24, 24}});
    aiScene &scene = const_cast<aiScene &>(builder.scene());
    scene.mNumCameras = 1;
    scene.mCameras = new aiCamera *[1] { new aiCamera };
    scene.mCameras[0]->mName = "eye";
    scene.mCameras[0]->mLookAt = aiVector3D(0, 0, -1);
    const HostScene host = hostScene(scene, "eye.file", CameraPlacement::NodeOrigin, at(12, 2));

    ASSERT_EQ(host.objects.size(), 1u);
    EXPECT_EQ(host.objects[0].samples.size(), 2u);
    convertScene(host);
    const AtNode *camera = node("/root/eye");
    ASSERT_TRUE(camera);
    EXPECT_EQ(keyCount(camera, "matrix"), 2u);
    EXPECT_FLOAT_EQ(translation(camera, 0).x, 11.75f);
    EXPECT_FLOAT_EQ(translation(camera, 1).x, 12.25f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("shutter_start")), -0.25f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("shutter_end")), 0.25f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("motion_start")), -0.25f);
    EXPECT_FLOAT_EQ(AiNodeGetFlt(camera, AtString("motion_end")), 0.25f);
    // The field of view does not change, so it stays one value.
    EXPECT_EQ(keyCount(camera, "fov"), 0u);
}

TEST_F(AnimationTest, SamplesWhoseTopologyDiffersAreRefusedAsTheLibraryDoesAndReported)
{
    // A mesh that loses a vertex between its two samples: the library refuses samples of different lengths,
    // and the conversion reports it as an error of that object.
    SceneBuilder first;
    SceneBuilder second;
    first.mesh(first.node(first.scene().mRootNode, "box"), g_unitQuad, g_quad);
    second.mesh(second.node(second.scene().mRootNode, "box"), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}});
    HostScene scene = hostScene(first.scene(), "first.file", CameraPlacement::OwnFrame);
    scene.objects[0].samples.push_back(
        hostScene(second.scene(), "second.file", CameraPlacement::OwnFrame).objects[0].samples[0]);
    scene.objects[0].sampleTimes = {-0.25f, 0.25f};

    const ConversionResult result = convertScene(scene);
    ASSERT_EQ(result.messages.size(), 1u);
    EXPECT_EQ(result.messages[0].object, "/root/box");
    EXPECT_EQ(result.messages[0].level, Tovlin::Msg::Error);
    EXPECT_EQ(result.messages[0].message, "ParameterAlgo::dataToArray() : Mismatched sample lengths.");
}

TEST_F(AnimationTest, ABoneWithoutANodeLeavesTheMeshUnskinnedWithAWarning)
{
    SceneBuilder builder;
    aiMesh *mesh = builder.mesh(builder.node(builder.scene().mRootNode, "strip"), g_unitQuad, g_quad);
    mesh->mNumBones = 1;
    mesh->mBones = new aiBone *[1] { new aiBone };
    mesh->mBones[0]->mName = "lost";
    const HostScene scene = hostScene(builder.scene(), "strip.file", CameraPlacement::OwnFrame);

    ASSERT_EQ(scene.objects.size(), 1u);
    expectNear(positions(scene.objects[0])[2], {1, 1, 0}, "vertex 2");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].message,
              "Mesh \"strip\" of \"strip.file\" is not skinned: its bone 0 (\"lost\") has no node");
}

TEST_F(AnimationTest, AnAnimationTheFileDoesNotHaveIsWarnedAbout)
{
    SceneBuilder builder;
    builder.mesh(builder.node(builder.scene().mRootNode, "box"), g_unitQuad, g_quad);
    builder.channel("box", {{0, 0}, {24, 24}});
    AnimationRequest request;
    request.animation = "run";
    const HostScene scene = hostScene(builder.scene(), "box.file", CameraPlacement::OwnFrame, request);

    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_TRUE(scene.objects[0].sampleTimes.empty());
    EXPECT_TRUE(scene.animations.empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].message, "\"box.file\" has no animation run: sampled without animation");
}

TEST_F(AnimationTest, TheDefaultsComeFromTheFile)
{
    // No frame asked for: the first key's, at frame 5 (10 ticks at 48 ticks per second and 24 frames per
    // second); two samples as the file is animated. An index picks the animation.
    SceneBuilder builder;
    builder.mesh(builder.node(builder.scene().mRootNode, "box"), g_unitQuad, g_quad);
    builder.channel("box", {{10, 0}, {58, 1}}, {}, 48);
    AnimationRequest request;
    request.animation = "0";
    const Sampling times = sampling(builder.scene(), request, "box.file");
    EXPECT_EQ(times.frames, (std::vector<double>{4.75, 5.25}));
    EXPECT_EQ(times.ticks, (std::vector<double>{9.5, 10.5}));
    EXPECT_EQ(describeSampling(times), "animation \"take\" at frames 4.75 and 5.25");
    request.motionSamples = 9;
    request.shutterOpen = -4;
    request.shutterClose = 4;
    EXPECT_EQ(describeSampling(sampling(builder.scene(), request, "box.file")),
              "animation \"take\" at 9 frames from 1 to 9");
}

struct OptionCase
{
    const char *option;
    const char *value;
    const char *error; // empty when the value is taken
};

TEST(AnimationOptions, ValuesAreCheckedWithTheirReason)
{
    const OptionCase cases[] = {
        {"--frame", "12.5", ""},
        {"--frame", "-3", ""},
        {"--frame", "x", "--frame needs a number, not \"x\""},
        {"--fps", "0", "--fps needs a positive number, not \"0\""},
        {"--fps", "inf", "--fps needs a number, not \"inf\""},
        {"--shutter", "-0.5,0.5", ""},
        {"--shutter", "0.5,-0.5",
         "--shutter needs OPEN,CLOSE, two numbers of frames with OPEN not after CLOSE, "
         "not \"0.5,-0.5\""},
        {"--shutter", "0.5",
         "--shutter needs OPEN,CLOSE, two numbers of frames with OPEN not after CLOSE, "
         "not \"0.5\""},
        {"--motion-samples", "255", ""},
        {"--motion-samples", "256", "--motion-samples needs a whole number from 1 to 255, not \"256\""},
        {"--motion-samples", "0", "--motion-samples needs a whole number from 1 to 255, not \"0\""},
        {"--animation", "walk", ""},
    };
    for (const OptionCase &c : cases)
    {
        AnimationRequest request;
        std::string error;
        try
        {
            applyAnimationOption(c.option, c.value, request);
        }
        catch (const std::invalid_argument &e)
        {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.option << " " << c.value;
    }
}

TEST_F(AnimationTest, MorphTargetsSurviveTheImportChild)
{
    SKIP_WITHOUT_MODELS();
    const std::string path =
        modelPath("glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf");
    const AnimationRequest request = at(30, 2);
    const HostScene inProcess = importFile(path, request);
    const HostScene isolated = importIsolated(path, TOVLIN_ARNOLD_COMMAND, std::chrono::seconds(60), request);

    ASSERT_EQ(inProcess.objects.size(), 1u);
    ASSERT_EQ(isolated.objects.size(), 1u);
    // The cube morphs at frame 30: two poses, not the mesh as it is.
    ASSERT_EQ(inProcess.objects[0].samples.size(), 2u);
    ASSERT_EQ(isolated.objects[0].samples.size(), 2u);
    for (size_t s = 0; s < 2; ++s)
    {
        EXPECT_EQ(positions(isolated.objects[0], s), positions(inProcess.objects[0], s)) << s;
    }
    EXPECT_NE(positions(isolated.objects[0], 0), positions(isolated.objects[0], 1));
    EXPECT_EQ(isolated.animations, inProcess.animations);
}

/// The coverage (alpha) of each column of a picture, averaged over its middle 40 rows, which the square
/// covers.
std::vector<float> middleRow(const std::filesystem::path &path)
{
    auto in = OIIO::ImageInput::open(path.string());
    if (!in)
    {
        ADD_FAILURE() << "no picture " << path;
        return {};
    }
    const OIIO::ImageSpec spec = in->spec();
    std::vector<float> pixels(size_t(spec.width) * spec.height * spec.nchannels);
    in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data());
    std::vector<float> result(spec.width, 0.0f);
    const int rows = 40;
    for (int y = spec.height / 2 - rows / 2; y < spec.height / 2 + rows / 2; ++y)
    {
        for (int x = 0; x < spec.width; ++x)
        {
            result[x] += pixels[(size_t(y) * spec.width + x + 1) * spec.nchannels - 1] / rows;
        }
    }
    return result;
}

/// How many pixels of the row are at least half as covered as its most covered.
int widthAtHalfMaximum(const std::vector<float> &row)
{
    const float half = 0.5f * *std::max_element(row.begin(), row.end());
    return int(std::count_if(row.begin(), row.end(), [&](float v) { return v >= half; }));
}

struct StreakCase
{
    const char *label;
    const char *options;
    int width;
};

TEST(AnimationCommand, ASquareMovedOverTheShutterGivesAStreakOfThatLength)
{
    // The camera shows 4 units across 400 pixels: 100 pixels a unit, the square 50 wide. From frame 6 to
    // frame 18 (a quarter to three quarters of a second at 24 frames per second) it moves one unit. A box
    // shutter spreads it over 150 pixels, half covered in the middle 50 and fading over 50 either side: its
    // width at half its greatest coverage is the distance travelled, 100 pixels.
    const ScratchDirectory directory("animation-streak");
    const std::filesystem::path model = directory.write("square.gltf", movingSquareGltf());
    const StreakCase cases[] = {
        {"still", "--frame 12 --motion-samples 1", 50},
        {"moving over the shutter", "--frame 12 --shutter -6,6", 100},
    };
    for (const StreakCase &c : cases)
    {
        const std::filesystem::path picture = directory.path() / "streak.exr";
        const CommandRun run = runCommand(quoted(model) + " " + c.options + " --render " + quoted(picture) +
                                          " --resolution 400x300 --samples 16");
        ASSERT_EQ(run.exitCode, 0) << c.label << ": " << run.err;
        EXPECT_NEAR(widthAtHalfMaximum(middleRow(picture)), c.width, 3) << c.label;
    }
}

TEST(AnimationCommand, TheSummarySaysWhichAnimationAndWhichTimesWereSampled)
{
    const ScratchDirectory directory("animation-summary");
    const std::filesystem::path model = directory.write("square.gltf", movingSquareGltf());
    const CommandRun run = runCommand(quoted(model) + " --frame 12 --motion-samples 3 -o " +
                                      quoted(directory.path() / "square.ass"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(summary(run), "1 file, 2 objects, 2 nodes, animation \"slide\" at frames 11.75, 12 and 12.25, "
                            "0 warnings, 0 errors");
}

} // namespace
