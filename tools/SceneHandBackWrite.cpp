// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "SceneHandBack.h"
#include "SceneHandBackLayout.h"

#include "Tovlin/Exception.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

using namespace TovlinArnoldTool;
using namespace TovlinArnoldTool::HandBackLayout;

namespace
{

// Small values gather in a buffer of about this size; arrays of at least this size go to the file as they
// are.
const size_t g_bufferBytes = size_t(1) << 16;
// Face indices go out in pieces of this many.
const size_t g_indexPiece = size_t(1) << 16;

/// Writes values one after another to a file, each at a multiple of its alignment from the start.
class BlockWriter
{
public:
    // The descriptor stays the caller's: nothing in this class closes it.
    explicit BlockWriter(int fd) : m_fd(fd) {}

    // Goes through putArray as an array of one, so single values and arrays follow the same
    // alignment rule.
    template<typename T>
    void put(const T &value)
    {
        putArray(&value, 1);
    }

    // Pads to the alignment of T, then adds the raw memory of the values. The padding is added
    // even for a count of 0: an empty array of doubles at offset 4 still moves the offset to 8.
    // Leaving out a call for an empty array can therefore shift what follows it.
    template<typename T>
    void putArray(const T *values, size_t count)
    {
        // The bytes go out as they lie in memory, so a type that isPlain does not accept is
        // refused at compile time.
        static_assert(isPlain<T>);
        // At offset 9, for example, a 4-byte value needs 3 zero bytes, which puts it at offset 12.
        const size_t pad = padding(m_offset, alignof(T));
        m_pending.append(pad, '\0');
        m_offset += pad;
        putBytes(values, sizeof(T) * count);
    }

    // The counts passed in come from Assimp's unsigned fields or from lists filtered out of such
    // arrays, so they fit in 32 bits.
    void putCount(size_t count) { put(static_cast<uint32_t>(count)); }

    void putName(const aiString &name)
    {
        // An aiString has room for MAXLEN - 1 characters and a terminator. The cap keeps a larger
        // length from reading past the array; the terminator itself is not written.
        const uint32_t length = std::min<uint32_t>(name.length, MAXLEN - 1);
        put(length);
        putArray(name.data, length);
    }

    // Has to be called after the last value, since no destructor writes what is still in
    // m_pending.
    void finish() { flush(); }

private:
    void putBytes(const void *bytes, size_t size)
    {
        // Callers pass null pointers together with a count of 0; those end here, before the
        // pointer is used.
        if (!size)
        {
            return;
        }
        if (size >= g_bufferBytes)
        {
            // What was gathered earlier, padding included, has to reach the file before these
            // bytes, or the order would be lost.
            flush();
            writeAll(bytes, size);
        }
        else
        {
            m_pending.append(static_cast<const char *>(bytes), size);
            if (m_pending.size() >= g_bufferBytes)
            {
                flush();
            }
        }
        // Counts the bytes whether they are in the file or still in the buffer, because padding is
        // worked out from the place they will have in the end.
        m_offset += size;
    }

    void flush()
    {
        writeAll(m_pending.data(), m_pending.size());
        m_pending.clear();
    }

    void writeAll(const void *bytes, size_t size)
    {
        const char *at = static_cast<const char *>(bytes);
        while (size)
        {
            // write may take only a part: if it takes 60000 of 100000 bytes, the loop goes on with
            // the other 40000. An interrupted call counts as 0 bytes and is tried again. Another
            // error throws, and what was written before it stays in the file.
            const ssize_t count = write(m_fd, at, size);
            if (count < 0 && errno != EINTR)
            {
                throw Tovlin::Exception(std::string("the scene cannot be passed on: ") +
                                        std::strerror(errno));
            }
            at += count > 0 ? count : 0;
            size -= count > 0 ? static_cast<size_t>(count) : 0;
        }
    }

    const int m_fd;
    // Bytes put so far, padding included. It starts at 0 wherever the descriptor stands, so
    // alignment is relative to the first byte this writer puts.
    uint64_t m_offset = 0;
    // Bytes already counted in m_offset but not yet handed to the descriptor.
    std::string m_pending;
};

/// A pointer array's items that are there: null items and a null array count as none.
template<typename T>
std::vector<const T *> present(T *const *items, unsigned count)
{
    // The items keep their order but not their indices, so this is for arrays whose items are not
    // referred to by place; putItems handles those that are.
    std::vector<const T *> result;
    for (unsigned i = 0; items && i < count; ++i)
    {
        if (items[i])
        {
            result.push_back(items[i]);
        }
    }
    return result;
}

/// The metadata's entries of the types written: all but metadata within metadata.
void putMetadata(BlockWriter &writer, const aiMetadata *metadata)
{
    // The count goes out before the entries, so the entries to write have to be picked first.
    std::vector<unsigned> written;
    for (unsigned i = 0; metadata && metadata->mKeys && metadata->mValues && i < metadata->mNumProperties;
         ++i)
    {
        // Drops entries without data and those whose type is numbered AI_AIMETADATA or above, so
        // that the switch below meets only types it can write.
        if (metadata->mValues[i].mData && metadata->mValues[i].mType < AI_AIMETADATA)
        {
            written.push_back(i);
        }
    }
    writer.putCount(written.size());
    for (const unsigned i : written)
    {
        const aiMetadataEntry &entry = metadata->mValues[i];
        writer.putName(metadata->mKeys[i]);
        writer.put(static_cast<uint32_t>(entry.mType));
        switch (entry.mType)
        {
        case AI_BOOL:
            // Written as one byte, 0 or 1, rather than as the compiler's own bool.
            writer.put(static_cast<uint8_t>(*static_cast<const bool *>(entry.mData)));
            break;
        case AI_INT32:
            writer.put(*static_cast<const int32_t *>(entry.mData));
            break;
        case AI_UINT64:
            writer.put(*static_cast<const uint64_t *>(entry.mData));
            break;
        case AI_FLOAT:
            writer.put(*static_cast<const float *>(entry.mData));
            break;
        case AI_DOUBLE:
            writer.put(*static_cast<const double *>(entry.mData));
            break;
        case AI_AISTRING:
            writer.putName(*static_cast<const aiString *>(entry.mData));
            break;
        default:
            // After the filter above, AI_AIVECTOR3D is the one type left to get here.
            writer.put(*static_cast<const aiVector3D *>(entry.mData));
            break;
        }
    }
}

/// Each face's count of vertices, then all faces' vertex indices.
void putFaces(BlockWriter &writer, const aiMesh &mesh)
{
    const unsigned count = mesh.mFaces ? mesh.mNumFaces : 0;
    std::vector<uint32_t> sizes(count);
    for (unsigned f = 0; f < count; ++f)
    {
        // A face without an index array gets size 0 whatever its mNumIndices says, so the insert
        // below adds nothing for it.
        sizes[f] = mesh.mFaces[f].mIndices ? mesh.mFaces[f].mNumIndices : 0;
    }
    writer.putCount(count);
    writer.putArray(sizes.data(), sizes.size());
    std::vector<uint32_t> piece;
    piece.reserve(g_indexPiece);
    for (unsigned f = 0; f < count; ++f)
    {
        piece.insert(piece.end(), mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + sizes[f]);
        // A full piece is at least 65536 indices of 4 bytes, 262144 bytes, so putBytes sends it
        // straight to the file. No padding falls between pieces, and together they form one array
        // whose length is the sum of the sizes written above.
        if (piece.size() >= g_indexPiece)
        {
            writer.putArray(piece.data(), piece.size());
            piece.clear();
        }
    }
    writer.putArray(piece.data(), piece.size());
}

// Null bones are left out, and the count is of those kept. A bone without a weight array still
// keeps its name and matrix, with 0 weights.
void putBones(BlockWriter &writer, const aiMesh &mesh)
{
    const std::vector<const aiBone *> bones = present(mesh.mBones, mesh.mNumBones);
    writer.putCount(bones.size());
    for (const aiBone *bone : bones)
    {
        const unsigned weights = bone->mWeights ? bone->mNumWeights : 0;
        writer.putName(bone->mName);
        writer.put(bone->mOffsetMatrix);
        writer.putCount(weights);
        writer.putArray(bone->mWeights, weights);
    }
}

/// The morph targets, a null one as a target of no vertices.
void putMorphTargets(BlockWriter &writer, const aiMesh &mesh)
{
    // Unlike bones, null targets keep their place, so a target's index stays the same as in the
    // mesh.
    const unsigned count = mesh.mAnimMeshes ? mesh.mNumAnimMeshes : 0;
    writer.putCount(count);
    for (unsigned i = 0; i < count; ++i)
    {
        const aiAnimMesh *target = mesh.mAnimMeshes[i];
        // Without positions the target counts as having no vertices, and its normals are then
        // dropped too.
        const unsigned vertices = target && target->mVertices ? target->mNumVertices : 0;
        const bool normals = vertices && target->mNormals;
        writer.put(target ? target->mWeight : 0.0f);
        writer.putCount(vertices);
        // The normals need a flag of their own; for the positions, a vertex count above 0 is
        // enough.
        writer.put(static_cast<uint8_t>(normals));
        writer.putArray(vertices ? target->mVertices : nullptr, vertices);
        writer.putArray(normals ? target->mNormals : nullptr, normals ? vertices : 0);
    }
}

// The vertex count and the mask of arrays go before the arrays themselves. No array carries a
// length of its own: one whose bit is set has one item per vertex, and one whose bit is clear has
// none.
void putMesh(BlockWriter &writer, const aiMesh &mesh)
{
    uint32_t arrays = (mesh.mVertices ? Positions : 0) | (mesh.mNormals ? Normals : 0);
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c)
    {
        // Each channel has its own bit: channel 2 sets FirstTextureCoordinates shifted left by 2,
        // four times the value for channel 0.
        arrays |= mesh.mTextureCoords[c] ? FirstTextureCoordinates << c : 0;
    }
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
    {
        arrays |= mesh.mColors[c] ? FirstColours << c : 0;
    }
    const unsigned vertices = mesh.mNumVertices;
    writer.putName(mesh.mName);
    writer.put(static_cast<uint32_t>(mesh.mPrimitiveTypes));
    writer.put(static_cast<uint32_t>(mesh.mMaterialIndex));
    writer.putCount(vertices);
    writer.put(arrays);
    // Written for all channels, used or not, so its length is fixed and needs no count.
    writer.putArray(mesh.mNumUVComponents, AI_MAX_NUMBER_OF_TEXTURECOORDS);
    writer.putArray(mesh.mVertices, mesh.mVertices ? vertices : 0);
    writer.putArray(mesh.mNormals, mesh.mNormals ? vertices : 0);
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c)
    {
        writer.putArray(mesh.mTextureCoords[c], mesh.mTextureCoords[c] ? vertices : 0);
    }
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_COLOR_SETS; ++c)
    {
        writer.putArray(mesh.mColors[c], mesh.mColors[c] ? vertices : 0);
    }
    putFaces(writer, mesh);
    putBones(writer, mesh);
    putMorphTargets(writer, mesh);
}

void putMaterial(BlockWriter &writer, const aiMaterial &material)
{
    const std::vector<const aiMaterialProperty *> properties =
        present(material.mProperties, material.mNumProperties);
    writer.putCount(properties.size());
    for (const aiMaterialProperty *property : properties)
    {
        // The data are passed on as uninterpreted bytes, with mType before them to tell what they
        // hold. A property without data is kept, with length 0.
        const unsigned length = property->mData ? property->mDataLength : 0;
        writer.putName(property->mKey);
        writer.put(static_cast<uint32_t>(property->mSemantic));
        writer.put(static_cast<uint32_t>(property->mIndex));
        writer.put(static_cast<uint32_t>(property->mType));
        writer.putCount(length);
        writer.putArray(property->mData, length);
    }
}

void putTexture(BlockWriter &writer, const aiTexture &texture)
{
    // In Assimp a height of 0 marks a compressed image, whose mWidth is its size in bytes.
    // Otherwise a texel takes 4 bytes, so 256 by 128 texels make 131072. The product is worked out
    // in 64 bits, as it can exceed 32.
    const uint64_t bytes = !texture.pcData   ? 0
                           : texture.mHeight ? uint64_t(texture.mWidth) * texture.mHeight * 4
                                             : texture.mWidth;
    writer.putName(texture.mFilename);
    writer.put(static_cast<uint32_t>(texture.mWidth));
    writer.put(static_cast<uint32_t>(texture.mHeight));
    writer.putArray(texture.achFormatHint, HINTMAXTEXTURELEN);
    // Tells a texture that has dimensions but no data from one whose data follow.
    writer.put(static_cast<uint8_t>(texture.pcData != nullptr));
    writer.putArray(reinterpret_cast<const unsigned char *>(texture.pcData), bytes);
}

void putCamera(BlockWriter &writer, const aiCamera &camera)
{
    writer.putName(camera.mName);
    writer.put(camera.mPosition);
    writer.put(camera.mUp);
    writer.put(camera.mLookAt);
    // The order of this list is the order in the file.
    for (const float value : {camera.mHorizontalFOV, camera.mClipPlaneNear, camera.mClipPlaneFar,
                              camera.mAspect, camera.mOrthographicWidth})
    {
        writer.put(value);
    }
}

/// A channel's keys: their count, their times, then their values.
template<typename Key>
void putKeys(BlockWriter &writer, const Key *keys, unsigned count)
{
    count = keys ? count : 0;
    // Times and values are copied apart, so that each goes out as one array at its own alignment
    // and the key struct's padding stays out of the file.
    std::vector<double> times(count);
    std::vector<decltype(Key::mValue)> values(count);
    for (unsigned k = 0; k < count; ++k)
    {
        times[k] = keys[k].mTime;
        values[k] = keys[k].mValue;
    }
    writer.putCount(count);
    writer.putArray(times.data(), count);
    writer.putArray(values.data(), count);
}

void putMorphChannel(BlockWriter &writer, const aiMeshMorphAnim &channel)
{
    const unsigned keys = channel.mKeys ? channel.mNumKeys : 0;
    writer.putName(channel.mName);
    writer.putCount(keys);
    for (unsigned k = 0; k < keys; ++k)
    {
        const aiMeshMorphKey &key = channel.mKeys[k];
        // A key counts as having values only when both arrays are there; otherwise it keeps its
        // time, with 0 values.
        const unsigned values = key.mValues && key.mWeights ? key.mNumValuesAndWeights : 0;
        writer.put(key.mTime);
        writer.putCount(values);
        writer.putArray(key.mValues, values);
        writer.putArray(key.mWeights, values);
    }
}

void putAnimation(BlockWriter &writer, const aiAnimation &animation)
{
    writer.putName(animation.mName);
    writer.put(animation.mDuration);
    writer.put(animation.mTicksPerSecond);
    // Channels name their node, so leaving out null ones upsets no reference.
    const std::vector<const aiNodeAnim *> channels = present(animation.mChannels, animation.mNumChannels);
    writer.putCount(channels.size());
    for (const aiNodeAnim *channel : channels)
    {
        writer.putName(channel->mNodeName);
        writer.put(static_cast<uint32_t>(channel->mPreState));
        writer.put(static_cast<uint32_t>(channel->mPostState));
        putKeys(writer, channel->mPositionKeys, channel->mNumPositionKeys);
        putKeys(writer, channel->mRotationKeys, channel->mNumRotationKeys);
        putKeys(writer, channel->mScalingKeys, channel->mNumScalingKeys);
    }
    const std::vector<const aiMeshMorphAnim *> morphs =
        present(animation.mMorphMeshChannels, animation.mNumMorphMeshChannels);
    writer.putCount(morphs.size());
    for (const aiMeshMorphAnim *channel : morphs)
    {
        putMorphChannel(writer, *channel);
    }
}

/// The node tree depth first, each node before its children, with an explicit stack so that deep trees
/// cannot exhaust the call stack; a node met twice is written once.
void putNodes(BlockWriter &writer, const aiNode *root)
{
    // For a null root this 0 byte is all that is written; the loop's test keeps the null on the
    // stack from being used.
    writer.put(static_cast<uint8_t>(root != nullptr));
    std::vector<const aiNode *> stack{root};
    std::unordered_set<const aiNode *> visited{root};
    while (root && !stack.empty())
    {
        const aiNode &node = *stack.back();
        stack.pop_back();
        std::vector<const aiNode *> children;
        for (const aiNode *child : present(node.mChildren, node.mNumChildren))
        {
            // A child is marked as soon as a parent lists it, so it belongs to the first parent
            // that does. This also ends the walk if the links form a cycle.
            if (visited.insert(child).second)
            {
                children.push_back(child);
            }
        }
        const unsigned meshes = node.mMeshes ? node.mNumMeshes : 0;
        writer.putName(node.mName);
        writer.put(node.mTransformation);
        writer.putCount(meshes);
        writer.putArray(node.mMeshes, meshes);
        putMetadata(writer, node.mMetaData);
        // Counts only the children kept, to match the nodes that follow.
        writer.putCount(children.size());
        // Pushed in reverse so that the first child is on top: for children A and B the stack gets
        // B, then A, and A's whole subtree is written before B.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

/// Each item of a scene's array of pointers, after their count. Items keep their places, by which the scene
/// refers to them: a missing one is an empty item.
template<typename T, typename Put>
void putItems(BlockWriter &writer, T *const *items, unsigned count, Put put)
{
    count = items ? count : 0;
    // A default-constructed item has no contents, so the same put function writes it with counts
    // of 0.
    const T empty;
    writer.putCount(count);
    for (unsigned i = 0; i < count; ++i)
    {
        put(writer, items[i] ? *items[i] : empty);
    }
}

} // namespace

// The sections follow one another without a table of where they start, so they can only be read
// back in this same order. Changing the order, or what a put function writes, changes the format.
void TovlinArnoldTool::writeHandBack(const aiScene &scene, int fd)
{
    BlockWriter writer(fd);
    writer.putArray(magic, sizeof(magic));
    putMetadata(writer, scene.mMetaData);
    putItems(writer, scene.mMeshes, scene.mNumMeshes, putMesh);
    putItems(writer, scene.mMaterials, scene.mNumMaterials, putMaterial);
    putItems(writer, scene.mTextures, scene.mNumTextures, putTexture);
    putItems(writer, scene.mCameras, scene.mNumCameras, putCamera);
    putItems(writer, scene.mAnimations, scene.mNumAnimations, putAnimation);
    putNodes(writer, scene.mRootNode);
    writer.finish();
}
