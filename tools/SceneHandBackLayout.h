// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <assimp/scene.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

/// What the writer and the reader of the hand-back (SceneHandBack.h) agree on.
namespace TovlinArnoldTool::HandBackLayout
{

/// The block's first bytes, which name its layout.
constexpr char magic[8] = {'T', 'A', 'S', 'C', 'E', 'N', 'E', '1'};

// The bits of a mesh's array flags, which say which of its arrays follow: its positions, its normals, and
// from FirstTextureCoordinates and FirstColours on a bit per channel.
constexpr uint32_t Positions = 1u << 0;
constexpr uint32_t Normals = 1u << 1;
constexpr uint32_t FirstTextureCoordinates = 1u << 8;
constexpr uint32_t FirstColours = 1u << 16;

static_assert(AI_MAX_NUMBER_OF_TEXTURECOORDS <= 8 && AI_MAX_NUMBER_OF_COLOR_SETS <= 8,
              "a mesh's array flags hold 8 channels of each");

/// The bytes that make `offset` a multiple of `alignment`.
constexpr size_t padding(uint64_t offset, size_t alignment)
{
    return static_cast<size_t>((alignment - offset % alignment) % alignment);
}

/// The types written and read as they are in memory: no padding, no pointers.
template<typename T>
constexpr bool isPlain =
    std::is_trivially_copyable_v<T> || std::is_same_v<T, aiVector3D> || std::is_same_v<T, aiColor4D> ||
    std::is_same_v<T, aiQuaternion> || std::is_same_v<T, aiMatrix4x4> || std::is_same_v<T, aiVertexWeight>;

static_assert(sizeof(aiVector3D) == 12 && sizeof(aiColor4D) == 16 && sizeof(aiQuaternion) == 16 &&
                  sizeof(aiMatrix4x4) == 64 && sizeof(aiVertexWeight) == 8 && sizeof(aiTexel) == 4,
              "the hand-back's arrays are Assimp's own, without padding");

} // namespace TovlinArnoldTool::HandBackLayout
