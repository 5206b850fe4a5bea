// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Converts a point cloud of 10 million points with a per-point "width" and one extra per-point float
// variable, from one sample and from three motion samples, and compares each conversion with a memcpy of the
// bytes it writes into the node's arrays ("points" and "radius" per sample, the extra variable once), timed
// in the same iteration. Counters: time per point; the conversion time as a multiple of a memcpy between
// buffers that are already mapped (x_memcpy) and of a memcpy into a newly allocated buffer, page faults
// included (x_memcpy_fresh), since the conversion allocates its arrays; and the mapped memcpy's throughput.

#include "BenchmarkSupport.h"

#include "TovlinArnold/PointsAlgo.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/PointsPrimitive.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace TovlinArnoldBenchmark;
using namespace TovlinScene;

namespace
{

const size_t g_numPoints = 10'000'000;

PointsPrimitivePtr makePoints(float offset)
{
    std::vector<Imath::V3f> p(g_numPoints);
    std::vector<float> widths(g_numPoints);
    std::vector<float> mass(g_numPoints);
    for (size_t i = 0; i < g_numPoints; ++i)
    {
        const float f = static_cast<float>(i);
        p[i] = Imath::V3f(f + offset, f * 0.5f, -f);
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

const std::vector<PointsPrimitivePtr> &samples()
{
    static const std::vector<PointsPrimitivePtr> g_samples = {makePoints(0), makePoints(1), makePoints(2)};
    return g_samples;
}

// Positions and radii for every sample; the extra variable from the first sample only.
size_t bytesWritten(size_t sampleCount)
{
    return g_numPoints * (sampleCount * (sizeof(Imath::V3f) + sizeof(float)) + sizeof(float));
}

// The seconds that `work()` takes.
template<typename Work>
double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void convertPoints(benchmark::State &state)
{
    const size_t sampleCount = static_cast<size_t>(state.range(0));
    std::vector<const PointsPrimitive *> motionSamples = pointersTo<PointsPrimitive>(samples());
    motionSamples.resize(sampleCount);
    CopyBuffers buffers(bytesWritten(sampleCount));

    double convertSeconds = 0;
    double copySeconds = 0;
    double freshCopySeconds = 0;
    AiBegin();
    for (auto _ : state)
    {
        const double iterationSeconds = secondsOf(
            [&]
            {
                AtNode *node =
                    sampleCount == 1
                        ? TovlinArnold::PointsAlgo::convert(motionSamples[0], "cloud", nullptr)
                        : TovlinArnold::PointsAlgo::convert(motionSamples, 0.0f, 1.0f, "cloud", nullptr);
                benchmark::DoNotOptimize(node);
            });
        state.SetIterationTime(iterationSeconds);
        convertSeconds += iterationSeconds;
        copySeconds += secondsOf([&] { buffers.copy(); });
        freshCopySeconds += secondsOf([&] { buffers.copyToNewBuffer(); });

        // Ending the universe frees the node's arrays outside the timed conversion.
        AiEnd();
        AiBegin();
    }
    AiEnd();

    const double points = static_cast<double>(state.iterations()) * static_cast<double>(g_numPoints);
    state.counters["ns_per_point"] = convertSeconds * 1e9 / points;
    state.counters["x_memcpy"] = convertSeconds / copySeconds;
    state.counters["x_memcpy_fresh"] = convertSeconds / freshCopySeconds;
    state.counters["memcpy_GBps"] = static_cast<double>(state.iterations()) *
                                    static_cast<double>(bytesWritten(sampleCount)) / copySeconds / 1e9;
    setBytesPerIteration(state, bytesWritten(sampleCount));
}

BENCHMARK(convertPoints)
    ->ArgName("samples")
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
