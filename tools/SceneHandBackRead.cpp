// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneHandBack.h"
#include "SceneHandBackLayout.h"

#include "Tovlin/Exception.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldTool::HandBackLayout;

namespace
{

// The fewest bytes a node takes (name length, transform, counts of meshes, metadata and children): what
// bounds the count of nodes a block can promise.
const size_t g_leastNodeBytes = 4 + 64 + 4 + 4 + 4;

/// Reads what BlockWriter wrote. Every read is checked against the bytes left and refused, naming what was
/// read, when they do not hold it.
class BlockReader
{
public:
    BlockReader(const char *bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    // Copies one value out of the block through view, which does the padding and the bounds check.
    // With a count of 1, view either refuses or returns a pointer that is not null, so the copy
    // needs no test.
    template<typename T>
    T get(const char *what)
    {
        T value;
        std::memcpy(static_cast<void *>(&value), view<T>(1, what), sizeof(T));
        return value;
    }

    /// The next `count` values in place, or null for none.
    template<typename T>
    const T *view(uint64_t count, const char *what)
    {
        static_assert(isPlain<T>);
        // At offset 5, a uint32_t needs 3 bytes of padding and is read at 8; a char needs none.
        const size_t pad = padding(m_at, alignof(T));
        // m_at never passes m_size, and the padding is tested before it is taken off, so the
        // subtractions cannot wrap. Dividing the bytes left by the value's size, rather than
        // multiplying the count by it, keeps a huge count from overflowing. With 10 bytes left
        // after the padding, two uint32_t values fit and three are refused.
        if (pad > m_size - m_at || count > (m_size - m_at - pad) / sizeof(T))
        {
            refuse(boost::format("its %s run past its end") % what);
        }
        m_at += pad;
        const T *values = reinterpret_cast<const T *>(m_bytes + m_at);
        m_at += sizeof(T) * count;
        return count ? values : nullptr;
    }

    /// A count of items, each of which takes at least `leastBytes`: more than the bytes left can hold are
    /// refused before anything is made for them.
    uint32_t count(size_t leastBytes, const char *what)
    {
        // The division below gives the most items the bytes left could hold: with 100 left and
        // items of at least 72, a count of 2 is refused. Padding and nested arrays are not part of
        // the least size, so passing this test does not prove that the items fit, and their own
        // reads are still checked.
        const uint32_t result = get<uint32_t>(what);
        if (result > left() / leastBytes)
        {
            refuse(boost::format("its count of %s (%i) is more than its bytes hold") % what % result);
        }
        return result;
    }

    void name(aiString &name, const char *what)
    {
        const uint32_t length = get<uint32_t>(what);
        // MAXLEN is the size of aiString's own array, so the longest name taken is MAXLEN - 1
        // bytes, which leaves room for the terminator.
        if (length >= MAXLEN)
        {
            refuse(boost::format("a name of its %s is %i bytes long") % what % length);
        }
        const char *bytes = view<char>(length, what);
        name.length = length;
        if (length)
        {
            std::memcpy(name.data, bytes, length);
        }
        name.data[length] = '\0';
    }

    size_t left() const { return m_size - m_at; }

    [[noreturn]] void refuse(const boost::format &reason) const
    {
        throw Tovlin::Exception(boost::str(boost::format("%s (at byte %i of %i)") % reason % m_at % m_size));
    }

private:
    const char *const m_bytes;
    const size_t m_size;
    // Offset of the next byte to read. Only view moves it, always forwards and never past m_size,
    // which left and the bounds check rely on.
    size_t m_at = 0;
};

// Reads a count, then a key, a type and a value for each entry, and returns storage the caller
// owns. The unique_ptr frees the entries when a read throws part way.
aiMetadata *readMetadata(BlockReader &reader)
{
    const uint32_t count = reader.count(9, "metadata entries");
    // Alloc returns null for a count of 0, so a scene or node without entries has null metadata
    // and the loop does not run.
    std::unique_ptr<aiMetadata> metadata(aiMetadata::Alloc(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        aiString key;
        reader.name(key, "metadata keys");
        const std::string name(key.C_Str());
        switch (reader.get<uint32_t>("metadata types"))
        {
        case AI_BOOL:
            metadata->Set(i, name, reader.get<uint8_t>("metadata values") != 0);
            break;
        case AI_INT32:
            metadata->Set(i, name, reader.get<int32_t>("metadata values"));
            break;
        case AI_UINT64:
            metadata->Set(i, name, reader.get<uint64_t>("metadata values"));
            break;
        case AI_FLOAT:
            metadata->Set(i, name, reader.get<float>("metadata values"));
            break;
        case AI_DOUBLE:
            metadata->Set(i, name, reader.get<double>("metadata values"));
            break;
        case AI_AISTRING:
        {
            aiString value;
            reader.name(value, "metadata values");
            metadata->Set(i, name, value);
            break;
        }
        case AI_AIVECTOR3D:
            metadata->Set(i, name, reader.get<aiVector3D>("metadata values"));
            break;
        // The type decides how many bytes the value takes, so an entry of an unknown type cannot
        // be skipped to reach the next one.
        default:
            reader.refuse(boost::format("its metadata \"%s\" is of no known type") % name);
        }
    }
    return metadata.release();
}

/// A view of `count` values when `present`, else null.
template<typename T>
T *viewIf(BlockReader &reader, bool present, uint64_t count, const char *what)
{
    // The const is cast away because Assimp's types hold pointers to non-const data; the block
    // must still not be changed through them.
    return present ? const_cast<T *>(reader.view<T>(count, what)) : nullptr;
}

// Reads the sizes of all faces, then their indices as one run, and gives each face a pointer into
// that run. Sizes 3, 4 and 3 make 10 indices, with the faces starting at 0, 3 and 7.
void readFaces(BlockReader &reader, aiMesh &mesh)
{
    // The count needs no least size here: the view of the sizes takes 4 bytes of the block for
    // each face, which bounds the count before the faces are allocated.
    const uint32_t count = reader.get<uint32_t>("faces");
    const uint32_t *sizes = reader.view<uint32_t>(count, "faces");
    // The sum of up to 2^32 - 1 sizes of 32 bits fits in 64 bits, so the total that view checks
    // cannot have wrapped.
    uint64_t indices = 0;
    for (uint32_t f = 0; f < count; ++f)
    {
        indices += sizes[f];
    }
    const uint32_t *index = reader.view<uint32_t>(indices, "face indices");
    mesh.mFaces = count ? new aiFace[count] : nullptr;
    mesh.mNumFaces = count;
    for (uint32_t f = 0; f < count; ++f)
    {
        mesh.mFaces[f].mNumIndices = sizes[f];
        mesh.mFaces[f].mIndices = sizes[f] ? const_cast<unsigned *>(index) : nullptr;
        index += sizes[f];
    }
}

void readBones(BlockReader &reader, aiMesh &mesh)
{
    const uint32_t count = reader.count(4 + 64 + 4, "bones");
    // The pointers start as null, so that a read that throws part way leaves an array that
    // releaseViews can walk.
    mesh.mBones = count ? new aiBone *[count]() : nullptr;
    mesh.mNumBones = count;
    for (uint32_t b = 0; b < count; ++b)
    {
        aiBone *bone = mesh.mBones[b] = new aiBone;
        reader.name(bone->mName, "bones");
        bone->mOffsetMatrix = reader.get<aiMatrix4x4>("bones");
        bone->mNumWeights = reader.get<uint32_t>("bone weights");
        bone->mWeights = viewIf<aiVertexWeight>(reader, true, bone->mNumWeights, "bone weights");
    }
}

void readMorphTargets(BlockReader &reader, aiMesh &mesh)
{
    const uint32_t count = reader.count(4 + 4 + 1, "morph targets");
    mesh.mAnimMeshes = count ? new aiAnimMesh *[count]() : nullptr;
    mesh.mNumAnimMeshes = count;
    for (uint32_t t = 0; t < count; ++t)
    {
        aiAnimMesh *target = mesh.mAnimMeshes[t] = new aiAnimMesh;
        target->mWeight = reader.get<float>("morph targets");
        target->mNumVertices = reader.get<uint32_t>("morph targets");
        const bool normals = reader.get<uint8_t>("morph targets");
        target->mVertices = viewIf<aiVector3D>(reader, true, target->mNumVertices, "morph target positions");
        target->mNormals = viewIf<aiVector3D>(reader, normals, target->mNumVertices, "morph target normals");
    }
}

// Fills the mesh in the order it was written: the values at its head, the vertex arrays, then
// faces, bones and morph targets. Every pointer set to a view here or in the functions it calls
// has to be cleared in releaseViews, or Assimp's destructors would delete memory of the block.
void readMesh(BlockReader &reader, aiMesh &mesh)
{
    reader.name(mesh.mName, "meshes");
    mesh.mPrimitiveTypes = reader.get<uint32_t>("meshes");
    mesh.mMaterialIndex = reader.get<uint32_t>("meshes");
    const uint32_t vertices = mesh.mNumVertices = reader.get<uint32_t>("meshes");
    const uint32_t arrays = reader.get<uint32_t>("meshes");
    // Without this test a mesh could state vertices while mVertices is null. A mesh of no vertices
    // may leave the flag out.
    if (vertices && !(arrays & Positions))
    {
        reader.refuse(boost::format("its mesh \"%s\" has %i vertices and no positions") % mesh.mName.C_Str() %
                      vertices);
    }
    std::memcpy(mesh.mNumUVComponents, reader.view<uint32_t>(AI_MAX_NUMBER_OF_TEXTURECOORDS, "meshes"),
                sizeof(mesh.mNumUVComponents));
    mesh.mVertices = viewIf<aiVector3D>(reader, arrays & Positions, vertices, "mesh positions");
    mesh.mNormals = viewIf<aiVector3D>(reader, arrays & Normals, vertices, "mesh normals");
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c)
    {
        // Channel 2, for example, is present when bit 10 is set, as the channels start at bit 8.
        // An absent channel takes no bytes and becomes null, and the channels after it may still
        // be present.
        mesh.mTextureCoords[c] = viewIf<aiVector3D>(reader, arrays & (FirstTextureCoordinates << c), vertices,
                                                    "texture coordinates");
    }
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
    {
        mesh.mColors[c] = viewIf<aiColor4D>(reader, arrays & (FirstColours << c), vertices, "mesh colours");
    }
    readFaces(reader, mesh);
    readBones(reader, mesh);
    readMorphTargets(reader, mesh);
}

/// Material properties that Assimp reads as one value with no bound on what it writes: the texture's
/// mapping, uv source, blend, operation, wrap modes and flags, read whenever a texture is asked for. Longer
/// data would be written past that value.
bool isReadAsOneValue(const std::string &key)
{
    for (const char *name : {"$tex.mapping", "$tex.uvwsrc", "$tex.blend", "$tex.op", "$tex.mapmodeu",
                             "$tex.mapmodev", "$tex.flags"})
    {
        if (key == name)
        {
            return true;
        }
    }
    return false;
}

/// Material properties that the command reads as numbers (colours, the texture's transform, and those read
/// as one value). Assimp parses a string given for numbers into as many as it holds, past the values asked
/// for when it is read as one, and throws at text that is no number.
bool isReadAsNumbers(const std::string &key)
{
    return key.rfind("$clr.", 0) == 0 || key == "$tex.uvtrafo" || isReadAsOneValue(key);
}

/// Whether a property's data is what Assimp's readers of it take for granted.
bool wellFormed(const aiMaterialProperty &property)
{
    const unsigned length = property.mDataLength;
    const std::string key = property.mKey.C_Str();
    if (property.mType == aiPTI_String)
    {
        // A string is stored as a 4-byte length, its bytes and a terminator: "red" takes 4 + 3 + 1
        // = 8 bytes. Data of fewer than 5 bytes cannot hold even an empty string, so its length is
        // not read.
        uint32_t stringLength = 0;
        if (length >= 5)
        {
            std::memcpy(&stringLength, property.mData, sizeof(stringLength));
        }
        // The limit on stringLength is tested before 5 is added, so the sum cannot wrap. A string
        // under a key that is read as numbers is refused, however well it is formed.
        return length >= 5 && stringLength < MAXLEN && stringLength + 5 == length &&
               property.mData[length - 1] == '\0' && !isReadAsNumbers(key);
    }
    const unsigned one = property.mType == aiPTI_Double ? 8 : 4;
    return !isReadAsOneValue(key) || length == one;
}

// Reads each property and copies its data into storage of its own, so a material holds no views
// and releaseViews has nothing to clear for it.
void readMaterial(BlockReader &reader, aiMaterial &material)
{
    const uint32_t count = reader.count(4 * 5, "material properties");
    // Made in place: adding them one by one looks for each key among those before it.
    delete[] material.mProperties;
    material.mProperties = new aiMaterialProperty *[std::max<uint32_t>(count, 1)]();
    material.mNumAllocated = std::max<uint32_t>(count, 1);
    for (uint32_t i = 0; i < count; ++i)
    {
        aiMaterialProperty *property = material.mProperties[i] = new aiMaterialProperty;
        // Raised as each property is put in place, so that the count covers no slot that is still
        // null when a read throws.
        material.mNumProperties = i + 1;
        reader.name(property->mKey, "material properties");
        property->mSemantic = reader.get<uint32_t>("material properties");
        property->mIndex = reader.get<uint32_t>("material properties");
        const uint32_t type = reader.get<uint32_t>("material properties");
        if (type < aiPTI_Float || type > aiPTI_Buffer)
        {
            reader.refuse(boost::format("its material property \"%s\" is of no known type") %
                          property->mKey.C_Str());
        }
        property->mType = static_cast<aiPropertyTypeInfo>(type);
        property->mDataLength = reader.get<uint32_t>("material properties");
        const char *data = reader.view<char>(property->mDataLength, "material properties");
        property->mData = new char[std::max<unsigned>(property->mDataLength, 1)];
        if (property->mDataLength)
        {
            std::memcpy(property->mData, data, property->mDataLength);
        }
        if (!wellFormed(*property))
        {
            reader.refuse(boost::format("its material property \"%s\" is malformed") %
                          property->mKey.C_Str());
        }
    }
}

void readTexture(BlockReader &reader, aiTexture &texture)
{
    reader.name(texture.mFilename, "textures");
    texture.mWidth = reader.get<uint32_t>("textures");
    texture.mHeight = reader.get<uint32_t>("textures");
    std::memcpy(texture.achFormatHint, reader.view<char>(HINTMAXTEXTURELEN, "textures"), HINTMAXTEXTURELEN);
    const bool data = reader.get<uint8_t>("textures");
    const uint64_t bytes = texture.mHeight ? uint64_t(texture.mWidth) * texture.mHeight * 4 : texture.mWidth;
    texture.pcData = reinterpret_cast<aiTexel *>(viewIf<unsigned char>(reader, data, bytes, "texture data"));
}

void readCamera(BlockReader &reader, aiCamera &camera)
{
    reader.name(camera.mName, "cameras");
    camera.mPosition = reader.get<aiVector3D>("cameras");
    camera.mUp = reader.get<aiVector3D>("cameras");
    camera.mLookAt = reader.get<aiVector3D>("cameras");
    for (float *value : {&camera.mHorizontalFOV, &camera.mClipPlaneNear, &camera.mClipPlaneFar,
                         &camera.mAspect, &camera.mOrthographicWidth})
    {
        *value = reader.get<float>("cameras");
    }
}

/// Keys written by putKeys, into new storage.
template<typename Key>
Key *readKeys(BlockReader &reader, unsigned &count)
{
    using Value = decltype(Key::mValue);
    count = reader.count(sizeof(double) + sizeof(Value), "animation keys");
    // The block holds all the times and then all the values, while Assimp's key holds one of each,
    // so the keys are built anew rather than viewed.
    const double *times = reader.view<double>(count, "animation keys");
    const Value *values = reader.view<Value>(count, "animation keys");
    Key *keys = count ? new Key[count] : nullptr;
    for (unsigned k = 0; k < count; ++k)
    {
        keys[k].mTime = times[k];
        keys[k].mValue = values[k];
    }
    return keys;
}

aiAnimBehaviour readBehaviour(BlockReader &reader)
{
    const uint32_t value = reader.get<uint32_t>("animation channels");
    if (value > aiAnimBehaviour_REPEAT)
    {
        reader.refuse(boost::format("an animation channel's behaviour (%i) is of no known kind") % value);
    }
    return static_cast<aiAnimBehaviour>(value);
}

void readMorphChannel(BlockReader &reader, aiMeshMorphAnim &channel)
{
    reader.name(channel.mName, "morph channels");
    const uint32_t count = reader.count(sizeof(double) + 4, "morph keys");
    channel.mKeys = count ? new aiMeshMorphKey[count] : nullptr;
    channel.mNumKeys = count;
    for (uint32_t k = 0; k < count; ++k)
    {
        aiMeshMorphKey &key = channel.mKeys[k];
        key.mTime = reader.get<double>("morph keys");
        const uint32_t values = reader.get<uint32_t>("morph keys");
        // The views check the count against the block before the two arrays are allocated, so a
        // huge count is refused here instead of being tried with new.
        const uint32_t *indices = reader.view<uint32_t>(values, "morph keys");
        const double *weights = reader.view<double>(values, "morph keys");
        key.mNumValuesAndWeights = values;
        key.mValues = values ? new unsigned[values] : nullptr;
        key.mWeights = values ? new double[values] : nullptr;
        if (values)
        {
            std::memcpy(key.mValues, indices, sizeof(unsigned) * values);
            std::memcpy(key.mWeights, weights, sizeof(double) * values);
        }
    }
}

/// A scene's array of pointers to new items of a count read first, each read by `read`.
template<typename T, typename Read>
void readItems(BlockReader &reader, size_t leastBytes, const char *what, T **&items, unsigned &count,
               Read read)
{
    // leastBytes has to be what an item without nested content takes, and must change with what
    // `read` reads: too large a value would refuse good blocks, too small a one would allow larger
    // allocations for a false count.
    const uint32_t itemCount = reader.count(leastBytes, what);
    items = itemCount ? new T *[itemCount]() : nullptr;
    count = itemCount;
    for (uint32_t i = 0; i < itemCount; ++i)
    {
        // Put into the array before it is read, so that the scene owns it and frees it if `read`
        // throws.
        items[i] = new T;
        read(reader, *items[i]);
    }
}

void readAnimation(BlockReader &reader, aiAnimation &animation)
{
    reader.name(animation.mName, "animations");
    animation.mDuration = reader.get<double>("animations");
    animation.mTicksPerSecond = reader.get<double>("animations");
    readItems(reader, 4 * 6, "animation channels", animation.mChannels, animation.mNumChannels,
              [](BlockReader &reader, aiNodeAnim &channel)
              {
                  reader.name(channel.mNodeName, "animation channels");
                  channel.mPreState = readBehaviour(reader);
                  channel.mPostState = readBehaviour(reader);
                  channel.mPositionKeys = readKeys<aiVectorKey>(reader, channel.mNumPositionKeys);
                  channel.mRotationKeys = readKeys<aiQuatKey>(reader, channel.mNumRotationKeys);
                  channel.mScalingKeys = readKeys<aiVectorKey>(reader, channel.mNumScalingKeys);
              });
    readItems(reader, 4 + 4, "morph channels", animation.mMorphMeshChannels, animation.mNumMorphMeshChannels,
              readMorphChannel);
}

/// A node and the room for its children, whose count adds to `promised`: the nodes still to come, which the
/// bytes left must be able to hold.
aiNode *readNode(BlockReader &reader, uint64_t &promised)
{
    // Held by the unique_ptr until it is complete, since the caller links the node into the tree
    // only after this returns.
    auto node = std::make_unique<aiNode>();
    reader.name(node->mName, "nodes");
    node->mTransformation = reader.get<aiMatrix4x4>("nodes");
    node->mNumMeshes = reader.get<uint32_t>("nodes");
    const uint32_t *meshes = reader.view<uint32_t>(node->mNumMeshes, "node meshes");
    node->mMeshes = node->mNumMeshes ? new unsigned[node->mNumMeshes] : nullptr;
    if (node->mNumMeshes)
    {
        std::memcpy(node->mMeshes, meshes, sizeof(unsigned) * node->mNumMeshes);
    }
    node->mMetaData = readMetadata(reader);
    const uint32_t children = reader.get<uint32_t>("nodes");
    // A node takes at least 80 bytes. With 400 bytes left and 3 nodes promised, 2 more children
    // are taken and 3 are refused. The promises of all open nodes are counted together, so that
    // many nodes cannot each claim the same bytes.
    if (promised + children > reader.left() / g_leastNodeBytes)
    {
        reader.refuse(boost::format("its node \"%s\" has more children (%i) than its bytes hold") %
                      node->mName.C_Str() % children);
    }
    promised += children;
    node->mChildren = children ? new aiNode *[children]() : nullptr;
    node->mNumChildren = children;
    return node.release();
}

/// The node tree written by putNodes, read with an explicit stack.
void readNodes(BlockReader &reader, aiScene &scene)
{
    if (!reader.get<uint8_t>("nodes"))
    {
        return;
    }
    uint64_t promised = 0;
    scene.mRootNode = readNode(reader, promised);
    struct Open
    {
        aiNode *node;
        unsigned next;
    };
    // Each entry holds a node and the index of its next child, so a node is read first and then
    // the whole subtree of each child in turn. The entries are on the heap, so a deep tree does
    // not use up the call stack.
    std::vector<Open> stack{{scene.mRootNode, 0}};
    while (!stack.empty())
    {
        Open &open = stack.back();
        if (open.next == open.node->mNumChildren)
        {
            stack.pop_back();
            continue;
        }
        // The child about to be read is no longer among those to come. It is taken off first, so
        // that readNode weighs the bytes after it against the other promised nodes and its own
        // children.
        --promised;
        aiNode *child = open.node->mChildren[open.next++] = readNode(reader, promised);
        // `open` refers into the vector, so it is used before push_back, which may move the
        // entries.
        child->mParent = open.node;
        stack.push_back({child, 0});
    }
}

/// Deletes the node tree with an explicit stack, which a deep tree's own destructors would exhaust.
void deleteNodes(aiNode *root)
{
    std::vector<aiNode *> stack{root};
    while (!stack.empty())
    {
        aiNode *node = stack.back();
        stack.pop_back();
        if (!node)
        {
            continue;
        }
        stack.insert(stack.end(), node->mChildren, node->mChildren + node->mNumChildren);
        // With the count at 0, aiNode's destructor frees the array of pointers but not the
        // children, which are deleted from the stack instead.
        node->mNumChildren = 0;
        delete node;
    }
}

/// Leaves the arrays the scene views to the block, so that the scene's destructors delete only its own.
void releaseViews(aiScene &scene)
{
    // The null tests here are for a scene left half read by an exception: arrays may be missing or
    // still hold null entries.
    for (unsigned i = 0; scene.mMeshes && i < scene.mNumMeshes; ++i)
    {
        aiMesh *mesh = scene.mMeshes[i];
        if (!mesh)
        {
            continue;
        }
        // The destructors call delete[] on these pointers, which lead into the block and not to
        // memory that came from new.
        mesh->mVertices = mesh->mNormals = nullptr;
        std::fill(std::begin(mesh->mTextureCoords), std::end(mesh->mTextureCoords), nullptr);
        std::fill(std::begin(mesh->mColors), std::end(mesh->mColors), nullptr);
        for (unsigned f = 0; mesh->mFaces && f < mesh->mNumFaces; ++f)
        {
            mesh->mFaces[f].mIndices = nullptr;
        }
        for (unsigned b = 0; mesh->mBones && b < mesh->mNumBones; ++b)
        {
            if (mesh->mBones[b])
            {
                mesh->mBones[b]->mWeights = nullptr;
            }
        }
        for (unsigned t = 0; mesh->mAnimMeshes && t < mesh->mNumAnimMeshes; ++t)
        {
            if (mesh->mAnimMeshes[t])
            {
                mesh->mAnimMeshes[t]->mVertices = mesh->mAnimMeshes[t]->mNormals = nullptr;
            }
        }
    }
    for (unsigned i = 0; scene.mTextures && i < scene.mNumTextures; ++i)
    {
        if (scene.mTextures[i])
        {
            scene.mTextures[i]->pcData = nullptr;
        }
    }
    // Done before the scene is deleted, and the root cleared after it, so that aiScene's
    // destructor does not recurse through the tree.
    deleteNodes(scene.mRootNode);
    scene.mRootNode = nullptr;
}

} // namespace

void SceneOfViews::Deleter::operator()(aiScene *scene) const
{
    releaseViews(*scene);
    delete scene;
}

// m_scene is complete before the body runs, so when a read throws, its deleter still runs and
// frees what was made so far. The parts have to be read in the order they were written, as nothing
// in the block marks where one starts.
SceneOfViews::SceneOfViews(const void *bytes, size_t size) : m_scene(new aiScene)
{
    // Padding is worked out from offsets, which gives aligned addresses only when the block itself
    // starts on a suitable boundary.
    if (reinterpret_cast<uintptr_t>(bytes) % 16)
    {
        throw Tovlin::Exception("the scene's bytes are not aligned");
    }
    BlockReader reader(static_cast<const char *>(bytes), size);
    // The size is tested first, so that a block shorter than the magic gets this reason and not
    // view's. The view also moves the reader past those bytes.
    if (size < sizeof(magic) || std::memcmp(reader.view<char>(sizeof(magic), "start"), magic, sizeof(magic)))
    {
        reader.refuse(boost::format("it does not start as a scene"));
    }
    aiScene &scene = *m_scene;
    scene.mMetaData = readMetadata(reader);
    readItems(reader, 4 * 5 + 4 * AI_MAX_NUMBER_OF_TEXTURECOORDS + 4 * 3, "meshes", scene.mMeshes,
              scene.mNumMeshes, readMesh);
    readItems(reader, 4, "materials", scene.mMaterials, scene.mNumMaterials, readMaterial);
    readItems(reader, 4 * 3 + HINTMAXTEXTURELEN + 1, "textures", scene.mTextures, scene.mNumTextures,
              readTexture);
    readItems(reader, 4 + 12 * 3 + 4 * 5, "cameras", scene.mCameras, scene.mNumCameras, readCamera);
    readItems(reader, 4 + 8 + 8 + 4 + 4, "animations", scene.mAnimations, scene.mNumAnimations,
              readAnimation);
    readNodes(reader, scene);
    // The scene has to end exactly where the block does: a block with even one byte more is
    // refused.
    if (reader.left())
    {
        reader.refuse(boost::format("it goes on after its scene"));
    }
}

SceneOfViews::~SceneOfViews() = default;
