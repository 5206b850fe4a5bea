// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The render core's speed: camera rays per second on a mesh of a million triangles and on 100,000 curves
// (flat shading, so the rays' cost dominates), their scene build time, the cost of motion blur on the mesh
// with 2 and 3 deformation keys against none, and the demo scene of tovlin-arnold (motion blur and depth of
// field) at 640 by 480 with 9 and 36 samples per pixel; each on one thread and on all of them. The counters
// come from the renderer's own record of the render (ai_stats.h): "rays/s" and "rays/s/thread" over the time
// spent tracing and shading the tiles (without the scene build and the writing of the file), "scene_s" for
// the build. "coreAgainstEmbree" sets the core's rate on the mesh against Embree alone tracing the same
// camera rays, the most the core's approach can reach, and "embreeBuildQuality" measures Embree's build
// qualities on it.

#include "BenchmarkSupport.h"
#include "Convert.h"
#include "DemoScene.h"

#include "TovlinArnold/UniverseBlock.h"

#include <ai.h>
#include <ai_stats.h>

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace TovlinArnoldBenchmark;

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
    setPictureOptions(640, 480, aa, "box_filter", "driver_png", "/tmp/tovlin-arnold-render-benchmark.png");
    AiNodeSetInt(AiNodeLookUpByName(nullptr, AtString("options")), AtString("threads"), threads);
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
    AtNode *camera = placeBenchmarkCamera(z);
    AiNodeSetFlt(camera, AtString("fov"), 60.0f);
    AiNodeSetFlt(camera, AtString("shutter_end"), 1.0f);
}

/// A wavy grid of 707 by 707 quads (999,698 triangles) filling the view, its waves moving along x over
/// `keys` keys: the points of each key after the last's, and four corners a quad.
struct WavyGrid
{
    static constexpr int side = 707;
    std::vector<AtVector> points;
    std::vector<unsigned> vidxs;
};

WavyGrid wavyGrid(int keys)
{
    const int n = WavyGrid::side;
    WavyGrid grid;
    for (int k = 0; k < keys; ++k)
    {
        for (int j = 0; j <= n; ++j)
        {
            for (int i = 0; i <= n; ++i)
            {
                const float x = 4.0f * i / n - 2.0f, y = 3.0f * j / n - 1.5f;
                grid.points.emplace_back(x, y, 0.1f * std::sin(20.0f * x + 0.5f * k) * std::cos(17.0f * y));
            }
        }
    }
    for (int j = 0; j < n; ++j)
    {
        for (int i = 0; i < n; ++i)
        {
            const unsigned c = unsigned(j * (n + 1) + i);
            grid.vidxs.insert(grid.vidxs.end(), {c, c + 1, c + n + 2, c + n + 1});
        }
    }
    return grid;
}

/// The wavy grid as a polymesh seen from z = 2.7.
void buildMesh(int keys)
{
    const int n = WavyGrid::side;
    const WavyGrid grid = wavyGrid(keys);
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("mesh"));
    AiNodeSetArray(mesh, AtString("vlist"),
                   AiArrayConvert(uint32_t(grid.points.size() / keys), uint8_t(keys), AI_TYPE_VECTOR,
                                  grid.points.data()));
    AiNodeSetArray(mesh, AtString("nsides"), uintArray(std::vector<unsigned>(size_t(n) * n, 4)));
    AiNodeSetArray(mesh, AtString("vidxs"), uintArray(grid.vidxs));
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

/// Camera rays on the wavy grid traced with Embree alone, the most the render core's approach can reach:
/// its triangles in one scene, 16 by 16 pixel tiles on TBB, each pixel's `aa` by `aa` jittered samples
/// over the pixel in one rtcIntersect1M stream per tile, and the cosine of each hit's normal to its ray
/// averaged into a float buffer. The camera is the one of `placeCamera(2.7f)` at 640 by 480.
class EmbreeOnly
{
public:
    EmbreeOnly(RTCBuildQuality quality, int threads) : m_device(rtcNewDevice(nullptr)), m_arena(threads)
    {
        const WavyGrid grid = wavyGrid(1);
        RTCGeometry mesh = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto *points = static_cast<float *>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), grid.points.size()));
        for (size_t i = 0; i < grid.points.size(); ++i)
        {
            std::copy(&grid.points[i].x, &grid.points[i].x + 3, points + 3 * i);
        }
        const size_t quads = grid.vidxs.size() / 4;
        auto *triangles = static_cast<unsigned *>(rtcSetNewGeometryBuffer(
            mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 2 * quads));
        for (size_t q = 0; q < quads; ++q)
        {
            const unsigned *c = &grid.vidxs[4 * q];
            const unsigned fan[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
            std::copy(fan, fan + 6, triangles + 6 * q);
        }
        const auto start = std::chrono::steady_clock::now();
        m_arena.execute(
            [&]
            {
                rtcCommitGeometry(mesh);
                m_scene = rtcNewScene(m_device);
                rtcSetSceneBuildQuality(m_scene, quality);
                rtcAttachGeometry(m_scene, mesh);
                rtcReleaseGeometry(mesh);
                rtcCommitScene(m_scene);
            });
        buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    ~EmbreeOnly()
    {
        rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }

    /// Traces the picture; returns the seconds it took.
    double trace(int aa)
    {
        const auto start = std::chrono::steady_clock::now();
        m_arena.execute(
            [&]
            {
                tbb::parallel_for(tbb::blocked_range<int>(0, m_tilesX * m_tilesY, 1),
                                  [&](const tbb::blocked_range<int> &range)
                                  {
                                      for (int tile = range.begin(); tile != range.end(); ++tile)
                                      {
                                          traceTile(tile % m_tilesX * 16, tile / m_tilesX * 16, aa);
                                      }
                                  });
            });
        benchmark::DoNotOptimize(m_picture.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double buildSeconds = 0;

private:
    static constexpr int width = 640, height = 480;

    void traceTile(int x0, int y0, int aa)
    {
        thread_local std::vector<RTCRayHit> rays;
        rays.resize(size_t(16 * 16 * aa * aa));
        const float tanHalfFov = std::tan(30.0f * float(M_PI) / 180.0f);
        size_t i = 0;
        for (int y = y0; y < y0 + 16; ++y)
        {
            for (int x = x0; x < x0 + 16; ++x)
            {
                for (int s = 0; s < aa * aa; ++s, ++i)
                {
                    const uint32_t h = uint32_t((y * width + x) * aa * aa + s) * 0x9E3779B1u;
                    const float jx = float(h >> 24) / 256.0f, jy = float((h >> 16) & 0xFF) / 256.0f;
                    const float rx = x + (s % aa + jx) / aa, ry = y + (s / aa + jy) / aa;
                    const float sx = 2.0f * rx / width - 1.0f, sy = (1.0f - 2.0f * ry / height) * 0.75f;
                    RTCRayHit &ray = rays[i];
                    ray.ray.org_x = 0.0f, ray.ray.org_y = 0.0f, ray.ray.org_z = 2.7f;
                    ray.ray.dir_x = sx * tanHalfFov, ray.ray.dir_y = sy * tanHalfFov, ray.ray.dir_z = -1.0f;
                    ray.ray.tnear = 0.0f, ray.ray.tfar = 1e30f, ray.ray.time = 0.0f;
                    ray.ray.mask = ~0u, ray.ray.id = 0, ray.ray.flags = 0;
                    ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                    ray.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                }
            }
        }
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        rtcIntersect1M(m_scene, &context, rays.data(), unsigned(rays.size()), sizeof(RTCRayHit));
        i = 0;
        for (int y = y0; y < y0 + 16; ++y)
        {
            for (int x = x0; x < x0 + 16; ++x)
            {
                float sum = 0.0f;
                for (int s = 0; s < aa * aa; ++s, ++i)
                {
                    const RTCRayHit &ray = rays[i];
                    if (ray.hit.geomID != RTC_INVALID_GEOMETRY_ID)
                    {
                        const float dot = ray.hit.Ng_x * ray.ray.dir_x + ray.hit.Ng_y * ray.ray.dir_y +
                                          ray.hit.Ng_z * ray.ray.dir_z;
                        const float n2 = ray.hit.Ng_x * ray.hit.Ng_x + ray.hit.Ng_y * ray.hit.Ng_y +
                                         ray.hit.Ng_z * ray.hit.Ng_z;
                        const float d2 = ray.ray.dir_x * ray.ray.dir_x + ray.ray.dir_y * ray.ray.dir_y + 1.0f;
                        sum += std::abs(dot) / std::sqrt(n2 * d2);
                    }
                }
                m_picture[size_t(y) * width + x] = sum / float(aa * aa);
            }
        }
    }

    RTCDevice m_device;
    RTCScene m_scene = nullptr;
    tbb::task_arena m_arena;
    const int m_tilesX = width / 16, m_tilesY = height / 16;
    std::vector<float> m_picture = std::vector<float>(size_t(width) * height);
};

/// The render core against Embree alone on the wavy grid, 3 by 3 samples a pixel, on range(0) threads, in
/// one run: both rates of camera rays (over the time spent tracing) and their ratio, "core/embree".
void coreAgainstEmbree(benchmark::State &state)
{
    const int threads = threadsOf(state, 0), aa = 3;
    const TovlinArnold::UniverseBlock universe(true);
    AiMsgSetConsoleFlags(AI_LOG_ERRORS);
    buildMesh(1);
    setOptions(aa, threads);
    EmbreeOnly embree(RTC_BUILD_QUALITY_MEDIUM, threads);
    double coreRays = 0, coreSeconds = 0, embreeSeconds = 0;
    for (auto _ : state)
    {
        if (AiRender() != AI_SUCCESS)
        {
            state.SkipWithError("the render failed");
            break;
        }
        const AtStats stats = AiStatsGet();
        coreRays += double(stats.lastRenderRays);
        coreSeconds += stats.lastRenderTraceSeconds;
        embreeSeconds += embree.trace(aa);
    }
    const double embreeRays = 640.0 * 480.0 * aa * aa * double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["core_rays/s"] = coreRays / coreSeconds;
    state.counters["embree_rays/s"] = embreeRays / embreeSeconds;
    state.counters["core/embree"] = (coreRays / coreSeconds) / (embreeRays / embreeSeconds);
}

/// Embree alone on the wavy grid at build quality range(0) (0 low, 1 medium, 2 high) on range(1) threads:
/// the build's seconds and the camera rays per second at 3 by 3 and 8 by 8 samples a pixel.
void embreeBuildQuality(benchmark::State &state)
{
    const RTCBuildQuality qualities[] = {RTC_BUILD_QUALITY_LOW, RTC_BUILD_QUALITY_MEDIUM,
                                         RTC_BUILD_QUALITY_HIGH};
    const int threads = threadsOf(state, 1);
    double build = 0, seconds3 = 0, seconds8 = 0;
    for (auto _ : state)
    {
        EmbreeOnly embree(qualities[state.range(0)], threads);
        build += embree.buildSeconds;
        seconds3 += embree.trace(3);
        seconds8 += embree.trace(8);
    }
    const double n = double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["build_s"] = build / n;
    state.counters["rays/s_3x3"] = 640.0 * 480.0 * 9 * n / seconds3;
    state.counters["rays/s_8x8"] = 640.0 * 480.0 * 64 * n / seconds8;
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
BENCHMARK(coreAgainstEmbree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(embreeBuildQuality)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(demo)->ArgsProduct({{3, 6}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
