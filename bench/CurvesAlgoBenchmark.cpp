// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Converting 100,000 bezier curves, with a plain memcpy of the bytes the conversion writes beside it.
//
// Each curve has 16 vertices (five segments); the curves carry "P", a Vertex "width" (resampled to Varying
// before the radii are read) and a per-curve "uv". The argument is the sample count: 1 uses the single-sample
// converter, 3 the motion converter. "per_curve" is the time per curve; compare the "bytes_per_second" of a
// conversion with that of the memcpy of the same argument.

#include "BenchmarkSupport.h"

#include "TovlinArnold/CurvesAlgo.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/CurvesAlgo.h"
#include "TovlinScene/CurvesPrimitive.h"

#include <ai.h>

#include <benchmark/benchmark.h>

#include <vector>

using namespace TovlinArnoldBenchmark;
using TovlinScene::CurvesPrimitive;
using TovlinScene::CurvesPrimitivePtr;
using TovlinScene::PrimitiveVariable;

namespace
{

constexpr size_t g_numCurves = 100000;
constexpr int g_verticesPerCurve = 16;
constexpr size_t g_numVertices = g_numCurves * g_verticesPerCurve;
// Five bezier segments per curve have six ends.
constexpr size_t g_numSegmentEnds = g_numCurves * 6;

// Each sample has its own positions; vertex counts, widths and uvs are shared between samples.
std::vector<CurvesPrimitivePtr> makeSamples(int numSamples)
{
    const Tovlin::IntVectorDataPtr verticesPerCurve =
        new Tovlin::IntVectorData(std::vector<int>(g_numCurves, g_verticesPerCurve));
    std::vector<float> widths(g_numVertices);
    for (size_t i = 0; i < widths.size(); ++i)
    {
        widths[i] = 0.1f + 0.01f * float(i % g_verticesPerCurve);
    }
    const PrimitiveVariable width(PrimitiveVariable::Vertex, new Tovlin::FloatVectorData(widths));
    std::vector<Imath::V2f> uvs;
    uvs.reserve(g_numCurves);
    for (size_t curve = 0; curve < g_numCurves; ++curve)
    {
        uvs.emplace_back(float(curve) / g_numCurves, 0.5f);
    }
    const PrimitiveVariable uv(PrimitiveVariable::Uniform,
                               new Tovlin::V2fVectorData(uvs, Tovlin::GeometricData::UV));

    std::vector<CurvesPrimitivePtr> samples;
    for (int sample = 0; sample < numSamples; ++sample)
    {
        std::vector<Imath::V3f> p;
        p.reserve(g_numVertices);
        for (size_t i = 0; i < g_numVertices; ++i)
        {
            p.emplace_back(float(i / g_verticesPerCurve), float(i % g_verticesPerCurve), float(sample));
        }
        CurvesPrimitivePtr curves =
            new CurvesPrimitive(verticesPerCurve, Tovlin::CubicBasisf::bezier(), false,
                                new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
        curves->variables["width"] = width;
        curves->variables["uv"] = uv;
        samples.push_back(curves);
    }
    return samples;
}

// The size in bytes of every array the conversion writes.
std::vector<size_t> arrayBytes(int numSamples)
{
    return {
        g_numCurves * sizeof(int),                     // num_points
        numSamples * g_numVertices * sizeof(AtVector), // points
        numSamples * g_numSegmentEnds * sizeof(float), // radius
        g_numCurves * sizeof(AtVector2),               // uvs
    };
}

void setCounters(benchmark::State &state, int numSamples)
{
    setBytesPerIteration(state, totalBytes(arrayBytes(numSamples)));
    setTimePerItem(state, "per_curve", g_numCurves);
}

void convertCurves(benchmark::State &state)
{
    const int numSamples = int(state.range(0));
    const std::vector<CurvesPrimitivePtr> samples = makeSamples(numSamples);
    const std::vector<const CurvesPrimitive *> sampleList = pointersTo<CurvesPrimitive>(samples);
    timeConversionsInFreshUniverses(
        state,
        [&]
        {
            return numSamples == 1
                       ? TovlinArnold::CurvesAlgo::convert(samples[0].get(), "curves", nullptr)
                       : TovlinArnold::CurvesAlgo::convert(sampleList, 0.0f, 1.0f, "curves", nullptr);
        });
    setCounters(state, numSamples);
}

void copyCurvesBytes(benchmark::State &state)
{
    const int numSamples = int(state.range(0));
    copyIntoMappedBuffer(state, totalBytes(arrayBytes(numSamples)));
    setCounters(state, numSamples);
}

void copyCurvesBytesIntoRendererArrays(benchmark::State &state)
{
    const int numSamples = int(state.range(0));
    copyIntoRendererArrays(state, arrayBytes(numSamples));
    setCounters(state, numSamples);
}

// The object model's share: resampling the widths of one sample from Vertex to Varying.
void resampleWidths(benchmark::State &state)
{
    const CurvesPrimitivePtr curves = makeSamples(1)[0];
    for (auto _ : state)
    {
        PrimitiveVariable width = curves->variables["width"];
        TovlinScene::CurvesAlgo::resamplePrimitiveVariable(curves.get(), width, PrimitiveVariable::Varying);
        benchmark::DoNotOptimize(width.data);
    }
    setTimePerItem(state, "per_curve", g_numCurves);
}

} // namespace

BENCHMARK(convertCurves)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(copyCurvesBytes)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(copyCurvesBytesIntoRendererArrays)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(resampleWidths)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
