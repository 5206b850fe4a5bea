// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// dataToArray on 10 million floats, with one key and with three, beside memcpy of the same number of bytes:
// into a new buffer (the work an array made from scratch cannot avoid) and into a buffer reused across
// iterations. The program ends with the ratio of each dataToArray run to its memcpy runs.

#include "BenchmarkSupport.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/VectorTypedData.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinArnoldBenchmark;

namespace
{

constexpr size_t g_elementCount = 10000000;
constexpr size_t g_maxKeys = 3;

const std::vector<const Tovlin::Data *> &samples()
{
    static const std::vector<Tovlin::FloatVectorDataPtr> data = []
    {
        std::vector<Tovlin::FloatVectorDataPtr> result;
        for (size_t key = 0; key < g_maxKeys; ++key)
        {
            result.push_back(new Tovlin::FloatVectorData(std::vector<float>(g_elementCount, 1.0f + key)));
        }
        return result;
    }();
    static const std::vector<const Tovlin::Data *> pointers = pointersTo<Tovlin::Data>(data);
    return pointers;
}

std::vector<const Tovlin::Data *> firstSamples(size_t keys)
{
    return std::vector<const Tovlin::Data *>(samples().begin(), samples().begin() + keys);
}

size_t bytesOfKeys(size_t keys)
{
    return keys * g_elementCount * sizeof(float);
}

void dataToArray(benchmark::State &state)
{
    const size_t keys = static_cast<size_t>(state.range(0));
    const std::vector<const Tovlin::Data *> keySamples = firstSamples(keys);
    for (auto _ : state)
    {
        AtArray *array = keys == 1 ? ParameterAlgo::dataToArray(keySamples.front(), AI_TYPE_NONE)
                                   : ParameterAlgo::dataToArray(keySamples, AI_TYPE_NONE);
        benchmark::DoNotOptimize(array);
        AiArrayDestroy(array);
    }
    setBytesPerIteration(state, bytesOfKeys(keys));
}

void memcpyIntoNewBuffer(benchmark::State &state)
{
    const size_t keys = static_cast<size_t>(state.range(0));
    copyIntoNewBuffer(state, bytesOfKeys(keys));
    setBytesPerIteration(state, bytesOfKeys(keys));
}

void memcpyIntoReusedBuffer(benchmark::State &state)
{
    const size_t keys = static_cast<size_t>(state.range(0));
    copyIntoMappedBuffer(state, bytesOfKeys(keys));
    setBytesPerIteration(state, bytesOfKeys(keys));
}

BENCHMARK(dataToArray)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyIntoNewBuffer)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyIntoReusedBuffer)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

/// Prints as the console reporter does and keeps the real time of each benchmark by name: the median when
/// the runs are repeated, else the time of the run.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
        {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
            {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }

    std::map<std::string, double> times;
};

void printRatios(const std::map<std::string, double> &times)
{
    for (const char *keys : {"1", "3"})
    {
        const auto time = [&](const char *name)
        {
            const auto it = times.find(std::string(name) + "/" + keys);
            return it == times.end() ? 0.0 : it->second;
        };
        if (time("memcpyIntoNewBuffer") > 0.0 && time("memcpyIntoReusedBuffer") > 0.0)
        {
            std::printf("dataToArray/%s: %.2fx memcpy into a new buffer, %.2fx memcpy into a reused buffer\n",
                        keys, time("dataToArray") / time("memcpyIntoNewBuffer"),
                        time("dataToArray") / time("memcpyIntoReusedBuffer"));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    samples();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.times);
    benchmark::Shutdown();
    return 0;
}
