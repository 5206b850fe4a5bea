// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "DiscreetCamera.h"

#include <assimp/commonMetaData.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

using namespace TovlinArnoldTool;

namespace
{

// A larger file is not read: its cameras keep what the importer gave them.
const std::streamoff g_largestFile = std::streamoff(1) << 30;
const uint16_t g_mainChunk = 0x4d4d;
const uint16_t g_editorChunk = 0x3d3d;
const uint16_t g_objectChunk = 0x4000;
const uint16_t g_cameraChunk = 0x4700;
const uint16_t g_keyframerChunk = 0xb000;
const uint16_t g_keyframerCameraChunk = 0xb003;
const uint16_t g_keyframerTargetChunk = 0xb004;
const uint16_t g_keyframerNameChunk = 0xb010;
const uint16_t g_positionTrackChunk = 0xb020;
// A keyframer node's name is followed by two flags and its parent's index, 0xffff for none.
const size_t g_nodeNameTailSize = 3 * 2;
const uint32_t g_noParent = 0xffff;
// A track starts with its flags and two unknown words (10 bytes), then its count of keys (4 bytes). Each key
// is its frame (4 bytes), its spline flags (2 bytes), 4 bytes for each of the five lowest flags set, and
// its value.
const size_t g_trackHeaderSize = 10 + 4;
const size_t g_keyHeaderSize = 4 + 2;
const size_t g_positionSize = 3 * 4;
// A camera chunk starts with its position and its target, three little-endian floats each.
const size_t g_cameraPointsSize = 6 * 4;

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    if (size <= 0 || size > g_largestFile)
    {
        return {};
    }
    std::string bytes(size_t(size), '\0');
    in.seekg(0);
    return in.read(bytes.data(), size) ? bytes : std::string();
}

uint32_t littleEndian(const std::string &bytes, size_t at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;)
    {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

Imath::V3f point(const std::string &bytes, size_t at)
{
    Imath::V3f result;
    for (int axis = 0; axis < 3; ++axis)
    {
        const uint32_t bits = littleEndian(bytes, at + 4 * size_t(axis), 4);
        std::memcpy(&result[axis], &bits, 4);
    }
    return result;
}

/// The name that a chunk's body starts with, ended by a zero byte within the chunk; nothing without one.
std::optional<std::string> chunkName(const std::string &bytes, size_t body, size_t end)
{
    const size_t nameEnd = bytes.find('\0', body);
    return nameEnd < end ? std::optional<std::string>(bytes.substr(body, nameEnd - body)) : std::nullopt;
}

/// The keys of the position track whose body runs from `body` to `end`, sorted by frame; the keys before the
/// first that runs past the end.
std::vector<PositionKey> positionKeys(const std::string &bytes, size_t body, size_t end)
{
    std::vector<PositionKey> keys;
    const uint32_t count = end - body >= g_trackHeaderSize ? littleEndian(bytes, body + 10, 4) : 0;
    for (size_t at = body + g_trackHeaderSize; keys.size() < count && end - at >= g_keyHeaderSize;)
    {
        const uint32_t frame = littleEndian(bytes, at, 4);
        const uint32_t flags = littleEndian(bytes, at + 4, 2);
        size_t value = at + g_keyHeaderSize;
        for (int bit = 0; bit < 5; ++bit)
        {
            value += flags & (1u << bit) ? 4 : 0;
        }
        if (value > end || end - value < g_positionSize)
        {
            break;
        }
        keys.push_back(PositionKey{double(frame), point(bytes, value)});
        at = value + g_positionSize;
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const PositionKey &a, const PositionKey &b) { return a.frame < b.frame; });
    return keys;
}

/// Calls `visit(body, end)` for each chunk of the given id between `begin` and `end`: a chunk is its id
/// (2 bytes), its length with this header (4 bytes) and its body.
void forEachChunk(const std::string &bytes, size_t begin, size_t end, uint16_t id,
                  const std::function<void(size_t, size_t)> &visit)
{
    for (size_t at = begin; at < end && end - at >= 6;)
    {
        const uint32_t length = littleEndian(bytes, at + 2, 4);
        if (length < 6 || length > end - at)
        {
            return;
        }
        if (littleEndian(bytes, at, 2) == id)
        {
            visit(at + 6, at + length);
        }
        at += length;
    }
}

/// Appends `item` to the array `items` of `count`, in a new array as Assimp's destructors delete them.
template<typename T>
void append(T **&items, unsigned &count, T *item)
{
    const unsigned kept = items ? count : 0;
    T **grown = new T *[kept + 1];
    std::copy(items, items + kept, grown);
    grown[kept] = item;
    delete[] items;
    items = grown;
    count = kept + 1;
}

/// Adds under the root the node "CAMERA.Target", moved by `keys` in the scene's first animation, and names
/// it in the camera node's metadata; nothing where the scene has no animation, no node of the camera or a
/// node of that name already.
void addTargetNode(aiScene &scene, const std::string &camera, const std::vector<PositionKey> &keys)
{
    const std::string name = camera + ".Target";
    aiNode *cameraNode = scene.mRootNode->FindNode(camera.c_str());
    aiAnimation *animation = scene.mAnimations && scene.mNumAnimations ? scene.mAnimations[0] : nullptr;
    if (keys.empty() || !cameraNode || !animation || scene.mRootNode->FindNode(name.c_str()))
    {
        return;
    }
    auto *channel = new aiNodeAnim;
    channel->mNodeName = aiString(name);
    channel->mNumPositionKeys = unsigned(keys.size());
    channel->mPositionKeys = new aiVectorKey[keys.size()];
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const Imath::V3f &p = keys[i].position;
        channel->mPositionKeys[i] = aiVectorKey(keys[i].frame, aiVector3D(p.x, p.y, p.z));
    }
    channel->mNumRotationKeys = 1;
    channel->mRotationKeys = new aiQuatKey[1]{aiQuatKey(keys.front().frame, aiQuaternion())};
    channel->mNumScalingKeys = 1;
    channel->mScalingKeys = new aiVectorKey[1]{aiVectorKey(keys.front().frame, aiVector3D(1, 1, 1))};
    append(animation->mChannels, animation->mNumChannels, channel);

    auto *target = new aiNode(name);
    const Imath::V3f &first = keys.front().position;
    aiMatrix4x4::Translation(aiVector3D(first.x, first.y, first.z), target->mTransformation);
    scene.mRootNode->addChildren(1, &target);
    if (!cameraNode->mMetaData)
    {
        cameraNode->mMetaData = new aiMetadata;
    }
    cameraNode->mMetaData->Add(cameraTargetKey, aiString(name));
}

} // namespace

DiscreetCameras TovlinArnoldTool::discreetCameras(const std::string &path)
{
    const std::string bytes = fileBytes(path);
    DiscreetCameras result;
    const auto camera = [&](const std::string &name, size_t body, size_t end)
    {
        if (end - body >= g_cameraPointsSize)
        {
            result.directions[name] = point(bytes, body + 12) - point(bytes, body);
        }
    };
    const auto object = [&](size_t body, size_t end)
    {
        if (const std::optional<std::string> name = chunkName(bytes, body, end))
        {
            forEachChunk(bytes, body + name->size() + 1, end, g_cameraChunk,
                         [&](size_t cameraBody, size_t cameraEnd) { camera(*name, cameraBody, cameraEnd); });
        }
    };
    const auto keyframerCamera = [&](size_t body, size_t end)
    {
        forEachChunk(bytes, body, end, g_keyframerNameChunk,
                     [&](size_t nameBody, size_t nameChunkEnd)
                     {
                         if (const std::optional<std::string> name = chunkName(bytes, nameBody, nameChunkEnd))
                         {
                             result.keyframed.insert(*name);
                         }
                     });
    };
    const auto keyframerTarget = [&](size_t body, size_t end)
    {
        std::optional<std::string> camera;
        forEachChunk(bytes, body, end, g_keyframerNameChunk,
                     [&](size_t nameBody, size_t nameChunkEnd)
                     {
                         const std::optional<std::string> name = chunkName(bytes, nameBody, nameChunkEnd);
                         const size_t tail = name ? nameBody + name->size() + 1 : nameChunkEnd;
                         if (nameChunkEnd - tail >= g_nodeNameTailSize &&
                             littleEndian(bytes, tail + 4, 2) == g_noParent)
                         {
                             camera = name;
                         }
                     });
        forEachChunk(bytes, body, end, g_positionTrackChunk,
                     [&](size_t trackBody, size_t trackEnd)
                     {
                         if (camera)
                         {
                             result.targetTracks[*camera] = positionKeys(bytes, trackBody, trackEnd);
                         }
                     });
    };
    forEachChunk(bytes, 0, bytes.size(), g_mainChunk,
                 [&](size_t mainBody, size_t mainEnd)
                 {
                     forEachChunk(bytes, mainBody, mainEnd, g_editorChunk,
                                  [&](size_t editorBody, size_t editorEnd)
                                  { forEachChunk(bytes, editorBody, editorEnd, g_objectChunk, object); });
                     forEachChunk(bytes, mainBody, mainEnd, g_keyframerChunk,
                                  [&](size_t keyframerBody, size_t keyframerEnd)
                                  {
                                      forEachChunk(bytes, keyframerBody, keyframerEnd, g_keyframerCameraChunk,
                                                   keyframerCamera);
                                      forEachChunk(bytes, keyframerBody, keyframerEnd, g_keyframerTargetChunk,
                                                   keyframerTarget);
                                  });
                 });
    return result;
}

void TovlinArnoldTool::restoreDiscreetCameraAims(aiScene &scene, const std::string &path)
{
    aiString format;
    if (!scene.mNumCameras || !scene.mMetaData || !scene.mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format) ||
        std::string(format.C_Str()) != "Discreet 3DS Importer")
    {
        return;
    }
    const DiscreetCameras cameras = discreetCameras(path);
    for (unsigned i = 0; scene.mCameras && i < scene.mNumCameras; ++i)
    {
        aiCamera *camera = scene.mCameras[i];
        const auto found = camera ? cameras.directions.find(camera->mName.C_Str()) : cameras.directions.end();
        if (found == cameras.directions.end())
        {
            continue;
        }
        if (found->second.length() > 0)
        {
            camera->mLookAt = aiVector3D(found->second.x, found->second.y, found->second.z);
            camera->mUp = aiVector3D(0, 0, 1);
        }
        if (cameras.keyframed.count(found->first))
        {
            camera->mPosition = aiVector3D(0, 0, 0);
        }
        const auto track = cameras.targetTracks.find(found->first);
        if (track != cameras.targetTracks.end() && scene.mRootNode)
        {
            addTargetNode(scene, track->first, track->second);
        }
    }
}
