// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Converting a mesh of a million quads, with a plain memcpy of the bytes the conversion writes beside it.
//
// The mesh is a 1000 x 1000 grid of quads, "catmullClark", with 10,000 creases of three vertices, "P", an
// indexed face-varying "uv" (one value per vertex) and a face-varying "N". The argument is the sample count:
// 1 uses the single-sample converter, 3 the motion converter. "per_face" is the time per quad; compare the
// "bytes_per_second" of a conversion with that of the memcpy of the same argument.

#include "BenchmarkSupport.h"

#include "TovlinArnold/MeshAlgo.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/MeshPrimitive.h"

#include <ai.h>

#include <benchmark/benchmark.h>

#include <vector>

using namespace TovlinArnoldBenchmark;
using TovlinScene::MeshPrimitive;
using TovlinScene::MeshPrimitivePtr;
using TovlinScene::PrimitiveVariable;

namespace
{

constexpr int g_quadsPerSide = 1000;
constexpr int g_verticesPerSide = g_quadsPerSide + 1;
constexpr size_t g_numFaces = size_t(g_quadsPerSide) * g_quadsPerSide;
constexpr size_t g_numFaceVertices = 4 * g_numFaces;
constexpr size_t g_numVertices = size_t(g_verticesPerSide) * g_verticesPerSide;
constexpr int g_numCreases = 10000;
constexpr int g_creaseLength = 3;

// Each sample has its own positions and normals; topology, creases and uvs are shared between samples.
std::vector<MeshPrimitivePtr> makeSamples(int numSamples)
{
    std::vector<int> vertexIds;
    vertexIds.reserve(g_numFaceVertices);
    for (int row = 0; row < g_quadsPerSide; ++row)
    {
        for (int column = 0; column < g_quadsPerSide; ++column)
        {
            const int v = row * g_verticesPerSide + column;
            vertexIds.insert(vertexIds.end(), {v, v + 1, v + g_verticesPerSide + 1, v + g_verticesPerSide});
        }
    }
    const Tovlin::IntVectorDataPtr verticesPerFace =
        new Tovlin::IntVectorData(std::vector<int>(g_numFaces, 4));
    const Tovlin::IntVectorDataPtr ids = new Tovlin::IntVectorData(vertexIds);

    std::vector<Imath::V2f> uvs;
    uvs.reserve(g_numVertices);
    for (int row = 0; row < g_verticesPerSide; ++row)
    {
        for (int column = 0; column < g_verticesPerSide; ++column)
        {
            uvs.emplace_back(float(column) / g_quadsPerSide, float(row) / g_quadsPerSide);
        }
    }
    const PrimitiveVariable uv(PrimitiveVariable::FaceVarying,
                               new Tovlin::V2fVectorData(uvs, Tovlin::GeometricData::UV), ids->copy());

    std::vector<int> creaseIds(size_t(g_numCreases) * g_creaseLength);
    for (size_t i = 0; i < creaseIds.size(); ++i)
    {
        creaseIds[i] = int(i);
    }
    const Tovlin::IntVectorDataPtr creaseLengths =
        new Tovlin::IntVectorData(std::vector<int>(g_numCreases, g_creaseLength));
    const Tovlin::FloatVectorDataPtr creaseSharpnesses =
        new Tovlin::FloatVectorData(std::vector<float>(g_numCreases, 2.0f));

    std::vector<MeshPrimitivePtr> samples;
    for (int sample = 0; sample < numSamples; ++sample)
    {
        std::vector<Imath::V3f> p;
        p.reserve(g_numVertices);
        for (int row = 0; row < g_verticesPerSide; ++row)
        {
            for (int column = 0; column < g_verticesPerSide; ++column)
            {
                p.emplace_back(float(column), float(row), float(sample));
            }
        }
        MeshPrimitivePtr mesh = new MeshPrimitive(verticesPerFace, ids, "catmullClark",
                                                  new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
        mesh->setCreases(creaseLengths, new Tovlin::IntVectorData(creaseIds), creaseSharpnesses);
        mesh->variables["uv"] = uv;
        mesh->variables["N"] =
            PrimitiveVariable(PrimitiveVariable::FaceVarying,
                              new Tovlin::V3fVectorData(
                                  std::vector<Imath::V3f>(g_numFaceVertices, Imath::V3f(0, float(sample), 1)),
                                  Tovlin::GeometricData::Normal));
        samples.push_back(mesh);
    }
    return samples;
}

// The size in bytes of every array the conversion writes.
std::vector<size_t> arrayBytes(int numSamples)
{
    const size_t numCreaseEdges = size_t(g_numCreases) * (g_creaseLength - 1);
    return {
        g_numFaces * sizeof(int),                          // nsides
        g_numFaceVertices * sizeof(int),                   // vidxs
        2 * numCreaseEdges * sizeof(unsigned),             // crease_idxs
        numCreaseEdges * sizeof(float),                    // crease_sharpness
        g_numVertices * sizeof(AtVector2),                 // uvlist
        g_numFaceVertices * sizeof(unsigned),              // uvidxs
        numSamples * g_numVertices * sizeof(AtVector),     // vlist
        numSamples * g_numFaceVertices * sizeof(AtVector), // nlist
        g_numFaceVertices * sizeof(unsigned),              // nidxs
    };
}

void setCounters(benchmark::State &state, int numSamples)
{
    setBytesPerIteration(state, totalBytes(arrayBytes(numSamples)));
    setTimePerItem(state, "per_face", g_numFaces);
}

void convertMesh(benchmark::State &state)
{
    const int numSamples = int(state.range(0));
    const std::vector<MeshPrimitivePtr> samples = makeSamples(numSamples);
    const std::vector<const MeshPrimitive *> sampleList = pointersTo<MeshPrimitive>(samples);
    timeConversionsInFreshUniverses(
        state,
        [&]
        {
            return numSamples == 1 ? TovlinArnold::MeshAlgo::convert(samples[0].get(), "mesh", nullptr)
                                   : TovlinArnold::MeshAlgo::convert(sampleList, 0.0f, 1.0f, "mesh", nullptr);
        });
    setCounters(state, numSamples);
}

void copyMeshBytes(benchmark::State &state)
{
    const int numSamples = int(state.range(0));
    copyIntoMappedBuffer(state, totalBytes(arrayBytes(numSamples)));
    setCounters(state, numSamples);
}

void copyMeshBytesIntoRendererArrays(benchmark::State &state)
{
    const int numSamples = int(state.range(0));
    copyIntoRendererArrays(state, arrayBytes(numSamples));
    setCounters(state, numSamples);
}

} // namespace

BENCHMARK(convertMesh)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(copyMeshBytes)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(copyMeshBytesIntoRendererArrays)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
