// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// A scene of 10,000 copies of 10 distinct meshes of 100,352 triangles each, converted through one
// InstancingConverter, beside what it aims to cost: converting the 10 meshes alone and making 10,000 small
// nodes (ginstances made directly). Every node gets a matrix, as a host gives it.
//
// Each mesh is a 224 x 224 grid of quads split into triangles, with "P", normals and a uv set, and its
// own height, so the 10 are distinct. The copies are copy() of them, as a host's repeated objects are:
// they share the meshes' storage, whose hashes are kept with it. "HashMeshMadeApart" hashes a mesh whose
// storage has not been hashed before, the cost for equal objects that share nothing; "HashOfACopy" hashes
// one of the copies.
//
// The aims are measured with both sides in one run: "ConversionAim" converts the instanced copies and the
// reference (the 10 meshes alone plus 10,000 ginstances made as the converter makes its instances) in turns,
// each in a universe of its own, and reports both times, their "ratio" and each side's universe heap (the
// heap the conversion leaves in use: nodes and arrays; with shared arrays the positions and indices stay the
// objects'). "RenderAim" renders a small picture of the instanced scene and of the 10 meshes alone, on all
// cores, in turns, and reports the render's own scene build time of each, their ratio, and the memory each
// render takes (its geometry and acceleration structures: the rise of the resident memory). The conversions
// run on one thread. "CopiesWithoutInstancing" converts every copy with NodeAlgo, for comparison.

#include "BenchmarkSupport.h"

#include "TovlinArnold/InstancingConverter.h"
#include "TovlinArnold/NodeAlgo.h"

#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/MeshPrimitive.h"

#include <ai.h>
#include <ai_stats.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace TovlinArnoldBenchmark;
using TovlinScene::MeshPrimitive;
using TovlinScene::MeshPrimitivePtr;
using TovlinScene::PrimitiveVariable;

namespace
{

constexpr int g_quadsPerSide = 224;
constexpr int g_verticesPerSide = g_quadsPerSide + 1;
constexpr size_t g_distinct = 10;
constexpr size_t g_copies = 10000;

const AtString g_matrix("matrix");
const AtString g_ginstance("ginstance");
const AtString g_node("node");
const AtString g_inheritXform("inherit_xform");

using Clock = std::chrono::steady_clock;

/// A grid of triangles at `height`, with normals and uvs.
MeshPrimitivePtr makeMesh(float height)
{
    std::vector<int> vertexIds;
    for (int row = 0; row < g_quadsPerSide; ++row)
    {
        for (int column = 0; column < g_quadsPerSide; ++column)
        {
            const int v = row * g_verticesPerSide + column;
            vertexIds.insert(vertexIds.end(), {v, v + 1, v + g_verticesPerSide + 1});
            vertexIds.insert(vertexIds.end(), {v, v + g_verticesPerSide + 1, v + g_verticesPerSide});
        }
    }
    std::vector<Imath::V3f> p;
    std::vector<Imath::V2f> uv;
    for (int row = 0; row < g_verticesPerSide; ++row)
    {
        for (int column = 0; column < g_verticesPerSide; ++column)
        {
            p.emplace_back(float(column), height, float(row));
            uv.emplace_back(float(column) / g_quadsPerSide, float(row) / g_quadsPerSide);
        }
    }
    const MeshPrimitivePtr mesh =
        new MeshPrimitive(new Tovlin::IntVectorData(std::vector<int>(vertexIds.size() / 3, 3)),
                          new Tovlin::IntVectorData(vertexIds), "linear",
                          new Tovlin::V3fVectorData(p, Tovlin::GeometricData::Point));
    mesh->variables["N"] =
        PrimitiveVariable(PrimitiveVariable::Vertex,
                          new Tovlin::V3fVectorData(std::vector<Imath::V3f>(p.size(), Imath::V3f(0, 1, 0)),
                                                    Tovlin::GeometricData::Normal));
    mesh->variables["uv"] = PrimitiveVariable(PrimitiveVariable::Vertex,
                                              new Tovlin::V2fVectorData(uv, Tovlin::GeometricData::UV));
    return mesh;
}

const std::vector<MeshPrimitivePtr> &distinctMeshes()
{
    static const std::vector<MeshPrimitivePtr> meshes = []
    {
        std::vector<MeshPrimitivePtr> made;
        for (size_t i = 0; i < g_distinct; ++i)
        {
            made.push_back(makeMesh(float(i)));
        }
        return made;
    }();
    return meshes;
}

/// The copies, copy i of distinct mesh i % 10.
const std::vector<MeshPrimitivePtr> &copies()
{
    static const std::vector<MeshPrimitivePtr> made = []
    {
        std::vector<MeshPrimitivePtr> result;
        for (size_t i = 0; i < g_copies; ++i)
        {
            result.push_back(distinctMeshes()[i % g_distinct]->copy());
        }
        return result;
    }();
    return made;
}

/// A translation along x, as the host's placement of copy i.
void place(AtNode *node, size_t i)
{
    AtMatrix matrix = AiM4Identity();
    matrix[3][0] = float(i);
    AiNodeSetArray(node, g_matrix, AiArrayConvert(1, 1, AI_TYPE_MATRIX, &matrix));
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/// What one build of a scene cost: its time and the heap it left in use.
struct Cost
{
    double seconds = 0;
    size_t bytes = 0;
};

/// Runs `build` in a fresh universe and measures it; the universe is ended after.
Cost measureInFreshUniverse(const std::function<void()> &build)
{
    AiBegin();
    const size_t before = heapInUse();
    const Clock::time_point start = Clock::now();
    build();
    Cost cost;
    cost.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.bytes = heapInUse() - before;
    AiEnd();
    return cost;
}

/// Every copy through one instancing converter: 10 shapes and 9,990 instances.
void convertInstanced()
{
    TovlinArnold::InstancingConverter converter;
    for (size_t i = 0; i < g_copies; ++i)
    {
        place(converter.convert(copies()[i].get(), "/copy" + std::to_string(i), nullptr), i);
    }
}

/// The 10 meshes alone, returning their shapes.
std::vector<AtNode *> convertDistinct()
{
    std::vector<AtNode *> shapes;
    for (size_t i = 0; i < g_distinct; ++i)
    {
        shapes.push_back(
            TovlinArnold::NodeAlgo::convert(distinctMeshes()[i].get(), "/mesh" + std::to_string(i), nullptr));
    }
    return shapes;
}

void convertDistinctAlone()
{
    convertDistinct();
}

/// The aim's reference: the 10 meshes converted alone, then 10,000 small nodes made and placed as the
/// instancing converter makes its instances (a ginstance with "node" and "inherit_xform" set, the same
/// names and parent).
void convertDistinctAndSmallNodes()
{
    const std::vector<AtNode *> shapes = convertDistinct();
    for (size_t i = 0; i < g_copies; ++i)
    {
        const std::string name = "/copy" + std::to_string(i);
        AtNode *node = AiNode(nullptr, g_ginstance, AtString(name.c_str()), nullptr);
        AiNodeSetPtr(node, g_node, shapes[i % g_distinct]);
        AiNodeSetBool(node, g_inheritXform, false);
        place(node, i);
    }
}

/// The conversion aim, both sides in one run: each iteration converts the reference and the instanced
/// copies, each in a universe of its own, in turns (which goes first alternates, so that a change of the
/// machine's load reaches both). Counters: each side's time per iteration, "ratio" (instanced time over
/// the reference's, of the sums over the iterations), each side's universe heap and per copy.
void BM_ConversionAim(benchmark::State &state)
{
    copies();
    Cost instanced, reference;
    bool instancedFirst = false;
    for (auto _ : state)
    {
        instancedFirst = !instancedFirst;
        const Cost first =
            measureInFreshUniverse(instancedFirst ? convertInstanced : convertDistinctAndSmallNodes);
        const Cost second =
            measureInFreshUniverse(instancedFirst ? convertDistinctAndSmallNodes : convertInstanced);
        const Cost &instancedRun = instancedFirst ? first : second;
        const Cost &referenceRun = instancedFirst ? second : first;
        instanced.seconds += instancedRun.seconds;
        reference.seconds += referenceRun.seconds;
        instanced.bytes = instancedRun.bytes;
        reference.bytes = referenceRun.bytes;
        state.SetIterationTime(instancedRun.seconds + referenceRun.seconds);
    }
    const double iterations = double(state.iterations());
    state.counters["instanced_ms"] = instanced.seconds / iterations * 1e3;
    state.counters["reference_ms"] = reference.seconds / iterations * 1e3;
    state.counters["ratio"] = instanced.seconds / reference.seconds;
    state.counters["per_copy_us"] = instanced.seconds / iterations / double(g_copies) * 1e6;
    state.counters["instanced_MB"] = double(instanced.bytes) / 1e6;
    state.counters["reference_MB"] = double(reference.bytes) / 1e6;
    state.counters["per_copy_bytes"] = double(instanced.bytes) / double(g_copies);
}
BENCHMARK(BM_ConversionAim)->Unit(benchmark::kMillisecond)->UseManualTime();

/// Times `build` in a fresh universe per iteration, and reports the heap it leaves in use, per copy too when
/// it makes the copies.
void timeScene(benchmark::State &state, bool makesCopies, const std::function<void()> &build)
{
    copies();
    Cost cost;
    for (auto _ : state)
    {
        cost = measureInFreshUniverse(build);
        state.SetIterationTime(cost.seconds);
    }
    state.counters["universe_MB"] = double(cost.bytes) / 1e6;
    if (makesCopies)
    {
        state.counters["per_copy_bytes"] = double(cost.bytes) / double(g_copies);
        setTimePerItem(state, "per_copy", g_copies);
    }
}

/// Every copy converted on its own, as without the instancing converter (its arrays share the copies'
/// storage, so the universe stays small; a render would build each copy's geometry).
void BM_CopiesWithoutInstancing(benchmark::State &state)
{
    timeScene(state, true,
              []
              {
                  for (size_t i = 0; i < g_copies; ++i)
                  {
                      place(TovlinArnold::NodeAlgo::convert(copies()[i].get(), "/copy" + std::to_string(i),
                                                            nullptr),
                            i);
                  }
              });
}
BENCHMARK(BM_CopiesWithoutInstancing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

/// The 10 meshes alone, for the memory the shapes take.
void BM_DistinctMeshesAlone(benchmark::State &state)
{
    timeScene(state, false, convertDistinctAlone);
}
BENCHMARK(BM_DistinctMeshesAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

/// Options for a small picture of the scene, seen from above, on all cores: the build of the render's scene
/// is what is measured.
void setRenderOptions()
{
    setPictureOptions(64, 48, 1, "box_filter", "driver_png", "/tmp/tovlin-arnold-instancing-benchmark.png");
    placeBenchmarkCamera(2000);
}

/// A field of /proc/self/status in kB (VmRSS, VmHWM).
size_t statusKilobytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
        {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}

/// What a render cost: the render's own scene build time ("scene" of its statistics), and when asked for, how
/// far the process's resident memory rose above where it stood before the render (the scene's geometry and
/// trees, and the picture), in MB.
struct RenderCost
{
    double sceneSeconds = -1;
    double peakMB = 0;
};

/// Renders the scene that `build` makes, in a universe of its own; a negative time when the render fails.
/// To measure the memory, the heap's free memory is handed back before the render, so that what the render
/// allocates shows in the resident memory (its pages are then new to the render, which slows it: the times
/// of the aim are taken without).
RenderCost measureRender(const std::function<void()> &build, bool measureMemory)
{
    AiBegin();
    AiMsgSetConsoleFlags(AI_LOG_ERRORS);
    build();
    setRenderOptions();
    size_t before = 0;
    if (measureMemory)
    {
        malloc_trim(0);
        before = statusKilobytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from the memory in use
    }
    RenderCost cost;
    if (AiRender() == AI_SUCCESS)
    {
        cost.sceneSeconds = AiStatsGet().lastRenderSceneSeconds;
        cost.peakMB = measureMemory ? double(statusKilobytes("VmHWM") - before) / 1e3 : 0.0;
    }
    AiEnd();
    return cost;
}

/// The render aim, both sides in one run: each iteration renders the instanced copies and the 10 meshes
/// alone, in turns as BM_ConversionAim does. The time is the two scene builds'; counters: each side's scene
/// build per iteration and "ratio", instanced over the 10 meshes alone, of the sums; and each side's render
/// memory (the rise of the resident memory during one more render of each, not timed).
void BM_RenderAim(benchmark::State &state)
{
    copies();
    double instanced = 0, alone = 0;
    bool instancedFirst = false;
    for (auto _ : state)
    {
        instancedFirst = !instancedFirst;
        const RenderCost first =
            measureRender(instancedFirst ? convertInstanced : convertDistinctAlone, false);
        const RenderCost second =
            measureRender(instancedFirst ? convertDistinctAlone : convertInstanced, false);
        if (first.sceneSeconds < 0 || second.sceneSeconds < 0)
        {
            state.SkipWithError("the render failed");
            return;
        }
        instanced += instancedFirst ? first.sceneSeconds : second.sceneSeconds;
        alone += instancedFirst ? second.sceneSeconds : first.sceneSeconds;
        state.SetIterationTime(first.sceneSeconds + second.sceneSeconds);
    }
    const double iterations = double(state.iterations());
    state.counters["instanced_scene_s"] = instanced / iterations;
    state.counters["alone_scene_s"] = alone / iterations;
    state.counters["ratio"] = instanced / alone;
    state.counters["instanced_render_MB"] = measureRender(convertInstanced, true).peakMB;
    state.counters["alone_render_MB"] = measureRender(convertDistinctAlone, true).peakMB;
}
BENCHMARK(BM_RenderAim)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

/// The hash of a mesh whose storage was never hashed: a copy of new storage each iteration.
void BM_HashMeshMadeApart(benchmark::State &state)
{
    const MeshPrimitivePtr mesh = makeMesh(0);
    size_t bytes = 0;
    for (const auto &[name, variable] : mesh->variables)
    {
        bytes += Tovlin::size(variable.data.get()) * (name == "uv" ? 8 : 12);
    }
    bytes += 4 * (mesh->verticesPerFace()->readable().size() + mesh->vertexIds()->readable().size());
    for (auto _ : state)
    {
        state.PauseTiming();
        MeshPrimitivePtr fresh = makeMesh(0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->hash());
    }
    setBytesPerIteration(state, bytes);
}
BENCHMARK(BM_HashMeshMadeApart)->Unit(benchmark::kMillisecond);

/// The hash of one of the copies, whose storage's hashes are kept: the instancing converter's own share of
/// an instance.
void BM_HashOfACopy(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(copies()[i++ % g_copies]->hash());
    }
}
BENCHMARK(BM_HashOfACopy);

} // namespace

BENCHMARK_MAIN();
