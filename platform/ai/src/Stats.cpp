// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "StatsImpl.h"

#include <mutex>

namespace
{

std::mutex g_statsMutex;
AtStats g_stats;

} // namespace

namespace AiInternal
{

void recordStats(const std::function<void(AtStats &)> &update)
{
    std::lock_guard<std::mutex> lock(g_statsMutex);
    update(g_stats);
}

} // namespace AiInternal

AtStats AiStatsGet()
{
    std::lock_guard<std::mutex> lock(g_statsMutex);
    return g_stats;
}

void AiStatsReset()
{
    std::lock_guard<std::mutex> lock(g_statsMutex);
    g_stats = AtStats();
}
