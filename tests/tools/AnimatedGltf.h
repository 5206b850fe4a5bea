// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <cstring>
#include <string>
#include <vector>

/// A glTF file written by the tests: a square of side 0.5 in the xy plane, seen from z = 10 by an
/// orthographic camera 4 units wide and 3 high, and moved along x from -1 at 0 seconds to 1 at 1 second.
namespace TovlinArnoldToolTest
{

// Encodes bytes as padded base64 text, so that the binary buffer can sit inside the JSON as a data
// URI. Empty input gives empty text.
inline std::string base64(const std::string &bytes)
{
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const size_t left = bytes.size() - i;
        // The cast to uint8_t keeps a byte of 0x80 or more from sign-extending over its
        // neighbours; bytes past the end count as 0.
        const unsigned word = (unsigned(uint8_t(bytes[i])) << 16) |
                              (left > 1 ? unsigned(uint8_t(bytes[i + 1])) << 8 : 0u) |
                              (left > 2 ? unsigned(uint8_t(bytes[i + 2])) : 0u);
        for (size_t d = 0; d < 4; ++d)
        {
            // A group of n bytes gives n + 1 digits and is then padded: the single byte 0xFF gives
            // digits 63 and 48, so "/w==".
            text += d <= left ? digits[(word >> (18 - 6 * d)) & 63] : '=';
        }
    }
    return text;
}

// Copies the values' memory as it lies, so T must be trivially copyable, and the bytes match
// glTF's little-endian layout only on a little-endian host.
template<typename T>
std::string bytesOf(const std::vector<T> &values)
{
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

inline std::string movingSquareGltf()
{
    const std::string positions =
        bytesOf(std::vector<float>{-0.25f, -0.25f, 0, 0.25f, -0.25f, 0, 0.25f, 0.25f, 0, -0.25f, 0.25f, 0});
    // Two counter-clockwise triangles that share the diagonal from vertex 0 to vertex 2.
    const std::string indices = bytesOf(std::vector<uint32_t>{0, 1, 2, 0, 2, 3});
    const std::string times = bytesOf(std::vector<float>{0, 1});
    const std::string translations = bytesOf(std::vector<float>{-1, 0, 0, 1, 0, 0});
    // The order and sizes here fix the offsets written by hand below: 48 + 24 + 8 + 24 = 104
    // bytes, starting at 0, 48, 72 and 80.
    const std::string buffer = positions + indices + times + translations;
    const auto view = [](size_t offset, size_t length)
    {
        return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
               ",\"byteLength\":" + std::to_string(length) + "}";
    };
    // Accessors, buffer views and the animation sampler refer to each other by position, so a new
    // block shifts the indices after it. Counts and min/max repeat the data above and must change
    // with it.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"name":"square","mesh":0},{"name":"eye","camera":0,"translation":[0,0,10]}],
"cameras":[{"type":"orthographic","orthographic":{"xmag":2,"ymag":1.5,"znear":0.1,"zfar":100}}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
"buffers":[{"byteLength":)" +
           std::to_string(buffer.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
           base64(buffer) +
           R"("}],
"bufferViews":[)" +
           view(0, 48) + "," + view(48, 24) + "," + view(72, 8) + "," + view(80, 24) + R"(],
"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-0.25,-0.25,0],"max":[0.25,0.25,0]},
{"bufferView":1,"componentType":5125,"count":6,"type":"SCALAR"},
{"bufferView":2,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
{"bufferView":3,"componentType":5126,"count":2,"type":"VEC3"}],
"animations":[{"name":"slide","channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}],
"samplers":[{"input":2,"output":3,"interpolation":"LINEAR"}]}]}
)";
}

} // namespace TovlinArnoldToolTest
