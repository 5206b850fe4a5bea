// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The renderer layer's own costs on its hot paths: setting a node parameter (one call per value, on one
// thread and on several at once, each on a node of its own), setting array elements one by one, and
// making and reading a shared array of 10 million floats beside a copied one.

#include <ai.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr uint32_t g_elementCount = 10000000;

/// Keeps a universe active for the whole program.
struct Universe
{
    Universe()
    {
        AiMsgSetConsoleFlags(AI_LOG_ERRORS);
        AiBegin();
    }
    ~Universe() { AiEnd(); }
};

const Universe g_universe;

const std::vector<float> &hostValues()
{
    static const std::vector<float> values(g_elementCount, 1.5f);
    return values;
}

void setNodeFloat(benchmark::State &state)
{
    AtNode *node = AiNode(nullptr, AtString("sphere"));
    const AtString radius("radius");
    float value = 0.0f;
    for (auto _ : state)
    {
        AiNodeSetFlt(node, radius, value);
        value += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}

void setArrayElements(benchmark::State &state)
{
    AtArray *array = AiArrayAllocate(1000000, 1, AI_TYPE_FLOAT);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < 1000000; ++i)
        {
            AiArraySetFlt(array, i, float(i));
        }
    }
    AiArrayDestroy(array);
    state.SetItemsProcessed(state.iterations() * 1000000);
}

void convertArray(benchmark::State &state)
{
    for (auto _ : state)
    {
        AiArrayDestroy(AiArrayConvert(g_elementCount, 1, AI_TYPE_FLOAT, hostValues().data()));
    }
}

void makeSharedArray(benchmark::State &state)
{
    const void *buffers[] = {hostValues().data()};
    for (auto _ : state)
    {
        AiArrayDestroy(AiArrayMakeShared(g_elementCount, 1, AI_TYPE_FLOAT, buffers));
    }
}

// Reads every element through the getter, of a copied array (0) or a shared one (1).
void readArrayElements(benchmark::State &state)
{
    const void *buffers[] = {hostValues().data()};
    AtArray *array = state.range(0) ? AiArrayMakeShared(g_elementCount, 1, AI_TYPE_FLOAT, buffers)
                                    : AiArrayConvert(g_elementCount, 1, AI_TYPE_FLOAT, hostValues().data());
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (uint32_t i = 0; i < g_elementCount; ++i)
        {
            sum += AiArrayGetFlt(array, i);
        }
        benchmark::DoNotOptimize(sum);
    }
    AiArrayDestroy(array);
    state.SetItemsProcessed(state.iterations() * g_elementCount);
}

} // namespace

BENCHMARK(setNodeFloat)->Threads(1)->Threads(8);
BENCHMARK(setArrayElements)->Unit(benchmark::kMillisecond);
BENCHMARK(convertArray)->Unit(benchmark::kMillisecond);
BENCHMARK(makeSharedArray);
BENCHMARK(readArrayElements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
