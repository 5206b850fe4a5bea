// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Pieces shared by the benchmarks: the memcpy that a conversion is compared with, the renderer's own share
// of the work (making its arrays), the timing of conversions in fresh universes, the counters the programs
// report, and the options and camera of the render benchmarks' pictures.
//
// A conversion is compared with a plain memcpy of the bytes it writes, into a buffer that is already mapped
// and into a new one (page faults included, as the conversion's own arrays are new). Every benchmark here
// runs on one thread and owns whatever it allocates.

#include <ai.h>

#include <benchmark/benchmark.h>

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace TovlinArnoldBenchmark
{

/// A source and a destination of the same size, both written once so that their pages are mapped.
struct CopyBuffers
{
    explicit CopyBuffers(size_t bytes) : source(bytes, 1), destination(bytes, 0) {}

    /// Copies the source into the mapped destination.
    void copy()
    {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }

    /// Copies the source into a newly allocated buffer, which is freed again.
    void copyToNewBuffer()
    {
        const std::unique_ptr<char[]> fresh(new char[source.size()]);
        std::memcpy(fresh.get(), source.data(), source.size());
        benchmark::DoNotOptimize(fresh.get());
        benchmark::ClobberMemory();
    }

    std::vector<char> source;
    std::vector<char> destination;
};

/// Times a memcpy of `bytes` bytes into a buffer that every iteration reuses.
inline void copyIntoMappedBuffer(benchmark::State &state, size_t bytes)
{
    CopyBuffers buffers(bytes);
    for (auto _ : state)
    {
        buffers.copy();
    }
}

/// Times a memcpy of `bytes` bytes into a buffer allocated for each iteration.
inline void copyIntoNewBuffer(benchmark::State &state, size_t bytes)
{
    CopyBuffers buffers(bytes);
    for (auto _ : state)
    {
        buffers.copyToNewBuffer();
    }
}

/// Times the renderer's own share of a conversion: making arrays of these sizes with one bulk copy each, as
/// fresh arrays always are. Destroying them is not timed.
inline void copyIntoRendererArrays(benchmark::State &state, const std::vector<size_t> &arrayBytes)
{
    const std::vector<char> source(*std::max_element(arrayBytes.begin(), arrayBytes.end()), 1);
    std::vector<AtArray *> arrays;
    for (auto _ : state)
    {
        for (size_t size : arrayBytes)
        {
            arrays.push_back(AiArrayConvert(uint32_t(size), 1, AI_TYPE_BYTE, source.data()));
        }
        state.PauseTiming();
        for (AtArray *array : arrays)
        {
            AiArrayDestroy(array);
        }
        arrays.clear();
        state.ResumeTiming();
    }
}

/// Times `convert()` alone, each iteration in a universe begun before it and ended after it.
template<typename Convert>
void timeConversionsInFreshUniverses(benchmark::State &state, Convert convert)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        AiBegin();
        state.ResumeTiming();
        AtNode *node = convert();
        benchmark::DoNotOptimize(node);
        state.PauseTiming();
        AiEnd();
        state.ResumeTiming();
    }
}

inline size_t totalBytes(const std::vector<size_t> &arrayBytes)
{
    return std::accumulate(arrayBytes.begin(), arrayBytes.end(), size_t(0));
}

/// Reports `bytes` handled per iteration, as bytes_per_second.
inline void setBytesPerIteration(benchmark::State &state, size_t bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

/// Adds the counter `name`: the time per item, for `items` items per iteration.
inline void setTimePerItem(benchmark::State &state, const char *name, size_t items)
{
    state.counters[name] = benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

/// The objects that `held` holds, as the `const T *` that the converters and dataToArray take.
template<typename T, typename Held>
std::vector<const T *> pointersTo(const std::vector<boost::intrusive_ptr<Held>> &held)
{
    std::vector<const T *> pointers;
    for (const boost::intrusive_ptr<Held> &object : held)
    {
        pointers.push_back(object.get());
    }
    return pointers;
}

/// Sets the options for a `width` by `height` picture with `aa` squared samples, whose RGBA output goes
/// through a filter of type `filterType` to a driver of type `driverType` writing `filename`. Returns the
/// driver.
inline AtNode *setPictureOptions(int width, int height, int aa, const char *filterType,
                                 const char *driverType, const std::string &filename)
{
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AiNodeSetInt(options, AtString("xres"), width);
    AiNodeSetInt(options, AtString("yres"), height);
    AiNodeSetInt(options, AtString("AA_samples"), aa);
    AiNode(nullptr, AtString(filterType), AtString("benchmarkFilter"));
    AtNode *driver = AiNode(nullptr, AtString(driverType), AtString("benchmarkDriver"));
    AiNodeSetStr(driver, AtString("filename"), AtString(filename.c_str()));
    const AtString output("RGBA RGBA benchmarkFilter benchmarkDriver");
    AiNodeSetArray(options, AtString("outputs"), AiArrayConvert(1, 1, AI_TYPE_STRING, &output));
    return driver;
}

/// A perspective camera at `z` on the z axis, looking down it, which the options render through.
inline AtNode *placeBenchmarkCamera(float z)
{
    AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("benchmarkCamera"));
    AtMatrix m = AiM4Identity();
    m[3][2] = z;
    AiNodeSetArray(camera, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &m));
    AiNodeSetPtr(AiNodeLookUpByName(nullptr, AtString("options")), AtString("camera"), camera);
    return camera;
}

} // namespace TovlinArnoldBenchmark
