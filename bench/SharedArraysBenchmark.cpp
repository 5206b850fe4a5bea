// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Converting big objects with arrays shared and with arrays copied (ParameterAlgo::setArraySharing), each
// conversion in a fresh universe, against a memcpy of the bytes that the node's arrays hold into a buffer
// already mapped, timed in the same iteration.
//
// The objects: a mesh of 1000 x 1000 quads, "catmullClark", with 10,000 creases of three vertices, an indexed
// face-varying "uv" and a face-varying "N"; 10 million points with a per-point "width" and "mass"; 100,000
// bezier curves of 16 vertices with a Vertex "width" and a Uniform "uv". Each with 1 and 3 motion samples
// (the motion converter for 3). Counters: x_memcpy, the conversion time as a multiple of the memcpy's (the
// aims: at most 0.5 for the mesh and the points, 2 for the curves), node_MB, the bytes the node's arrays
// hold, and memcpy_GBps. Run with --benchmark_repetitions=5 for medians on a busy machine. shareFloats times
// making and destroying one shared array of data of each size.

#include "BenchmarkSupport.h"

#include "TovlinArnold/CurvesAlgo.h"
#include "TovlinArnold/MeshAlgo.h"
#include "TovlinArnold/ParameterAlgo.h"
#include "TovlinArnold/PointsAlgo.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"

#include <ai.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace TovlinArnoldBenchmark;
using namespace TovlinScene;

namespace
{

MeshPrimitivePtr makeMesh(int sample)
{
    constexpr int quadsPerSide = 1000;
    constexpr int verticesPerSide = quadsPerSide + 1;
    constexpr size_t numFaces = size_t(quadsPerSide) * quadsPerSide;
    constexpr int numCreases = 10000;
    constexpr int creaseLength = 3;

    std::vector<int> vertexIds;
    vertexIds.reserve(4 * numFaces);
    for (int row = 0; row < quadsPerSide; ++row)
    {
        for (int column = 0; column < quadsPerSide; ++column)
        {
            const int v = row * verticesPerSide + column;
            vertexIds.insert(vertexIds.end(), {v, v + 1, v + verticesPerSide + 1, v + verticesPerSide});
        }
    }
    std::vector<Imath::V3f> p;
    std::vector<Imath::V2f> uvs;
    for (int row = 0; row < verticesPerSide; ++row)
    {
        for (int column = 0; column < verticesPerSide; ++column)
        {
            p.emplace_back(float(column), float(row), float(sample));
            uvs.emplace_back(float(column) / quadsPerSide, float(row) / quadsPerSide);
        }
    }
    const Tovlin::IntVectorDataPtr ids = new Tovlin::IntVectorData(std::move(vertexIds));
    MeshPrimitivePtr mesh =
        new MeshPrimitive(new Tovlin::IntVectorData(std::vector<int>(numFaces, 4)), ids, "catmullClark",
                          new Tovlin::V3fVectorData(std::move(p), Tovlin::GeometricData::Point));
    std::vector<int> creaseIds(size_t(numCreases) * creaseLength);
    for (size_t i = 0; i < creaseIds.size(); ++i)
    {
        creaseIds[i] = int(i);
    }
    mesh->setCreases(new Tovlin::IntVectorData(std::vector<int>(numCreases, creaseLength)),
                     new Tovlin::IntVectorData(std::move(creaseIds)),
                     new Tovlin::FloatVectorData(std::vector<float>(numCreases, 2.0f)));
    mesh->variables["uv"] =
        PrimitiveVariable(PrimitiveVariable::FaceVarying,
                          new Tovlin::V2fVectorData(std::move(uvs), Tovlin::GeometricData::UV), ids->copy());
    mesh->variables["N"] = PrimitiveVariable(
        PrimitiveVariable::FaceVarying,
        new Tovlin::V3fVectorData(std::vector<Imath::V3f>(4 * numFaces, Imath::V3f(0, float(sample), 1)),
                                  Tovlin::GeometricData::Normal));
    return mesh;
}

PointsPrimitivePtr makePoints(int sample)
{
    constexpr size_t numPoints = 10'000'000;
    std::vector<Imath::V3f> p(numPoints);
    std::vector<float> widths(numPoints);
    std::vector<float> mass(numPoints);
    for (size_t i = 0; i < numPoints; ++i)
    {
        const float f = float(i);
        p[i] = Imath::V3f(f + float(sample), f * 0.5f, -f);
        widths[i] = 0.01f + f * 1e-9f;
        mass[i] = f;
    }
    PointsPrimitivePtr points =
        new PointsPrimitive(new Tovlin::V3fVectorData(std::move(p), Tovlin::GeometricData::Point));
    points->variables["width"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, new Tovlin::FloatVectorData(std::move(widths)));
    points->variables["mass"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, new Tovlin::FloatVectorData(std::move(mass)));
    return points;
}

CurvesPrimitivePtr makeCurves(int sample)
{
    constexpr size_t numCurves = 100'000;
    constexpr int verticesPerCurve = 16;
    constexpr size_t numVertices = numCurves * verticesPerCurve;
    std::vector<Imath::V3f> p;
    std::vector<float> widths;
    p.reserve(numVertices);
    widths.reserve(numVertices);
    for (size_t i = 0; i < numVertices; ++i)
    {
        p.emplace_back(float(i / verticesPerCurve), float(i % verticesPerCurve), float(sample));
        widths.push_back(0.1f + 0.01f * float(i % verticesPerCurve));
    }
    std::vector<Imath::V2f> uvs;
    for (size_t curve = 0; curve < numCurves; ++curve)
    {
        uvs.emplace_back(float(curve) / numCurves, 0.5f);
    }
    CurvesPrimitivePtr curves =
        new CurvesPrimitive(new Tovlin::IntVectorData(std::vector<int>(numCurves, verticesPerCurve)),
                            Tovlin::CubicBasisf::bezier(), false,
                            new Tovlin::V3fVectorData(std::move(p), Tovlin::GeometricData::Point));
    curves->variables["width"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, new Tovlin::FloatVectorData(std::move(widths)));
    curves->variables["uv"] = PrimitiveVariable(
        PrimitiveVariable::Uniform, new Tovlin::V2fVectorData(std::move(uvs), Tovlin::GeometricData::UV));
    return curves;
}

size_t arrayBytes(const AtArray *array)
{
    return array ? size_t(AiArrayGetNumElements(array)) * AiArrayGetNumKeys(array) *
                       AiParamGetTypeSize(AiArrayGetType(array))
                 : 0;
}

// The bytes that the arrays of `node` hold, built-in and user parameters alike.
size_t nodeArrayBytes(const AtNode *node)
{
    size_t bytes = 0;
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    for (int i = 0; i < AiNodeEntryGetNumParams(entry); ++i)
    {
        const AtParamEntry *parameter = AiNodeEntryGetParameter(entry, i);
        if (AiParamGetType(parameter) == AI_TYPE_ARRAY)
        {
            bytes += arrayBytes(AiNodeGetArray(node, AiParamGetName(parameter)));
        }
    }
    AtUserParamIterator *iterator = AiNodeGetUserParamIterator(node);
    while (const AtUserParamEntry *parameter = AiUserParamIteratorGetNext(iterator))
    {
        if (AiUserParamGetType(parameter) == AI_TYPE_ARRAY)
        {
            bytes += arrayBytes(AiNodeGetArray(node, AtString(AiUserParamGetName(parameter))));
        }
    }
    AiUserParamIteratorDestroy(iterator);
    return bytes;
}

template<typename Work>
double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the conversion of the samples that `make` makes, with the sharing the second argument selects,
// against a memcpy of the node's array bytes.
template<typename Primitive, typename Converter>
void convertObject(benchmark::State &state, Primitive (*make)(int), Converter converter)
{
    using Object = typename Primitive::element_type;
    const int sampleCount = int(state.range(0));
    std::vector<Primitive> samples;
    for (int sample = 0; sample < sampleCount; ++sample)
    {
        samples.push_back(make(sample));
    }
    const std::vector<const Object *> motion = pointersTo<Object>(samples);
    const bool previous = TovlinArnold::ParameterAlgo::arraySharing();
    TovlinArnold::ParameterAlgo::setArraySharing(state.range(1) != 0);

    std::unique_ptr<CopyBuffers> buffers;
    double convertSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state)
    {
        AiBegin();
        AtNode *node = nullptr;
        const double seconds = secondsOf(
            [&]
            {
                node = sampleCount == 1 ? converter(motion[0], "object", nullptr)
                                        : converter(motion, 0.0f, 1.0f, "object", nullptr);
                benchmark::DoNotOptimize(node);
            });
        state.SetIterationTime(seconds);
        convertSeconds += seconds;
        if (!buffers)
        {
            buffers = std::make_unique<CopyBuffers>(nodeArrayBytes(node));
        }
        copySeconds += secondsOf([&] { buffers->copy(); });
        AiEnd();
    }
    TovlinArnold::ParameterAlgo::setArraySharing(previous);

    const size_t bytes = buffers ? buffers->source.size() : 0;
    state.counters["x_memcpy"] = convertSeconds / copySeconds;
    state.counters["node_MB"] = double(bytes) / 1e6;
    state.counters["memcpy_GBps"] = double(state.iterations()) * double(bytes) / copySeconds / 1e9;
}

// The converters' two forms as one overloaded callable.
template<typename Object, AtNode *(*One)(const Object *, const std::string &, const AtNode *),
         AtNode *(*Motion)(const std::vector<const Object *> &, float, float, const std::string &,
                           const AtNode *)>
struct Converter
{
    AtNode *operator()(const Object *object, const char *name, const AtNode *parent) const
    {
        return One(object, name, parent);
    }
    AtNode *operator()(const std::vector<const Object *> &samples, float start, float end, const char *name,
                       const AtNode *parent) const
    {
        return Motion(samples, start, end, name, parent);
    }
};

void convertMesh(benchmark::State &state)
{
    convertObject(
        state, &makeMesh,
        Converter<MeshPrimitive, TovlinArnold::MeshAlgo::convert, TovlinArnold::MeshAlgo::convert>());
}

void convertPoints(benchmark::State &state)
{
    convertObject(
        state, &makePoints,
        Converter<PointsPrimitive, TovlinArnold::PointsAlgo::convert, TovlinArnold::PointsAlgo::convert>());
}

void convertCurves(benchmark::State &state)
{
    convertObject(
        state, &makeCurves,
        Converter<CurvesPrimitive, TovlinArnold::CurvesAlgo::convert, TovlinArnold::CurvesAlgo::convert>());
}

// Making and destroying a shared array of one key from float data of `range(0)` elements: the same time for
// every size, since the array holds a copy of the data object that shares its storage.
void shareFloats(benchmark::State &state)
{
    const Tovlin::FloatVectorDataPtr data =
        new Tovlin::FloatVectorData(std::vector<float>(size_t(state.range(0))));
    const bool previous = TovlinArnold::ParameterAlgo::arraySharing();
    TovlinArnold::ParameterAlgo::setArraySharing(true);
    for (auto _ : state)
    {
        AiArrayDestroy(TovlinArnold::ParameterAlgo::dataToArray(data.get(), AI_TYPE_NONE));
    }
    TovlinArnold::ParameterAlgo::setArraySharing(previous);
}

void sharedAndCopied(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"samples", "shared"})
        ->ArgsProduct({{1, 3}, {1, 0}})
        ->UseManualTime()
        ->MinTime(1.0)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(convertMesh)->Apply(sharedAndCopied);
BENCHMARK(convertPoints)->Apply(sharedAndCopied);
BENCHMARK(convertCurves)->Apply(sharedAndCopied);
BENCHMARK(shareFloats)->RangeMultiplier(100)->Range(100, 10'000'000);

BENCHMARK_MAIN();
