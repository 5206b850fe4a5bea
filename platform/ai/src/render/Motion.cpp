// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Motion keys: the keys of an array stand for times spread evenly over ["motion_start", "motion_end"].
// A shape's Embree time steps are spaced so that every key of every keyed parameter falls on a step (the
// least common multiple of their key intervals), and run from the last step at or before the shutter opens
// to the first at or after it closes: Embree interpolates linearly between steps as the keys do, and steps
// outside the motion range repeat the first or the last key, so the shape holds still there.

#include "Motion.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace AiRenderCore
{

namespace
{

/// The most key intervals that the steps of a shape may follow: beyond, the least common multiple of many
/// different key counts grows past what any shutter could take in Embree's steps.
constexpr uint64_t maxIntervals = uint64_t(1) << 20;
/// How close to a step a shutter end counts as on it, in steps.
constexpr double stepTolerance = 1e-6;

unsigned keyCount(const AtNode *node, const char *param)
{
    const AtArray *array = AiNodeGetArray(node, AtString(param));
    return array && AiArrayGetNumElements(array) > 0 ? AiArrayGetNumKeys(array) : 1;
}

} // namespace

KeyPosition keyPosition(float time, float start, float end, unsigned keys)
{
    if (keys < 2 || !(end > start) || !(time > start))
    {
        return {};
    }
    if (time >= end)
    {
        return {keys - 1, 0.0f};
    }
    const float position = (time - start) / (end - start) * float(keys - 1);
    const unsigned key = std::min(unsigned(position), keys - 2);
    return {key, std::clamp(position - float(key), 0.0f, 1.0f)};
}

TimeSteps timeSteps(const AtNode *node, const Shutter &shutter, const std::vector<const char *> &params)
{
    TimeSteps steps;
    steps.motionStart = AiNodeGetFlt(node, AtString("motion_start"));
    steps.motionEnd = AiNodeGetFlt(node, AtString("motion_end"));
    uint64_t intervals = 1;
    bool keyed = false;
    for (const char *param : params)
    {
        const unsigned keys = keyCount(node, param);
        if (keys > 1 && intervals <= maxIntervals)
        {
            keyed = true;
            intervals = std::lcm(intervals, uint64_t(keys - 1));
        }
    }
    steps.times = {shutter.start};
    if (!keyed || !shutter.open())
    {
        return steps;
    }
    const char *name = AiNodeGetName(node);
    const char *type = AiNodeEntryGetName(AiNodeGetNodeEntry(node));
    if (!(steps.motionEnd > steps.motionStart) || !finite(steps.motionEnd - steps.motionStart))
    {
        AiMsgWarning("[render] %s \"%s\": its motion range [%g, %g] is empty; rendered without motion", type,
                     name, steps.motionStart, steps.motionEnd);
        return steps;
    }
    if (intervals > maxIntervals)
    {
        AiMsgError("[render] %s \"%s\": its keys of different counts need more time steps than the %d that "
                   "Embree takes; rendered without motion",
                   type, name, RTC_MAX_TIME_STEP_COUNT);
        steps.times = {steps.motionStart};
        return steps;
    }
    const double step = (double(steps.motionEnd) - steps.motionStart) / double(intervals);
    const double first = std::floor((shutter.start - steps.motionStart) / step + stepTolerance);
    const double last = std::ceil((shutter.end - steps.motionStart) / step - stepTolerance);
    const double count = last - first + 1;
    if (count > RTC_MAX_TIME_STEP_COUNT)
    {
        AiMsgError(
            "[render] %s \"%s\": its keys need %.0f time steps over the shutter, more than the %d that "
            "Embree takes; rendered without motion",
            type, name, count, RTC_MAX_TIME_STEP_COUNT);
        steps.times = {steps.motionStart};
        return steps;
    }
    steps.times.clear();
    for (double i = first; i <= last; ++i)
    {
        steps.times.push_back(float(steps.motionStart + i * step));
    }
    const double shutterLength = double(shutter.end) - shutter.start;
    // Rays outside the range would miss the shape: rounding must not narrow it past the shutter's ends.
    steps.rangeStart =
        std::min(0.0f, float((steps.motionStart + first * step - shutter.start) / shutterLength));
    steps.rangeEnd = std::max(1.0f, float((steps.motionStart + last * step - shutter.start) / shutterLength));
    return steps;
}

void setTimeSteps(RTCGeometry geometry, const TimeSteps &steps)
{
    if (steps.count() > 1)
    {
        rtcSetGeometryTimeStepCount(geometry, unsigned(steps.count()));
        rtcSetGeometryTimeRange(geometry, steps.rangeStart, steps.rangeEnd);
    }
}

} // namespace AiRenderCore
