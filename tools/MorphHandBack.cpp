// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "MorphHandBack.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace TovlinArnoldTool;

namespace
{

// Flattens the morph targets and morph animation channels of an Assimp scene into a byte string,
// and rebuilds them on a scene with the same numbers of meshes and animations. The put functions
// and the read functions mirror each other field by field, so a change to the order or type of a
// field must be made on both sides. Values are copied as they lie in memory, without tags or a
// version, so writer and reader must agree on type sizes and byte order. Restoring first reads
// everything into storage it owns, and touches the scene only once all the bytes are accounted
// for.
class Writer
{
public:
    template<typename T>
    void put(const T &value)
    {
        putArray(&value, 1);
    }

    template<typename T>
    void putArray(const T *values, uint32_t count)
    {
        // Callers pass a null pointer along with a zero count, so nothing is touched then.
        if (count)
        {
            bytes.append(reinterpret_cast<const char *>(values), sizeof(T) * count);
        }
    }

    std::string bytes;
};

/// Reads what Writer wrote; every read fails once the bytes run out, and an array longer than the bytes
/// left is refused before it is made.
class Reader
{
public:
    explicit Reader(const std::string &bytes) : m_bytes(bytes) {}

    template<typename T>
    bool get(T &value)
    {
        return getArray(&value, 1);
    }

    // Checks before copying: on failure neither `values` nor the position changes.
    template<typename T>
    bool getArray(T *values, uint32_t count)
    {
        const size_t size = sizeof(T) * count;
        if (!fits(sizeof(T), count))
        {
            return false;
        }
        std::memcpy(values, m_bytes.data() + m_at, size);
        m_at += size;
        return true;
    }

    /// An array of `count` values read into new storage; null when the bytes do not hold it.
    template<typename T>
    std::unique_ptr<T[]> newArray(uint32_t count)
    {
        if (!fits(sizeof(T), count))
        {
            return nullptr;
        }
        // Allocated only after the check, so a corrupt count cannot ask for more memory than the
        // bytes left could fill. The read that follows cannot fail, because the same check has
        // just passed.
        std::unique_ptr<T[]> values(new T[count]);
        getArray(values.get(), count);
        return values;
    }

    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 10 bytes
    // left and 4-byte values, 10 / 4 is 2, so a count of 2 fits and 3 does not. `m_at` never
    // passes the end, so the subtraction does not wrap.
    bool fits(size_t size, uint32_t count) const { return count <= (m_bytes.size() - m_at) / size; }
    bool finished() const { return m_at == m_bytes.size(); }

private:
    const std::string &m_bytes;
    size_t m_at = 0;
};

// Writes the number of targets, then for each its weight, vertex count, normals flag and arrays. A
// null target is written as an empty one, so that the count still matches and the order of the
// targets, by which they are told apart, is kept; it comes back as an empty aiAnimMesh, not as
// null.
void putTargets(Writer &writer, const aiMesh &mesh)
{
    const uint32_t count = mesh.mAnimMeshes ? mesh.mNumAnimMeshes : 0;
    writer.put(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const aiAnimMesh *target = mesh.mAnimMeshes[i];
        const uint32_t vertices = target && target->mVertices ? target->mNumVertices : 0;
        // Normals are sent only along with positions, because both arrays share the one vertex
        // count.
        const uint8_t normals = target && target->mNormals && vertices;
        writer.put(target ? target->mWeight : 0.0f);
        writer.put(vertices);
        writer.put(normals);
        writer.putArray(vertices ? target->mVertices : nullptr, vertices);
        writer.putArray(normals ? target->mNormals : nullptr, normals ? vertices : 0);
    }
}

// Writes each channel as a name length, the name without its terminator, a key count and the keys.
// A null channel becomes an empty name with no keys, which keeps its place in the list.
void putChannels(Writer &writer, const aiAnimation &animation)
{
    const uint32_t count = animation.mMorphMeshChannels ? animation.mNumMorphMeshChannels : 0;
    writer.put(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const aiMeshMorphAnim *channel = animation.mMorphMeshChannels[i];
        const uint32_t length = channel ? channel->mName.length : 0;
        writer.put(length);
        writer.putArray(channel ? channel->mName.data : nullptr, length);
        const uint32_t keys = channel && channel->mKeys ? channel->mNumKeys : 0;
        writer.put(keys);
        for (uint32_t k = 0; k < keys; ++k)
        {
            const aiMeshMorphKey &key = channel->mKeys[k];
            // Indices and weights are parallel arrays under one count, so a key lacking either is
            // written with none.
            const uint32_t values = key.mValues && key.mWeights ? key.mNumValuesAndWeights : 0;
            writer.put(key.mTime);
            writer.put(values);
            writer.putArray(values ? key.mValues : nullptr, values);
            writer.putArray(values ? key.mWeights : nullptr, values);
        }
    }
}

// The target owns its arrays from the moment they are released into it, so returning false part
// way leaks nothing: aiAnimMesh's destructor frees them.
bool readTarget(Reader &reader, std::unique_ptr<aiAnimMesh> &target)
{
    target = std::make_unique<aiAnimMesh>();
    uint32_t vertices = 0;
    uint8_t normals = 0;
    if (!reader.get(target->mWeight) || !reader.get(vertices) || !reader.get(normals))
    {
        return false;
    }
    target->mNumVertices = vertices;
    if (vertices)
    {
        target->mVertices = reader.newArray<aiVector3D>(vertices).release();
        target->mNormals =
            normals && target->mVertices ? reader.newArray<aiVector3D>(vertices).release() : nullptr;
    }
    // newArray gives null when the bytes run out, so a promised array that is null means failure.
    // A target without vertices is valid.
    return !vertices || (target->mVertices && (!normals || target->mNormals));
}

bool readKey(Reader &reader, aiMeshMorphKey &key)
{
    uint32_t values = 0;
    if (!reader.get(key.mTime) || !reader.get(values))
    {
        return false;
    }
    if (!values)
    {
        return true;
    }
    std::unique_ptr<unsigned[]> indices = reader.newArray<unsigned>(values);
    std::unique_ptr<double[]> weights = indices ? reader.newArray<double>(values) : nullptr;
    if (!weights)
    {
        return false;
    }
    // The count and both pointers are set only after both arrays have been read. aiMeshMorphKey
    // frees its arrays only when all three are set, so until then the unique_ptrs must own them.
    key.mNumValuesAndWeights = values;
    key.mValues = indices.release();
    key.mWeights = weights.release();
    return true;
}

bool readChannel(Reader &reader, std::unique_ptr<aiMeshMorphAnim> &channel)
{
    channel = std::make_unique<aiMeshMorphAnim>();
    uint32_t length = 0;
    uint32_t keys = 0;
    char name[MAXLEN] = {};
    // The order matters: the length is checked against the buffer before the name is copied into
    // it, and staying below MAXLEN leaves room for the terminator. A key takes at least 12 bytes
    // (an 8-byte time and a 4-byte count), so a key count the remaining bytes cannot hold is
    // refused before the keys are allocated.
    if (!reader.get(length) || length >= MAXLEN || !reader.getArray(name, length) || !reader.get(keys) ||
        !reader.fits(sizeof(double) + sizeof(uint32_t), keys))
    {
        return false;
    }
    channel->mName.Set(std::string(name, length));
    channel->mNumKeys = keys;
    channel->mKeys = keys ? new aiMeshMorphKey[keys] : nullptr;
    for (uint32_t k = 0; k < keys; ++k)
    {
        if (!readKey(reader, channel->mKeys[k]))
        {
            return false;
        }
    }
    return true;
}

/// Reads `count` items (read by `readItem`) into new storage; false when one does not read.
template<typename T, typename ReadItem>
bool readItems(Reader &reader, std::vector<std::unique_ptr<T>> &items, ReadItem readItem)
{
    uint32_t count = 0;
    // Each target or channel takes more than 4 bytes, so this loose bound refuses no valid count,
    // yet stops a corrupt one from causing a huge resize.
    if (!reader.get(count) || !reader.fits(sizeof(uint32_t), count))
    {
        return false;
    }
    items.resize(count);
    for (std::unique_ptr<T> &item : items)
    {
        if (!readItem(reader, item))
        {
            return false;
        }
    }
    return true;
}

/// Hands the items to a scene array of pointers and its count.
template<typename T>
void handOver(std::vector<std::unique_ptr<T>> &items, T **&array, unsigned &count)
{
    // Ownership passes to the scene, whose destructors free the array and the items; the
    // unique_ptrs are left null. No items gives a null array and a count of zero.
    count = static_cast<unsigned>(items.size());
    array = items.empty() ? nullptr : new T *[items.size()];
    for (size_t i = 0; i < items.size(); ++i)
    {
        array[i] = items[i].release();
    }
}

} // namespace

// Meshes come first and then animations, each group led by its count. Every mesh and animation
// pointer must be non-null, as they are dereferenced unchecked.
std::string TovlinArnoldTool::morphDetails(const aiScene &scene)
{
    Writer writer;
    writer.put(uint32_t(scene.mNumMeshes));
    for (unsigned i = 0; i < scene.mNumMeshes; ++i)
    {
        putTargets(writer, *scene.mMeshes[i]);
    }
    writer.put(uint32_t(scene.mNumAnimations));
    for (unsigned i = 0; i < scene.mNumAnimations; ++i)
    {
        putChannels(writer, *scene.mAnimations[i]);
    }
    return writer.bytes;
}

bool TovlinArnoldTool::restoreMorphDetails(aiScene &scene, const std::string &details)
{
    Reader reader(details);
    uint32_t meshes = 0;
    uint32_t animations = 0;
    // Requiring the scene's own count also bounds the vector made from it below, since a number
    // from the bytes alone could be anything.
    if (!reader.get(meshes) || meshes != scene.mNumMeshes)
    {
        return false;
    }
    std::vector<std::vector<std::unique_ptr<aiAnimMesh>>> targets(meshes);
    for (auto &meshTargets : targets)
    {
        if (!readItems(reader, meshTargets, readTarget))
        {
            return false;
        }
    }
    if (!reader.get(animations) || animations != scene.mNumAnimations)
    {
        return false;
    }
    std::vector<std::vector<std::unique_ptr<aiMeshMorphAnim>>> channels(animations);
    for (auto &animationChannels : channels)
    {
        if (!readItems(reader, animationChannels, readChannel))
        {
            return false;
        }
    }
    // Leftover bytes mean that the two sides disagree on the layout, so they are refused like
    // missing ones.
    if (!reader.finished())
    {
        return false;
    }
    // All the checks are behind this point: each false above leaves the scene as it was, and the
    // vectors free what had been read.
    for (uint32_t i = 0; i < meshes; ++i)
    {
        handOver(targets[i], scene.mMeshes[i]->mAnimMeshes, scene.mMeshes[i]->mNumAnimMeshes);
    }
    for (uint32_t i = 0; i < animations; ++i)
    {
        handOver(channels[i], scene.mAnimations[i]->mMorphMeshChannels,
                 scene.mAnimations[i]->mNumMorphMeshChannels);
    }
    return true;
}
