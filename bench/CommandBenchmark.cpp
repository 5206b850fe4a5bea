// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The tovlin-arnold command as whole processes, as its user waits for it: "--help" (its start-up, against
// the 20 ms allowed, counter "of_20ms"), and a batch of 40 small OBJ files converted in one run (the
// isolated import of each, against the 10 ms a file allowed, counters "ms/item" and "of_10ms_per_file").
// Each iteration starts the command, waits for it and reaps it; its output goes to /dev/null. "cpu_ms/item"
// is the processor time of the command and the processes it waited for (its import processes), which the
// machine's load changes less than the time.

#include "CommandProcess.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const double g_helpSeconds = 0.020;
const double g_importSecondsPerFile = 0.010;
const int g_batchFiles = 40;

/// Runs the command with `arguments`; false when it could not run or failed.
bool runCommand(const std::vector<std::string> &arguments)
{
    TovlinArnoldToolTest::CommandProcess command(arguments);
    const int status = command.wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The processor time of the processes this one waited for, in seconds.
double childProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

/// Times the whole runs of the command with `arguments`, `items` items each: "ms/item", "cpu_ms/item", and
/// `ratioName`, the time per item over `allowed` seconds.
void timeRuns(benchmark::State &state, const std::vector<std::string> &arguments, int items, double allowed,
              const char *ratioName)
{
    std::chrono::duration<double> total(0);
    const double processorStart = childProcessorSeconds();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!runCommand(arguments))
        {
            state.SkipWithError("the command failed");
            return;
        }
        total += std::chrono::steady_clock::now() - start;
    }
    const double secondsPerItem = total.count() / double(state.iterations()) / items;
    state.counters["ms/item"] = secondsPerItem * 1000.0;
    state.counters["cpu_ms/item"] =
        (childProcessorSeconds() - processorStart) / double(state.iterations()) / items * 1000.0;
    state.counters[ratioName] = secondsPerItem / allowed;
}

void help(benchmark::State &state)
{
    timeRuns(state, {"--help"}, 1, g_helpSeconds, "of_20ms");
}

/// An OBJ of a strip of 18 triangles, about 700 bytes.
std::string smallObj()
{
    std::string text;
    for (int i = 0; i < 20; ++i)
    {
        text += "v " + std::to_string(i / 2) + " " + std::to_string(i % 2) + " 0\n";
    }
    for (int i = 1; i <= 18; ++i)
    {
        text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    }
    return text;
}

void importBatch(benchmark::State &state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tovlin-arnold-command-benchmark-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> arguments;
    for (int i = 0; i < g_batchFiles; ++i)
    {
        const std::filesystem::path file = folder / ("model" + std::to_string(i) + ".obj");
        std::ofstream(file) << smallObj();
        arguments.push_back(file.string());
    }
    arguments.insert(arguments.end(), {"-o", (folder / "batch.ass").string()});
    timeRuns(state, arguments, g_batchFiles, g_importSecondsPerFile, "of_10ms_per_file");
    std::filesystem::remove_all(folder);
}

BENCHMARK(help)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(importBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
