// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The command on a big OBJ (a wavy grid of 620 by 620 quads with uvs and normals, about 60 MB), import
// isolation included, writing the scene text ("handBack") or a small first picture ("firstPicture"),
// against Assimp's own import of the file with the same post-processing, each a whole process, run in turn.
// The benchmark's time is the command's; the counters give both processes' seconds and peak resident memory
// (the command's is the larger of its own and its import process's, as the system counts the processes it
// waited for), and their ratios "time_ratio" (at most 1.3 is aimed at) and "peak_ratio" (at most 1.2).

#include "HostScene.h"

#include <assimp/Importer.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

const int g_gridSize = 620;

struct ProcessRun
{
    double seconds = 0.0;
    double peakMegabytes = 0.0;
};

/// Runs `child` in a process of its own, its output to /dev/null; its time and peak memory (of it and the
/// children it waited for), or nothing when it failed.
bool runProcess(const std::function<void()> &child, ProcessRun &run)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        child();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    const bool ended = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeGridObj(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "w");
    const int n = g_gridSize;
    for (int y = 0; y <= n; ++y)
    {
        for (int x = 0; x <= n; ++x)
        {
            std::fprintf(file, "v %.6f %.6f %.6f\n", double(x) / n, double(y) / n,
                         0.1 * std::sin(x * 0.1) * std::cos(y * 0.1));
        }
    }
    for (int i = 0; i < (n + 1) * (n + 1); ++i)
    {
        std::fprintf(file, "vt %.6f %.6f\n", double(i % (n + 1)) / n, double(i / (n + 1)) / n);
    }
    for (int i = 0; i < (n + 1) * (n + 1); ++i)
    {
        std::fprintf(file, "vn 0.000000 0.000000 1.000000\n");
    }
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
            std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c, d, d, d);
        }
    }
    std::fclose(file);
}

/// Times the command run with the model and `arguments` against Assimp's import of the model.
void compareWithAssimp(benchmark::State &state, const std::vector<std::string> &arguments)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tovlin-arnold-hand-back-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string model = (folder / "grid.obj").string();
    writeGridObj(model);
    const auto assimp = [&]
    {
        Assimp::Importer importer;
        _exit(importer.ReadFile(model, TovlinArnoldTool::assimpPostProcessSteps) ? 0 : 1);
    };
    std::vector<std::string> words{TOVLIN_ARNOLD_COMMAND, model};
    for (const std::string &argument : arguments)
    {
        words.push_back(argument.rfind("FOLDER", 0) == 0 ? folder.string() + argument.substr(6) : argument);
    }
    std::vector<char *> argv;
    for (std::string &word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const auto command = [&]
    {
        execv(argv[0], argv.data());
        _exit(127);
    };
    ProcessRun total[2];
    for (auto _ : state)
    {
        ProcessRun runs[2];
        if (!runProcess(assimp, runs[0]) || !runProcess(command, runs[1]))
        {
            state.SkipWithError("a process failed");
            break;
        }
        state.SetIterationTime(runs[1].seconds);
        for (int i = 0; i < 2; ++i)
        {
            total[i].seconds += runs[i].seconds;
            total[i].peakMegabytes = std::max(total[i].peakMegabytes, runs[i].peakMegabytes);
        }
    }
    std::filesystem::remove_all(folder);
    const double iterations = double(state.iterations());
    state.counters["assimp_s"] = total[0].seconds / iterations;
    state.counters["command_s"] = total[1].seconds / iterations;
    state.counters["time_ratio"] = total[1].seconds / total[0].seconds;
    state.counters["assimp_MB"] = total[0].peakMegabytes;
    state.counters["command_MB"] = total[1].peakMegabytes;
    state.counters["peak_ratio"] = total[1].peakMegabytes / total[0].peakMegabytes;
}

void handBack(benchmark::State &state)
{
    compareWithAssimp(state, {"-o", "/dev/null"});
}

/// The first picture of the model, small so that the memory of the scene and its rays dominates.
void firstPicture(benchmark::State &state)
{
    compareWithAssimp(state, {"--render", "FOLDER/grid.png", "--resolution", "64x48", "--samples", "1"});
}

BENCHMARK(handBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(firstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
