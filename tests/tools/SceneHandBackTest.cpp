// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneHandBack.h"

#include "Tovlin/Exception.h"

#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace TovlinArnoldTool;

namespace
{

/// The block writeHandBack writes for `scene`, in memory aligned as a mapping is.
class Block
{
public:
    // Takes the block through an anonymous in-memory file, because writeHandBack writes to a
    // descriptor. The bytes are then copied into m_bytes and the descriptor is closed, so a Block
    // needs neither `scene` nor the file afterwards.
    explicit Block(const aiScene &scene)
    {
        const int fd = memfd_create("block", MFD_CLOEXEC);
        writeHandBack(scene, fd);
        // The file offset after the writing is taken as the length of the block, which holds as
        // long as writeHandBack leaves the descriptor at the end of what it wrote.
        m_size = static_cast<size_t>(lseek(fd, 0, SEEK_CUR));
        // The extra element covers a remainder of the division: where max_align_t is 16 bytes, a
        // block of 40 bytes gets 40 / 16 + 1 = 3 elements, or 48 bytes. An exact multiple gets one
        // element to spare.
        m_bytes.resize(m_size / sizeof(max_align_t) + 1);
        // pread takes its own offset, so the block is read from its start with no seek back. The
        // check is an EXPECT because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(pread(fd, m_bytes.data(), m_size, 0), ssize_t(m_size));
        close(fd);
    }

    const void *bytes() const { return m_bytes.data(); }
    // The length that was written, not the rounded-up storage of m_bytes, so that a reader is told
    // where the block really ends.
    size_t size() const { return m_size; }

private:
    // Elements of max_align_t, rather than of char, make the vector's storage aligned for every
    // standard scalar type.
    std::vector<max_align_t> m_bytes;
    size_t m_size = 0;
};

// Copies the values into an array from new[], since the Assimp structures that take these arrays
// own them and free them with delete[]. T cannot be deduced from a braced list, so each call names
// it.
template<typename T>
T *newArray(std::initializer_list<T> values)
{
    T *array = new T[values.size()];
    std::copy(values.begin(), values.end(), array);
    return array;
}

/// A mesh of a triangle and a quad over 4 vertices, with normals, two uv sets, colours, a bone and a morph
/// target.
aiMesh *fullMesh()
{
    // Ownership passes to the caller, and from there to the scene whose mMeshes takes the pointer.
    // Everything hung on the mesh below is allocated with new or new[] for the same reason: the
    // destructors of the Assimp types free it.
    auto *mesh = new aiMesh;
    mesh->mName.Set("body");
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
    mesh->mMaterialIndex = 1;
    mesh->mNumVertices = 4;
    mesh->mVertices = newArray<aiVector3D>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The last normal points the other way, so the four are not all alike and a normal repeated or
    // read from the wrong place shows up in the comparison.
    mesh->mNormals = newArray<aiVector3D>({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}});
    mesh->mTextureCoords[0] = newArray<aiVector3D>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // Set 1 is left null between sets 0 and 2, and the colours below use set 1 with set 0 null. A
    // reader that packed the sets together would put them at the wrong index, which the test
    // checks for on both sides of the gap.
    mesh->mTextureCoords[2] = newArray<aiVector3D>({{0.5f, 0, 0}, {1, 0, 0}, {1, 0.5f, 0}, {0, 1, 0}});
    mesh->mNumUVComponents[0] = 2;
    // Differs from the 2 of set 0, so that the component counts are seen to stay with their own
    // sets.
    mesh->mNumUVComponents[2] = 3;
    mesh->mColors[1] = newArray<aiColor4D>({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}});
    mesh->mNumFaces = 2;
    mesh->mFaces = new aiFace[2];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = newArray<unsigned>({0, 1, 2});
    mesh->mFaces[1].mNumIndices = 4;
    // A face of four indices after one of three: the faces differ in length, so the second is
    // found only if the first one's own count is respected.
    mesh->mFaces[1].mIndices = newArray<unsigned>({0, 1, 2, 3});
    mesh->mNumBones = 1;
    mesh->mBones = new aiBone *[1] { new aiBone };
    mesh->mBones[0]->mName.Set("arm");
    mesh->mBones[0]->mOffsetMatrix = aiMatrix4x4(aiVector3D(2), aiQuaternion(), aiVector3D(1, 2, 3));
    mesh->mBones[0]->mNumWeights = 2;
    // The vertex ids run 3, 1 rather than upwards, so the test also sees that the order of the
    // weights is kept.
    mesh->mBones[0]->mWeights = newArray<aiVertexWeight>({{3, 0.25f}, {1, 0.75f}});
    mesh->mNumAnimMeshes = 1;
    mesh->mAnimMeshes = new aiAnimMesh *[1] { new aiAnimMesh };
    mesh->mAnimMeshes[0]->mWeight = 0.5f;
    mesh->mAnimMeshes[0]->mNumVertices = 4;
    // Positions are the one array this target has. Its normals stay null, and the test expects
    // null back rather than the normals of the mesh itself.
    mesh->mAnimMeshes[0]->mVertices = newArray<aiVector3D>({{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
    return mesh;
}

// Builds an animation of one node channel and one morph channel, owned by the caller until a scene
// takes it. At 24 ticks a second, its 48 ticks last two seconds. The channel names the node
// "child", which fillScene creates.
aiAnimation *fullAnimation()
{
    auto *animation = new aiAnimation;
    animation->mName.Set("walk");
    animation->mDuration = 48;
    animation->mTicksPerSecond = 24;
    animation->mNumChannels = 1;
    animation->mChannels = new aiNodeAnim *[1] { new aiNodeAnim };
    aiNodeAnim &channel = *animation->mChannels[0];
    channel.mNodeName.Set("child");
    channel.mPostState = aiAnimBehaviour_REPEAT;
    channel.mNumPositionKeys = 2;
    channel.mPositionKeys = newArray<aiVectorKey>({{0.0, {0, 0, 0}}, {48.0, {0, 2, 0}}});
    // The channel gets two position keys, one rotation key and no scaling keys, so the three
    // counts all differ and a mix-up between the key arrays cannot go unseen.
    channel.mNumRotationKeys = 1;
    channel.mRotationKeys = newArray<aiQuatKey>({{12.0, aiQuaternion(0.5f, 0.5f, 0.5f, 0.5f)}});
    animation->mNumMorphMeshChannels = 1;
    animation->mMorphMeshChannels = new aiMeshMorphAnim *[1] { new aiMeshMorphAnim };
    aiMeshMorphAnim &morph = *animation->mMorphMeshChannels[0];
    morph.mName.Set("child*0");
    morph.mNumKeys = 1;
    morph.mKeys = new aiMeshMorphKey[1];
    morph.mKeys[0].mTime = 6;
    // The count holds for both arrays of the key: mValues and mWeights must each have this many
    // entries.
    morph.mKeys[0].mNumValuesAndWeights = 2;
    morph.mKeys[0].mValues = newArray<unsigned>({0, 1});
    morph.mKeys[0].mWeights = newArray<double>({0.25, 0.75});
    return animation;
}

/// A scene of every part the hand-back carries: a mesh of everything, a material, a compressed and a raw
/// embedded texture, a camera, an animation, a root with a child and metadata on the scene and the child.
void fillScene(aiScene &scene)
{
    scene.mNumMeshes = 1;
    scene.mMeshes = new aiMesh *[1] { fullMesh() };
    scene.mNumMaterials = 2;
    // The first material keeps no property and the second gets two, so an empty material is
    // carried as well. The mesh uses index 1, the second.
    scene.mMaterials = new aiMaterial *[2] { new aiMaterial, new aiMaterial };
    const aiColor4D red(1, 0, 0, 1);
    const aiString file("*1");
    scene.mMaterials[1]->AddProperty(&red, 1, AI_MATKEY_COLOR_DIFFUSE);
    scene.mMaterials[1]->AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(0));
    scene.mNumTextures = 2;
    scene.mTextures = new aiTexture *[2] { new aiTexture, new aiTexture };
    // A height of 0, which the aiTexture constructor leaves, marks a compressed texture, whose
    // mWidth then counts bytes instead of texels. The 5 bytes need two texels of 4 bytes each,
    // hence aiTexel[2] below.
    scene.mTextures[0]->mWidth = 5;
    std::strcpy(scene.mTextures[0]->achFormatHint, "png");
    scene.mTextures[0]->pcData = new aiTexel[2];
    std::memcpy(scene.mTextures[0]->pcData, "\x89PNG!", 5);
    scene.mTextures[0]->mFilename.Set("logo.png");
    scene.mTextures[1]->mWidth = 2;
    scene.mTextures[1]->mHeight = 1;
    // A raw texture of 2 by 1 texels. aiTexel stores blue, green, red, alpha in that order, so the
    // second texel has b = 5 and a = 8, the values the test looks up.
    scene.mTextures[1]->pcData = newArray<aiTexel>({{1, 2, 3, 4}, {5, 6, 7, 8}});
    scene.mNumCameras = 1;
    scene.mCameras = new aiCamera *[1] { new aiCamera };
    // Assimp ties a camera to its node by name, so this is the name of the child node made below.
    scene.mCameras[0]->mName.Set("child");
    scene.mCameras[0]->mPosition = aiVector3D(1, 2, 3);
    scene.mCameras[0]->mOrthographicWidth = 4;
    scene.mNumAnimations = 1;
    scene.mAnimations = new aiAnimation *[1] { fullAnimation() };
    scene.mMetaData = aiMetadata::Alloc(1);
    scene.mMetaData->Set(0, "SourceAsset_Format", aiString("Test Importer"));
    scene.mRootNode = new aiNode("root");
    aiNode *child = new aiNode("child");
    child->mParent = scene.mRootNode;
    child->mTransformation = aiMatrix4x4(aiVector3D(1), aiQuaternion(), aiVector3D(0, 0, 5));
    child->mNumMeshes = 1;
    child->mMeshes = newArray<unsigned>({0});
    // Three entries of different types (a bool, an int32_t and a vector), because metadata stores
    // each value untyped beside a type tag, and the reader has to choose the right size for each.
    child->mMetaData = aiMetadata::Alloc(3);
    child->mMetaData->Set(0, "active", true);
    child->mMetaData->Set(1, "count", int32_t(-7));
    child->mMetaData->Set(2, "up", aiVector3D(0, 1, 0));
    scene.mRootNode->addChildren(1, &child);
}

// Makes a vector of an array, so that EXPECT_EQ compares element by element. A null array gives an
// empty vector, so an array lost on the way differs from the four elements written instead of
// being dereferenced.
template<typename T>
std::vector<T> values(const T *array, size_t count)
{
    return array ? std::vector<T>(array, array + count) : std::vector<T>();
}

} // namespace

// Writes the scene of fillScene, reads it back and compares part by part, against `written` or
// against the literals fillScene uses. Counts are checked with ASSERT before anything is indexed
// by them, so a wrong count ends the test rather than reading past an array.
TEST(SceneHandBack, EveryPartOfTheSceneIsReadBackAsItWasWritten)
{
    aiScene written;
    fillScene(written);
    const Block block(written);
    // Declared after `block`, so it is destroyed first, and the bytes it was given stay in place
    // for its whole life.
    const SceneOfViews views(block.bytes(), block.size());
    const aiScene &scene = views.scene();

    ASSERT_EQ(scene.mNumMeshes, 1u);
    const aiMesh &mesh = *scene.mMeshes[0];
    EXPECT_STREQ(mesh.mName.C_Str(), "body");
    EXPECT_EQ(mesh.mPrimitiveTypes, unsigned(aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON));
    EXPECT_EQ(mesh.mMaterialIndex, 1u);
    ASSERT_EQ(mesh.mNumVertices, 4u);
    EXPECT_EQ(values(mesh.mVertices, 4), values(written.mMeshes[0]->mVertices, 4));
    EXPECT_EQ(values(mesh.mNormals, 4), values(written.mMeshes[0]->mNormals, 4));
    EXPECT_EQ(values(mesh.mTextureCoords[0], 4), values(written.mMeshes[0]->mTextureCoords[0], 4));
    EXPECT_EQ(mesh.mTextureCoords[1], nullptr);
    EXPECT_EQ(values(mesh.mTextureCoords[2], 4), values(written.mMeshes[0]->mTextureCoords[2], 4));
    EXPECT_EQ(mesh.mNumUVComponents[2], 3u);
    EXPECT_EQ(mesh.mColors[0], nullptr);
    EXPECT_EQ(values(mesh.mColors[1], 4), values(written.mMeshes[0]->mColors[1], 4));
    ASSERT_EQ(mesh.mNumFaces, 2u);
    EXPECT_EQ(values(mesh.mFaces[0].mIndices, mesh.mFaces[0].mNumIndices), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(values(mesh.mFaces[1].mIndices, mesh.mFaces[1].mNumIndices),
              (std::vector<unsigned>{0, 1, 2, 3}));
    ASSERT_EQ(mesh.mNumBones, 1u);
    EXPECT_STREQ(mesh.mBones[0]->mName.C_Str(), "arm");
    EXPECT_EQ(mesh.mBones[0]->mOffsetMatrix, written.mMeshes[0]->mBones[0]->mOffsetMatrix);
    ASSERT_EQ(mesh.mBones[0]->mNumWeights, 2u);
    EXPECT_EQ(mesh.mBones[0]->mWeights[0].mVertexId, 3u);
    EXPECT_EQ(mesh.mBones[0]->mWeights[1].mWeight, 0.75f);
    ASSERT_EQ(mesh.mNumAnimMeshes, 1u);
    EXPECT_EQ(mesh.mAnimMeshes[0]->mWeight, 0.5f);
    EXPECT_EQ(values(mesh.mAnimMeshes[0]->mVertices, 4),
              values(written.mMeshes[0]->mAnimMeshes[0]->mVertices, 4));
    EXPECT_EQ(mesh.mAnimMeshes[0]->mNormals, nullptr);

    ASSERT_EQ(scene.mNumMaterials, 2u);
    EXPECT_EQ(scene.mMaterials[0]->mNumProperties, 0u);
    aiColor4D diffuse;
    EXPECT_EQ(scene.mMaterials[1]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), aiReturn_SUCCESS);
    EXPECT_EQ(diffuse, aiColor4D(1, 0, 0, 1));
    aiString texture;
    EXPECT_EQ(scene.mMaterials[1]->GetTexture(aiTextureType_DIFFUSE, 0, &texture), aiReturn_SUCCESS);
    EXPECT_STREQ(texture.C_Str(), "*1");

    ASSERT_EQ(scene.mNumTextures, 2u);
    EXPECT_STREQ(scene.mTextures[0]->achFormatHint, "png");
    EXPECT_STREQ(scene.mTextures[0]->mFilename.C_Str(), "logo.png");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(scene.mTextures[0]->pcData), 5), "\x89PNG!");
    // Assimp compares just the file name when the path is no "*" index, so "images/logo.png" finds
    // the texture named "logo.png" at index 0. This shows that the scene read back works with
    // Assimp's own lookups too.
    EXPECT_EQ(scene.GetEmbeddedTextureAndIndex("images/logo.png").second, 0);
    ASSERT_EQ(scene.mTextures[1]->mHeight, 1u);
    EXPECT_EQ(scene.mTextures[1]->pcData[1].b, 5);
    EXPECT_EQ(scene.mTextures[1]->pcData[1].a, 8);

    ASSERT_EQ(scene.mNumCameras, 1u);
    EXPECT_STREQ(scene.mCameras[0]->mName.C_Str(), "child");
    EXPECT_EQ(scene.mCameras[0]->mPosition, aiVector3D(1, 2, 3));
    EXPECT_EQ(scene.mCameras[0]->mOrthographicWidth, 4.0f);
    // fillScene does not set the field of view, so this compares the value the aiCamera
    // constructor gave.
    EXPECT_EQ(scene.mCameras[0]->mHorizontalFOV, written.mCameras[0]->mHorizontalFOV);

    ASSERT_EQ(scene.mNumAnimations, 1u);
    const aiAnimation &animation = *scene.mAnimations[0];
    EXPECT_STREQ(animation.mName.C_Str(), "walk");
    EXPECT_EQ(animation.mTicksPerSecond, 24.0);
    ASSERT_EQ(animation.mNumChannels, 1u);
    EXPECT_EQ(animation.mChannels[0]->mPostState, aiAnimBehaviour_REPEAT);
    ASSERT_EQ(animation.mChannels[0]->mNumPositionKeys, 2u);
    EXPECT_EQ(animation.mChannels[0]->mPositionKeys[1].mTime, 48.0);
    EXPECT_EQ(animation.mChannels[0]->mPositionKeys[1].mValue, aiVector3D(0, 2, 0));
    ASSERT_EQ(animation.mChannels[0]->mNumRotationKeys, 1u);
    EXPECT_EQ(animation.mChannels[0]->mRotationKeys[0].mValue, aiQuaternion(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(animation.mChannels[0]->mNumScalingKeys, 0u);
    ASSERT_EQ(animation.mNumMorphMeshChannels, 1u);
    const aiMeshMorphKey &key = animation.mMorphMeshChannels[0]->mKeys[0];
    EXPECT_EQ(values(key.mValues, key.mNumValuesAndWeights), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(values(key.mWeights, key.mNumValuesAndWeights), (std::vector<double>{0.25, 0.75}));

    aiString format;
    EXPECT_TRUE(scene.mMetaData->Get("SourceAsset_Format", format));
    EXPECT_STREQ(format.C_Str(), "Test Importer");
    ASSERT_NE(scene.mRootNode, nullptr);
    EXPECT_STREQ(scene.mRootNode->mName.C_Str(), "root");
    ASSERT_EQ(scene.mRootNode->mNumChildren, 1u);
    const aiNode &child = *scene.mRootNode->mChildren[0];
    // The parent must be the root of the scene read back. An address copied from `written` would
    // fail here, though that node has the same name.
    EXPECT_EQ(child.mParent, scene.mRootNode);
    EXPECT_EQ(child.mTransformation, written.mRootNode->mChildren[0]->mTransformation);
    EXPECT_EQ(values(child.mMeshes, child.mNumMeshes), std::vector<unsigned>{0});
    // Starts at the opposite of the stored value, so the check below cannot pass on a value that
    // Get left alone.
    bool active = false;
    int32_t count = 0;
    aiVector3D up;
    EXPECT_TRUE(child.mMetaData->Get("active", active) && active);
    EXPECT_TRUE(child.mMetaData->Get("count", count));
    EXPECT_EQ(count, -7);
    EXPECT_TRUE(child.mMetaData->Get("up", up));
    EXPECT_EQ(up, aiVector3D(0, 1, 0));
}

namespace
{

// One property to put on an otherwise empty material, and what reading the block should make of
// it.
struct PropertyCase
{
    const char *label;
    // Adds the property to the material it is given. The lambdas in the test hold references to
    // its local values, which outlive the loop that calls them.
    std::function<void(aiMaterial &)> add;
    /// The start of the refusal, or empty when the property is read.
    std::string refusal;
};

} // namespace

// Assimp reads some properties with no bound on what it writes (the texture mapping as one integer, a
// string given for numbers as many numbers as it holds), so the block's properties must be what a sound
// importer makes.
TEST(SceneHandBack, MaterialPropertiesAssimpWouldReadPastTheirValueAreRefused)
{
    const int one = 1;
    const int two[2] = {1, 2};
    // Twelve numbers in one text, where a colour has room for four floats and a mapping for one
    // integer. As a material name the same text is fine, which the last case shows.
    const aiString numbers("1 1 1 1 1 1 1 1 1 1 1 1");
    const PropertyCase cases[] = {
        {"a mapping of one value",
         [&](aiMaterial &m) { m.AddProperty(&one, 1, AI_MATKEY_MAPPING_DIFFUSE(0)); }, ""},
        {"a mapping of two values",
         [&](aiMaterial &m) { m.AddProperty(two, 2, AI_MATKEY_MAPPING_DIFFUSE(0)); },
         "its material property \"$tex.mapping\" is malformed"},
        {"a mapping as text", [&](aiMaterial &m) { m.AddProperty(&numbers, AI_MATKEY_MAPPING_DIFFUSE(0)); },
         "its material property \"$tex.mapping\" is malformed"},
        {"a colour as text", [&](aiMaterial &m) { m.AddProperty(&numbers, AI_MATKEY_COLOR_DIFFUSE); },
         "its material property \"$clr.diffuse\" is malformed"},
        {"a name as text", [&](aiMaterial &m) { m.AddProperty(&numbers, AI_MATKEY_NAME); }, ""},
    };
    // Each case gets a scene, a block and a read of its own, so a refusal in one leaves nothing
    // behind for the next.
    for (const PropertyCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        aiScene written;
        written.mNumMaterials = 1;
        written.mMaterials = new aiMaterial *[1] { new aiMaterial };
        c.add(*written.mMaterials[0]);
        const Block block(written);
        try
        {
            const SceneOfViews views(block.bytes(), block.size());
            // Reached when nothing was thrown, so a case that expects a refusal fails here with
            // its text in the message.
            EXPECT_EQ(c.refusal, "");
            EXPECT_EQ(views.scene().mMaterials[0]->mNumProperties, 1u);
        }
        catch (const Tovlin::Exception &e)
        {
            // rfind with position 0 matches at the start alone, so the refusal must open the
            // message. An empty refusal would match any message, which is why the next line checks
            // for that as well.
            EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
            EXPECT_NE(c.refusal, "");
        }
    }
}

// A node tree deeper than the call stack could walk is written and read back, and goes, node by node.
TEST(SceneHandBack, ADeepNodeTreeIsReadWithoutRecursion)
{
    const unsigned depth = 200000;
    aiScene written;
    written.mRootNode = new aiNode("0");
    aiNode *last = written.mRootNode;
    for (unsigned i = 1; i < depth; ++i)
    {
        // The nodes are named by their depth, "0" to "199999", so the name at the end of the walk
        // tells that the order of the chain was kept.
        aiNode *child = new aiNode(std::to_string(i));
        last->addChildren(1, &child);
        last = child;
    }
    const Block block(written);
    {
        // The inner scope destroys the views while the rest of the test still runs, so tearing
        // down a tree of this depth is tested along with reading it.
        const SceneOfViews views(block.bytes(), block.size());
        const aiNode *node = views.scene().mRootNode;
        // Counts the root, which the loop does not: 1 + 199999 steps gives 200000.
        unsigned count = 1;
        while (node->mNumChildren == 1)
        {
            node = node->mChildren[0];
            ++count;
        }
        EXPECT_EQ(count, depth);
        EXPECT_STREQ(node->mName.C_Str(), std::to_string(depth - 1).c_str());
    }
    // The scene made here would go recursively: its chain is undone first.
    std::vector<aiNode *> chain;
    // All pointers are gathered before anything is deleted, since the way to each node leads
    // through the child array of the one above it.
    for (aiNode *node = written.mRootNode->mChildren[0]; node;
         node = node->mNumChildren ? node->mChildren[0] : nullptr)
    {
        chain.push_back(node);
    }
    for (aiNode *node : chain)
    {
        // With a count of 0, the aiNode destructor has no child to delete and so does not recurse.
        // It would still free mChildren itself, so the array deleted here must be set to null or
        // it would be freed twice.
        node->mNumChildren = 0;
        delete[] node->mChildren;
        node->mChildren = nullptr;
        delete node;
    }
    // The root stays with the scene, whose destructor deletes it. Its only child is gone by now,
    // so the count is cleared to keep that destructor from following the pointer; the child array
    // itself is left for the root to free.
    written.mRootNode->mNumChildren = 0;
}
