// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Writing the picture: a 640 by 480 render of a sphere shaded by its normals (smooth colours over black,
// anti-aliased edges) written by every driver in each of its formats. The benchmark's time is the write
// alone, as the renderer records it (ai_stats.h "lastRenderWriteSeconds"), not the render before it; the
// counter "of_20ms" is that time over the 20 ms a picture of this size is allowed.

#include "BenchmarkSupport.h"

#include <ai.h>
#include <ai_stats.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace TovlinArnoldBenchmark;

namespace
{

const double g_allowedSeconds = 0.020;

struct DriverCase
{
    const char *type;
    const char *extension;
    /// Sets the driver's parameters where its defaults are not the case's.
    void (*configure)(AtNode *driver);
};

void defaults(AtNode *) {}
void int16(AtNode *driver)
{
    AiNodeSetStr(driver, AtString("format"), AtString("int16"));
}
void floats(AtNode *driver)
{
    AiNodeSetStr(driver, AtString("format"), AtString("float"));
}
void halfPrecision(AtNode *driver)
{
    AiNodeSetBool(driver, AtString("half_precision"), true);
}

void buildScene(const DriverCase &driverCase, const std::string &filename)
{
    driverCase.configure(setPictureOptions(640, 480, 1, "gaussian_filter", driverCase.type, filename));
    placeBenchmarkCamera(3.0f);

    AtNode *shader = AiNode(nullptr, AtString("utility"), AtString("normals"));
    AiNodeSetStr(shader, AtString("color_mode"), AtString("n"));
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("benchmarkSphere"));
    AiNodeSetArray(sphere, AtString("shader"), AiArrayConvert(1, 1, AI_TYPE_NODE, &shader));
}

void writePicture(benchmark::State &state, DriverCase driverCase)
{
    const std::string filename = std::string("/tmp/tovlin-arnold-picture-benchmark.") + driverCase.extension;
    AiBegin();
    AiMsgSetConsoleFlags(AI_LOG_ERRORS);
    buildScene(driverCase, filename);
    double total = 0.0;
    for (auto _ : state)
    {
        if (AiRender(AI_RENDER_MODE_CAMERA) != AI_SUCCESS)
        {
            state.SkipWithError("the render failed");
            break;
        }
        const double seconds = AiStatsGet().lastRenderWriteSeconds;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    AiEnd();
    std::remove(filename.c_str());
    if (state.iterations())
    {
        state.counters["of_20ms"] = total / double(state.iterations()) / g_allowedSeconds;
    }
}

BENCHMARK_CAPTURE(writePicture, png, DriverCase{"driver_png", "png", defaults})->UseManualTime();
BENCHMARK_CAPTURE(writePicture, png_int16, DriverCase{"driver_png", "png", int16})->UseManualTime();
BENCHMARK_CAPTURE(writePicture, jpeg, DriverCase{"driver_jpeg", "jpg", defaults})->UseManualTime();
BENCHMARK_CAPTURE(writePicture, tiff, DriverCase{"driver_tiff", "tif", defaults})->UseManualTime();
BENCHMARK_CAPTURE(writePicture, tiff_int16, DriverCase{"driver_tiff", "tif", int16})->UseManualTime();
BENCHMARK_CAPTURE(writePicture, tiff_float, DriverCase{"driver_tiff", "tif", floats})->UseManualTime();
BENCHMARK_CAPTURE(writePicture, exr, DriverCase{"driver_exr", "exr", defaults})->UseManualTime();
BENCHMARK_CAPTURE(writePicture, exr_half, DriverCase{"driver_exr", "exr", halfPrecision})->UseManualTime();

} // namespace

BENCHMARK_MAIN();
