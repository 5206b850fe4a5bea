// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Parallel.h"

#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// oneTBB's library and its tbb::detail::r1::global_control_active_value(int), the function behind
// tbb::global_control::active_value, and the number of its max_allowed_parallelism. The "r1" names an ABI
// that oneTBB keeps.
const char *g_tbbLibrary = "libtbb.so.12";
const char *g_tbbActiveValue = "_ZN3tbb6detail2r127global_control_active_valueEi";
const int g_tbbMaxAllowedParallelism = 0;

/// TBB's max_allowed_parallelism when TBB is loaded in the process (this library does not load it), so that
/// a host that limits TBB's threads with tbb::global_control limits the renderer's too; 0 otherwise.
size_t tbbThreadLimit()
{
    void *tbb = dlopen(g_tbbLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (!tbb)
    {
        return 0;
    }
    const auto activeValue = reinterpret_cast<size_t (*)(int)>(dlsym(tbb, g_tbbActiveValue));
    const size_t limit = activeValue ? activeValue(g_tbbMaxAllowedParallelism) : 0;
    dlclose(tbb);
    return limit;
}

/// The processors this process may run on.
size_t usableProcessors()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? size_t(CPU_COUNT(&set))
                                                        : size_t(std::thread::hardware_concurrency());
}

// The helper threads running at the moment, of every parallelFor.
std::atomic<size_t> g_helpers{0};

// Reserves up to `wanted` helper threads, so that all loops together, nested ones included, use at most
// threadCount() threads besides the calling one; gives how many it reserved.
size_t reserveHelpers(size_t wanted)
{
    const size_t limit = AiInternal::threadCount() - 1;
    size_t running = g_helpers.load();
    size_t granted = 0;
    do
    {
        granted = std::min(wanted, limit > running ? limit - running : 0);
    } while (granted && !g_helpers.compare_exchange_weak(running, running + granted));
    return granted;
}

} // namespace

namespace AiInternal
{

size_t threadCount()
{
    const size_t limit = tbbThreadLimit();
    return std::max<size_t>(1, limit ? limit : usableProcessors());
}

void parallelFor(size_t count, const std::function<void(size_t)> &body)
{
    const size_t helpers = count > 1 ? reserveHelpers(count - 1) : 0;
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&]
    {
        for (size_t i; (i = next.fetch_add(1)) < count;)
        {
            try
            {
                body(i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(failureMutex);
                failure = failure ? failure : std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t)
    {
        threads.emplace_back(
            [&]
            {
                work();
                --g_helpers;
            });
    }
    work();
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    if (failure)
    {
        std::rethrow_exception(failure);
    }
}

} // namespace AiInternal
