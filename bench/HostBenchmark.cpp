// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Converts host scenes as tovlin-arnold does, with one thread and with all of them, and reports the speed-up:
// the largest of the test models (a glTF engine: 115 instances of 34 meshes, and a camera) and a synthetic
// scene of 1,000 meshes of 10,000 faces each. Only the conversion is timed, not the import nor the beginning
// and end of the universe, and only after a warm-up, so that the renderer's allocations find their memory
// mapped already.

#include "Convert.h"
#include "HostScene.h"

#include "TovlinArnold/UniverseBlock.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/MeshPrimitive.h"

#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <map>
#include <memory>

using namespace TovlinArnoldTool;

namespace
{

const char *g_modelPath = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
const int g_syntheticMeshes = 1000;
const int g_gridSize = 100; // 100 x 100 quads: 10,000 faces per mesh

/// 1,000 grids of quads with normals and uvs, side by side; they share their topology and uvs, and each has
/// positions of its own.
HostScene syntheticScene()
{
    const int n = g_gridSize;
    Tovlin::IntVectorDataPtr verticesPerFace = new Tovlin::IntVectorData(std::vector<int>(n * n, 4));
    Tovlin::IntVectorDataPtr vertexIds = new Tovlin::IntVectorData;
    std::vector<Imath::V2f> uvs;
    for (int row = 0; row < n; ++row)
    {
        for (int column = 0; column < n; ++column)
        {
            const int corner = row * (n + 1) + column;
            vertexIds->writable().insert(vertexIds->writable().end(),
                                         {corner, corner + n + 1, corner + n + 2, corner + 1});
        }
    }
    for (int row = 0; row <= n; ++row)
    {
        for (int column = 0; column <= n; ++column)
        {
            uvs.emplace_back(static_cast<float>(column) / n, static_cast<float>(row) / n);
        }
    }
    Tovlin::V2fVectorDataPtr uvData = new Tovlin::V2fVectorData(uvs, Tovlin::GeometricData::UV);
    Tovlin::V3fVectorDataPtr normals = new Tovlin::V3fVectorData(
        std::vector<Imath::V3f>(uvs.size(), Imath::V3f(0, 1, 0)), Tovlin::GeometricData::Normal);

    HostScene scene;
    for (int mesh = 0; mesh < g_syntheticMeshes; ++mesh)
    {
        std::vector<Imath::V3f> points;
        for (const Imath::V2f &uv : uvs)
        {
            points.emplace_back(uv.x + static_cast<float>(mesh), 0, uv.y);
        }
        TovlinScene::MeshPrimitivePtr primitive = new TovlinScene::MeshPrimitive(
            verticesPerFace, vertexIds, "linear",
            new Tovlin::V3fVectorData(std::move(points), Tovlin::GeometricData::Point));
        primitive->variables["N"] =
            TovlinScene::PrimitiveVariable(TovlinScene::PrimitiveVariable::Vertex, normals);
        primitive->variables["uv"] =
            TovlinScene::PrimitiveVariable(TovlinScene::PrimitiveVariable::Vertex, uvData);
        scene.objects.push_back(
            SceneObject{"/grid" + std::to_string(mesh), {primitive}, {}, {Imath::M44f()}});
    }
    return scene;
}

const HostScene &modelScene()
{
    static const HostScene scene = importFile(g_modelPath);
    return scene;
}

const HostScene &largeScene()
{
    static const HostScene scene = syntheticScene();
    return scene;
}

/// Converts the scene into a new universe per iteration, with the thread count given as the argument.
void convert(benchmark::State &state, const HostScene &(*scene)())
{
    const HostScene *input = nullptr;
    try
    {
        input = &scene();
    }
    catch (const std::exception &e)
    {
        state.SkipWithError(e.what());
        return;
    }
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                      static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            const TovlinArnold::UniverseBlock universe(true);
            state.ResumeTiming();
            benchmark::DoNotOptimize(convertScene(*input, Progress(), static_cast<size_t>(state.range(0))));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["objects"] = benchmark::Counter(static_cast<double>(input->objects.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

/// The console report, followed by the speed-up of all threads over one for each benchmark.
class SpeedUpReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
        {
            // With repetitions, their median stands for the benchmark.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration || median) && !run.error_occurred)
            {
                m_times[run.run_name.function_name][run.run_name.args] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override
    {
        const std::string all = "threads:" + std::to_string(tbb::info::default_concurrency());
        for (const auto &[name, times] : m_times)
        {
            const auto one = times.find("threads:1");
            const auto many = times.find(all);
            if (one != times.end() && many != times.end())
            {
                GetOutputStream() << "Speed-up of " << name << " with " << all << ": "
                                  << one->second / many->second << "\n";
            }
        }
        ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, std::map<std::string, double>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const int cores = tbb::info::default_concurrency();
    for (const auto &[name, scene] : {std::make_pair("ConvertEngineModel", &modelScene),
                                      std::make_pair("ConvertThousandMeshesOfTenThousandFaces", &largeScene)})
    {
        benchmark::internal::Benchmark *benchmark = benchmark::RegisterBenchmark(name, convert, scene)
                                                        ->ArgName("threads")
                                                        ->Arg(1)
                                                        ->UseRealTime()
                                                        ->MinWarmUpTime(0.5)
                                                        ->Unit(benchmark::kMillisecond);
        if (cores > 1)
        {
            benchmark->Arg(cores);
        }
    }
    SpeedUpReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
