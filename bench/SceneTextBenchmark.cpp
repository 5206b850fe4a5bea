// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Writes and loads the renderer's scene text, in MB of text per second on one thread and on all of them,
// beside a plain memcpy of the same number of bytes (in slices, one per thread), for two scenes: a generated
// OBJ of 200 meshes of 2,500 quads each with uvs and normals (about 52 MB), converted as tovlin-arnold
// converts it, and a points node of 10 million points with radii. Then the whole command's work on that OBJ
// (import, conversion, writing the text) beside the importer alone reading it with the same post-processing
// steps.
//
// Text is written to new files in the temporary directory (and, for the points, also over the file of the
// write before) and loaded from them; each load runs in a fresh universe whose making and ending are not
// timed.

#include "BenchmarkSupport.h"
#include "Convert.h"
#include "HostScene.h"
#include "SceneFile.h"

#include "TovlinArnold/UniverseBlock.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace TovlinArnoldTool;

namespace
{

const int g_meshes = 200;
const int g_gridSize = 50; // 50 x 50 quads: 2,500 per mesh
const uint32_t g_points = 10000000;

std::string temporaryFile(const std::string &name)
{
    return (std::filesystem::temp_directory_path() /
            ("tovlin-arnold-scene-bench-" + std::to_string(getpid()) + "-" + name))
        .string();
}

/// 200 grids of 50 x 50 quads, side by side, with uvs and normals: about 52 MB.
const std::string &objFile()
{
    static const std::string path = []
    {
        const std::string file = temporaryFile("grids.obj");
        std::ofstream out(file);
        const int n = g_gridSize;
        const int vertices = (n + 1) * (n + 1);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> height(-0.05f, 0.05f);
        char line[128];
        for (int mesh = 0; mesh < g_meshes; ++mesh)
        {
            // One normal per mesh, tilted a little differently for each.
            out << "o grid" << mesh << "\nvn " << (mesh % 7) * 0.01 << " 0 1\n";
            for (int v = 0; v < vertices; ++v)
            {
                const int row = v / (n + 1);
                const int column = v % (n + 1);
                std::snprintf(line, sizeof(line), "v %.2f %.3f %.2f\nvt %.2f %.2f\n",
                              double(mesh * 2 + column * 0.02), double(height(random)), double(row * 0.02),
                              double(column) / n, double(row) / n);
                out << line;
            }
            const int base = mesh * vertices + 1;
            for (int row = 0; row < n; ++row)
            {
                for (int column = 0; column < n; ++column)
                {
                    const int corner = base + row * (n + 1) + column;
                    out << "f";
                    for (const int v : {corner, corner + 1, corner + n + 2, corner + n + 1})
                    {
                        out << ' ' << v << '/' << v << '/' << mesh + 1;
                    }
                    out << "\n";
                }
            }
        }
        return file;
    }();
    return path;
}

std::optional<TovlinArnold::UniverseBlock> g_universe;

void buildObjScene()
{
    convertScene(importFile(objFile()));
}

void buildPointsScene()
{
    AtNode *points = AiNode(nullptr, AtString("points"), AtString("/cloud"));
    std::mt19937 random(2);
    std::uniform_real_distribution<float> position(-100.0f, 100.0f);
    std::vector<AtVector> positions(g_points);
    std::vector<float> radii(g_points);
    for (uint32_t i = 0; i < g_points; ++i)
    {
        positions[i] = AtVector(position(random), position(random), position(random));
        radii[i] = 0.01f + std::abs(position(random)) * 1e-4f;
    }
    AiNodeSetArray(points, AtString("points"), AiArrayConvert(g_points, 1, AI_TYPE_VECTOR, positions.data()));
    AiNodeSetArray(points, AtString("radius"), AiArrayConvert(g_points, 1, AI_TYPE_FLOAT, radii.data()));
}

/// A scene's text file, written once: its path and size.
struct SceneText
{
    std::string path;
    size_t bytes = 0;
};

SceneText writeOnce(const char *name, void (*build)())
{
    g_universe.emplace(true);
    build();
    SceneText text{temporaryFile(name)};
    AiSceneWrite(nullptr, text.path.c_str());
    text.bytes = std::filesystem::file_size(text.path);
    return text;
}

const SceneText &objText()
{
    static const SceneText text = writeOnce("grids.ass", buildObjScene);
    return text;
}

const SceneText &pointsText()
{
    static const SceneText text = writeOnce("points.ass", buildPointsScene);
    return text;
}

tbb::global_control threadLimit(const benchmark::State &state)
{
    return tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
}

/// Writes the scene (built in the universe by `scene`) once per iteration: into a new file, the file of the
/// iteration before removed untimed; or, with `overwrite`, over that file, which adds what the file system
/// does to truncate a file (ext4, for one, frees its pages, and writes the new text out when the file is
/// closed, so that a crash does not leave it empty).
void write(benchmark::State &state, const SceneText &(*scene)(), bool overwrite)
{
    const SceneText &text = scene();
    const tbb::global_control threads = threadLimit(state);
    const std::string output = text.path + ".out";
    for (auto _ : state)
    {
        if (!overwrite)
        {
            state.PauseTiming();
            std::filesystem::remove(output);
            state.ResumeTiming();
        }
        AiSceneWrite(nullptr, output.c_str());
    }
    std::filesystem::remove(output);
    state.SetBytesProcessed(int64_t(state.iterations() * text.bytes));
}

/// Loads the scene's text into a fresh universe once per iteration.
void load(benchmark::State &state, const SceneText &(*scene)())
{
    const SceneText &text = scene();
    const tbb::global_control threads = threadLimit(state);
    for (auto _ : state)
    {
        state.PauseTiming();
        g_universe.reset();
        g_universe.emplace(true);
        state.ResumeTiming();
        loadSceneFile(text.path);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.bytes));
}

/// A memcpy of the scene's bytes into a buffer every iteration reuses, in equal slices, one per thread.
void copy(benchmark::State &state, const SceneText &(*scene)())
{
    TovlinArnoldBenchmark::CopyBuffers buffers(scene().bytes);
    const size_t threads = size_t(state.range(0));
    const size_t slice = (buffers.source.size() + threads - 1) / threads;
    const auto copySlice = [&](size_t t)
    {
        const size_t begin = std::min(t * slice, buffers.source.size());
        const size_t end = std::min(begin + slice, buffers.source.size());
        std::memcpy(buffers.destination.data() + begin, buffers.source.data() + begin, end - begin);
    };
    for (auto _ : state)
    {
        std::vector<std::thread> helpers;
        for (size_t t = 1; t < threads; ++t)
        {
            helpers.emplace_back(copySlice, t);
        }
        copySlice(0);
        for (std::thread &helper : helpers)
        {
            helper.join();
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * scene().bytes));
}

/// What tovlin-arnold does with the OBJ: import, convert and write the text, in a fresh universe.
void command(benchmark::State &state)
{
    const std::string output = temporaryFile("command.ass");
    for (auto _ : state)
    {
        g_universe.reset();
        g_universe.emplace(true);
        convertScene(importFile(objFile()));
        AiSceneWrite(nullptr, output.c_str());
    }
    std::filesystem::remove(output);
}

/// Assimp reading the OBJ with the command's post-processing steps, and nothing else.
void importerAlone(benchmark::State &state)
{
    for (auto _ : state)
    {
        Assimp::Importer importer;
        benchmark::DoNotOptimize(importer.ReadFile(objFile(), assimpPostProcessSteps));
    }
    state.counters["obj_MB"] = double(std::filesystem::file_size(objFile())) / 1e6;
}

void threadCounts(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgName("threads")->Arg(1)->Arg(int(tbb::info::default_concurrency()));
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

} // namespace

BENCHMARK_CAPTURE(copy, obj, objText)->Apply(threadCounts);
BENCHMARK_CAPTURE(write, obj, objText, false)->Apply(threadCounts);
BENCHMARK_CAPTURE(load, obj, objText)->Apply(threadCounts);
BENCHMARK_CAPTURE(copy, points, pointsText)->Apply(threadCounts);
BENCHMARK_CAPTURE(write, points, pointsText, false)->Apply(threadCounts);
BENCHMARK_CAPTURE(write, overwritingPoints, pointsText, true)->Apply(threadCounts);
BENCHMARK_CAPTURE(load, points, pointsText)->Apply(threadCounts);
BENCHMARK(command)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(importerAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_universe.reset();
    for (const char *name : {"grids.obj", "grids.ass", "points.ass"})
    {
        std::filesystem::remove(temporaryFile(name));
    }
    return 0;
}
