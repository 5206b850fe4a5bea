// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the command's import path: OBJ, PLY or glTF text generated from the input (vertex and face counts
// that disagree with what follows, indices negative or out of range, faces of 0 to 5 vertices, points and
// lines beside polygons, primitive modes, cameras of any values) goes through the entry the command's
// import child runs (importReply: read without post-processing, checks, post-processing, the scene's arrays
// written to shared memory), the parent's side (sceneFromReply) and the conversion of the scene. A
// Tovlin::Exception is an allowed outcome. The generated glTF keeps its accessors within their buffer, its
// indices within its vertices and its strips, fans and lines long enough: Assimp's glTF reader itself crashes
// on such files (out-of-range indices in line modes, fans of fewer than 3 vertices), which is what the
// command's child process contains and is tested through the command. Out-of-range indices are fuzzed through
// OBJ and PLY, whose readers pass them on.

#include "FuzzSupport.h"

#include "Convert.h"
#include "IsolatedImport.h"

#include "Tovlin/Exception.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace TovlinArnoldFuzz;

namespace
{

std::filesystem::path g_directory;

/// A finite number, as the text formats write them (Assimp reads no "inf" or "nan").
std::string number(FuzzedDataProvider &provider)
{
    const float value = drawFloat(provider);
    char text[32];
    std::snprintf(text, sizeof(text), "%g", std::isfinite(value) ? value : 0.0f);
    return text;
}

/// A vertex index around the range [0, vertices), 1-based when asked.
long drawIndex(FuzzedDataProvider &provider, int vertices, int base)
{
    return provider.ConsumeIntegralInRange<long>(-2, vertices + 1) + base;
}

std::string objText(FuzzedDataProvider &provider)
{
    std::string text;
    const int vertices = provider.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < vertices; ++i)
    {
        text += "v " + number(provider) + " " + number(provider) + " " + number(provider) + "\n";
        if (provider.ConsumeBool())
        {
            text += "vn 0 0 1\nvt 0.5 0.5\n";
        }
    }
    const char *statements[] = {"f", "f", "f", "p", "l", "o part\nf"};
    for (int f = provider.ConsumeIntegralInRange(0, 8); f > 0; --f)
    {
        text += provider.PickValueInArray(statements);
        for (int i = provider.ConsumeIntegralInRange(0, 5); i > 0; --i)
        {
            text += " " + std::to_string(drawIndex(provider, vertices, 1));
        }
        text += "\n";
    }
    return text;
}

std::string plyText(FuzzedDataProvider &provider)
{
    const int vertices = provider.ConsumeIntegralInRange(0, 8);
    const int faces = provider.ConsumeIntegralInRange(0, 8);
    // The header may declare more or fewer elements than the body holds.
    const int declaredVertices = provider.ConsumeBool() ? vertices : provider.ConsumeIntegralInRange(0, 1000);
    const int declaredFaces = provider.ConsumeBool() ? faces : provider.ConsumeIntegralInRange(0, 1000);
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(declaredVertices) +
                       "\nproperty float x\nproperty float y\nproperty float z\n";
    if (declaredFaces)
    {
        text +=
            "element face " + std::to_string(declaredFaces) + "\nproperty list uchar int vertex_indices\n";
    }
    text += "end_header\n";
    for (int i = 0; i < vertices; ++i)
    {
        text += number(provider) + " " + number(provider) + " " + number(provider) + "\n";
    }
    for (int f = 0; f < faces; ++f)
    {
        const int count = provider.ConsumeIntegralInRange(0, 5);
        text += std::to_string(count);
        for (int i = 0; i < count; ++i)
        {
            text += " " + std::to_string(drawIndex(provider, vertices, 0));
        }
        text += "\n";
    }
    return text;
}

std::string base64(const std::vector<unsigned char> &bytes)
{
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const unsigned value = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                               (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += digits[(value >> 18) & 63];
        text += digits[(value >> 12) & 63];
        text += i + 1 < bytes.size() ? digits[(value >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[value & 63] : '=';
    }
    return text;
}

template<typename T>
void appendBytes(std::vector<unsigned char> &bytes, T value)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(&value);
    bytes.insert(bytes.end(), begin, begin + sizeof(value));
}

/// A primitive mode (points, lines, line loop, line strip, triangles, triangle strip, triangle fan) that
/// `count` elements fill: Assimp's glTF importer cannot make strips, fans or lines of fewer.
int drawMode(FuzzedDataProvider &provider, int count)
{
    const int mode = provider.ConsumeIntegralInRange(0, 6);
    const int needed = mode >= 5 ? 3 : mode >= 1 && mode <= 3 ? 2 : 0;
    return count >= needed ? mode : 0;
}

/// One mesh of positions and 32-bit indices in one embedded buffer, a node placing it, maybe a camera.
std::string gltfText(FuzzedDataProvider &provider)
{
    const int vertices = provider.ConsumeIntegralInRange(1, 8);
    const int indices = provider.ConsumeIntegralInRange(0, 12);
    std::vector<unsigned char> buffer;
    for (int i = 0; i < 3 * vertices; ++i)
    {
        appendBytes(buffer, drawFloat(provider));
    }
    for (int i = 0; i < indices; ++i)
    {
        appendBytes(buffer, provider.ConsumeIntegralInRange<uint32_t>(0, vertices - 1));
    }
    const std::string positionBytes = std::to_string(12 * vertices);
    std::string text = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0";
    const bool camera = provider.ConsumeBool();
    text += camera ? ",1]}]" : "]}]";
    text += ",\"nodes\":[{\"mesh\":0}";
    if (camera)
    {
        const bool orthographic = provider.ConsumeBool();
        text += ",{\"camera\":0}],\"cameras\":[{\"type\":\"";
        text += orthographic ? "orthographic\",\"orthographic\":{\"xmag\":" + number(provider) +
                                   ",\"ymag\":" + number(provider)
                             : "perspective\",\"perspective\":{\"yfov\":" + number(provider) +
                                   ",\"aspectRatio\":" + number(provider);
        text += ",\"znear\":" + number(provider) + ",\"zfar\":" + number(provider) + "}}]";
    }
    else
    {
        text += "]";
    }
    text += ",\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}";
    if (indices)
    {
        text += ",\"indices\":1";
    }
    text += ",\"mode\":" + std::to_string(drawMode(provider, indices ? indices : vertices)) + "}]}]";
    text += ",\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(vertices) +
            ",\"type\":\"VEC3\"}";
    if (indices)
    {
        text += ",{\"bufferView\":1,\"componentType\":5125,\"count\":" + std::to_string(indices) +
                ",\"type\":\"SCALAR\"}";
    }
    text += "],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + positionBytes + "}";
    if (indices)
    {
        text += ",{\"buffer\":0,\"byteOffset\":" + positionBytes +
                ",\"byteLength\":" + std::to_string(4 * indices) + "}";
    }
    text += "],\"buffers\":[{\"byteLength\":" + std::to_string(buffer.size()) +
            ",\"uri\":\"data:application/octet-stream;base64," + base64(buffer) + "\"}]}";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    g_directory = makeScratchDirectory("importer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const int format = provider.ConsumeIntegralInRange(0, 2);
    const std::string text = format == 0   ? objText(provider)
                             : format == 1 ? plyText(provider)
                                           : gltfText(provider);
    const std::filesystem::path path = g_directory / (format == 0   ? "model.obj"
                                                      : format == 1 ? "model.ply"
                                                                    : "model.gltf");
    std::ofstream(path, std::ios::binary) << text;

    const FuzzUniverse universe;
    try
    {
        const TovlinArnoldTool::HostScene scene =
            TovlinArnoldTool::sceneFromReply(TovlinArnoldTool::importReply(path.string()), path.string());
        TovlinArnoldTool::convertScene(scene);
    }
    catch (const Tovlin::Exception &)
    {
    }
    readBackAllNodes();
    return 0;
}
