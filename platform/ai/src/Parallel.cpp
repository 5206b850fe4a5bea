// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Parallel.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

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
    return std::max<size_t>(1,
                            tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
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
