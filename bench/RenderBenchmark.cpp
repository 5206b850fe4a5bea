// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The render core's speed: camera rays per second on a mesh of a million triangles and on 100,000 curves
// (flat shading, so the rays' cost dominates), their scene build time, the cost of motion blur on the mesh
// with 2 and 3 deformation keys against none, and the demo scene of tovlin-arnold (motion blur and depth of
// field) at 640 by 480 with 9 and 36 samples per pixel; each on one thread and on all of them. The counters
// come from the renderer's own record of the render (ai_stats.h): "rays/s" and "rays/s/thread" over the time
// spent tracing and shading the tiles (without the scene build and the writing of the file), "scene_s" for
// the build.

#include "Convert.h"
#include "DemoScene.h"

#include "TovlinArnold/UniverseBlock.h"

#include <ai.h>
#include <ai_stats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{

/// The threads that a benchmark's argument asks for: 0 for all cores.
int threadsOf(const benchmark::State &state, int argument)
{
    return state.range(argument) ? int(state.range(argument)) : int(std::thread::hardware_concurrency());
}

AtArray *uintArray(const std::vector<unsigned> &values)
{
    return AiArrayConvert(uint32_t(values.size()), 1, AI_TYPE_UINT, values.data());
}

/// Options for a 640 by 480 picture with `aa` squared samples, written to a PNG in the temporary folder.
void setOptions(int aa, int threads)
{
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AiNodeSetInt(options, AtString("xres"), 640);
    AiNodeSetInt(options, AtString("yres"), 480);
    AiNodeSetInt(options, AtString("AA_samples"), aa);
    AiNodeSetInt(options, AtString("threads"), threads);
    AiNode(nullptr, AtString("box_filter"), AtString("benchmarkFilter"));
    AtNode *driver = AiNode(nullptr, AtString("driver_png"), AtString("benchmarkDriver"));
    AiNodeSetStr(driver, AtString("filename"), AtString("/tmp/tovlin-arnold-render-benchmark.png"));
    const AtString output("RGBA RGBA benchmarkFilter benchmarkDriver");
    AiNodeSetArray(options, AtString("outputs"), AiArrayConvert(1, 1, AI_TYPE_STRING, &output));
}

AtNode *flatShader()
{
    AtNode *shader = AiNode(nullptr, AtString("utility"), AtString("flat"));
    AiNodeSetStr(shader, AtString("shade_mode"), AtString("flat"));
    AiNodeSetStr(shader, AtString("color_mode"), AtString("n"));
    return shader;
}

/// A camera with its shutter open over [0, 1], the shapes' default motion range.
void placeCamera(float z)
{
    AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("benchmarkCamera"));
    AtMatrix m = AiM4Identity();
    m[3][2] = z;
    AiNodeSetArray(camera, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &m));
    AiNodeSetFlt(camera, AtString("fov"), 60.0f);
    AiNodeSetFlt(camera, AtString("shutter_end"), 1.0f);
}

/// A wavy grid of 707 by 707 quads (999,698 triangles) filling the view, its waves moving along x over
/// `keys` keys.
void buildMesh(int keys)
{
    const int n = 707;
    std::vector<AtVector> points;
    for (int k = 0; k < keys; ++k)
    {
        for (int j = 0; j <= n; ++j)
        {
            for (int i = 0; i <= n; ++i)
            {
                const float x = 4.0f * i / n - 2.0f, y = 3.0f * j / n - 1.5f;
                points.emplace_back(x, y, 0.1f * std::sin(20.0f * x + 0.5f * k) * std::cos(17.0f * y));
            }
        }
    }
    std::vector<unsigned> vidxs;
    for (int j = 0; j < n; ++j)
    {
        for (int i = 0; i < n; ++i)
        {
            const unsigned c = unsigned(j * (n + 1) + i);
            vidxs.insert(vidxs.end(), {c, c + 1, c + n + 2, c + n + 1});
        }
    }
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("mesh"));
    AiNodeSetArray(
        mesh, AtString("vlist"),
        AiArrayConvert(uint32_t(points.size() / keys), uint8_t(keys), AI_TYPE_VECTOR, points.data()));
    AiNodeSetArray(mesh, AtString("nsides"), uintArray(std::vector<unsigned>(size_t(n) * n, 4)));
    AiNodeSetArray(mesh, AtString("vidxs"), uintArray(vidxs));
    AtNode *shader = flatShader();
    AiNodeSetArray(mesh, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
    placeCamera(2.7f);
}

/// 100,000 bezier ribbons standing on a square like grass, dense enough to fill the view.
void buildCurves()
{
    const int n = 100000;
    std::vector<AtVector> points;
    std::vector<float> radius;
    uint32_t seed = 1;
    const auto random = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    for (int c = 0; c < n; ++c)
    {
        const float x = 4.0f * random() - 2.0f, z = -2.0f * random(), bend = 0.3f * random();
        for (int k = 0; k < 4; ++k)
        {
            points.emplace_back(x + bend * k * k / 9.0f, -1.5f + k, z);
        }
        radius.insert(radius.end(), {0.004f, 0.002f});
    }
    AtNode *curves = AiNode(nullptr, AtString("curves"), AtString("curves"));
    AiNodeSetArray(curves, AtString("num_points"), uintArray(std::vector<unsigned>(n, 4)));
    AiNodeSetArray(curves, AtString("points"),
                   AiArrayConvert(uint32_t(points.size()), 1, AI_TYPE_VECTOR, points.data()));
    AiNodeSetArray(curves, AtString("radius"),
                   AiArrayConvert(uint32_t(radius.size()), 1, AI_TYPE_FLOAT, radius.data()));
    AtNode *shader = flatShader();
    AiNodeSetArray(curves, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
    placeCamera(2.7f);
}

void buildDemo()
{
    TovlinArnoldTool::convertScene(TovlinArnoldTool::demoScene());
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AiNodeSetPtr(options, AtString("camera"), AiNodeLookUpByName(nullptr, AtString("/demo/camera")));
}

/// Renders the scene of `build` with `aa` squared samples on `threads` threads.
void renderScene(benchmark::State &state, const std::function<void()> &build, int aa, int threads)
{
    const TovlinArnold::UniverseBlock universe(true);
    AiMsgSetConsoleFlags(AI_LOG_ERRORS);
    build();
    setOptions(aa, threads);
    double rays = 0, tracing = 0, scene = 0;
    for (auto _ : state)
    {
        if (AiRender() != AI_SUCCESS)
        {
            state.SkipWithError("the render failed");
            break;
        }
        const AtStats stats = AiStatsGet();
        rays += double(stats.lastRenderRays);
        tracing += stats.lastRenderTraceSeconds;
        scene += stats.lastRenderSceneSeconds;
    }
    state.counters["threads"] = threads;
    state.counters["rays/s"] = rays / tracing;
    state.counters["rays/s/thread"] = rays / tracing / threads;
    state.counters["scene_s"] = scene / double(state.iterations());
}

void triangles(benchmark::State &state)
{
    renderScene(
        state, [] { buildMesh(1); }, 3, threadsOf(state, 0));
}

/// The mesh of `triangles` with range(0) deformation keys (1: none), on range(1) threads.
void deformingTriangles(benchmark::State &state)
{
    renderScene(
        state, [&] { buildMesh(int(state.range(0))); }, 3, threadsOf(state, 1));
}

void curves(benchmark::State &state)
{
    renderScene(state, buildCurves, 3, threadsOf(state, 0));
}

/// The demo with range(0) squared samples per pixel, on range(1) threads.
void demo(benchmark::State &state)
{
    renderScene(state, buildDemo, int(state.range(0)), threadsOf(state, 1));
}

} // namespace

BENCHMARK(triangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(curves)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(deformingTriangles)->ArgsProduct({{1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(demo)->ArgsProduct({{3, 6}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
