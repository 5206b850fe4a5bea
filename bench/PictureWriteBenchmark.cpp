// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Writing the picture: a 640 by 480 render of a sphere shaded by its normals (smooth colours over black,
// anti-aliased edges) written by every driver in each of its formats. The benchmark's time is the write
// alone, as the renderer records it (ai_stats.h "lastRenderWriteSeconds"), not the render before it; the
// counter "of_20ms" is that time over the 20 ms a picture of this size is allowed.

#include <ai.h>
#include <ai_stats.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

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
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    AiNodeSetInt(options, AtString("xres"), 640);
    AiNodeSetInt(options, AtString("yres"), 480);
    AiNodeSetInt(options, AtString("AA_samples"), 1);
    AiNode(nullptr, AtString("gaussian_filter"), AtString("benchmarkFilter"));
    AtNode *driver = AiNode(nullptr, AtString(driverCase.type), AtString("benchmarkDriver"));
    AiNodeSetStr(driver, AtString("filename"), AtString(filename.c_str()));
    driverCase.configure(driver);
    const AtString output("RGBA RGBA benchmarkFilter benchmarkDriver");
    AiNodeSetArray(options, AtString("outputs"), AiArrayConvert(1, 1, AI_TYPE_STRING, &output));

    AtNode *camera = AiNode(nullptr, AtString("persp_camera"), AtString("benchmarkCamera"));
    AtMatrix m = AiM4Identity();
    m[3][2] = 3.0f;
    AiNodeSetArray(camera, AtString("matrix"), AiArrayConvert(1, 1, AI_TYPE_MATRIX, &m));
    AiNodeSetPtr(options, AtString("camera"), camera);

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
