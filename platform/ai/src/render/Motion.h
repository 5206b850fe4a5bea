// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Motion (Motion.cpp): the keys of array parameters over the motion range, and the Embree time steps that
// follow them over the shutter.

#include "Values.h"

#include <embree3/rtcore.h>

#include <vector>

namespace AiRenderCore
{

/// Where a time falls among keys spread evenly over a motion range: the key before it and the weight of
/// the key after it (0 on the last key).
struct KeyPosition
{
    unsigned key = 0;
    float weight = 0.0f;
};

/// The position of `time` among `keys` keys spread evenly over [start, end]; times outside the range hold
/// the first or the last key, and so does every time when the range is empty.
KeyPosition keyPosition(float time, float start, float end, unsigned keys);

/// The shutter interval of the render camera in scene time.
struct Shutter
{
    float start = 0.0f, end = 0.0f;
    bool open() const { return end > start; }
};

/// The Embree time steps of one shape: the scene time of each step (one step for a shape without motion)
/// and Embree's time range of the steps, in which the shutter is [0, 1].
struct TimeSteps
{
    std::vector<float> times{0.0f};
    float rangeStart = 0.0f, rangeEnd = 1.0f;
    float motionStart = 0.0f, motionEnd = 1.0f;

    size_t count() const { return times.size(); }
    /// Where step `step` falls among `keys` keys.
    KeyPosition key(size_t step, unsigned keys) const
    {
        return keyPosition(times[step], motionStart, motionEnd, keys);
    }
    /// Where a ray's time, a fraction of the shutter, falls among the steps.
    KeyPosition step(float time) const { return keyPosition(time, rangeStart, rangeEnd, unsigned(count())); }
};

/// The time steps that render the keys of `params` of a shape node over the shutter: the keys' times and
/// the shutter's ends, so that Embree's linear steps follow the keys exactly and hold the first and last.
/// A single step at the first key after a warning (a motion range that is not increasing) or an error (more
/// steps than Embree takes) naming the node.
TimeSteps timeSteps(const AtNode *node, const Shutter &shutter, const std::vector<const char *> &params);

/// Sets the time steps of an Embree geometry, before its buffers are made.
void setTimeSteps(RTCGeometry geometry, const TimeSteps &steps);

/// The elements of an array parameter, `count` in each of its `keys` keys one after another.
template<typename T>
struct KeyedArray
{
    const T *data = nullptr;
    uint32_t count = 0;
    unsigned keys = 0;

    /// Element `i` interpolated at a key position.
    auto at(uint32_t i, KeyPosition position) const
    {
        const auto first = value(data[size_t(position.key) * count + i]);
        if (position.weight == 0.0f)
        {
            return first;
        }
        const auto second = value(data[size_t(position.key + 1) * count + i]);
        return first + (second - first) * position.weight;
    }
};

/// An array parameter of `type` with its keys; empty when absent, empty or of another type.
template<typename T>
KeyedArray<T> keyedArray(const AtNode *node, const char *param, uint8_t type)
{
    const AtArray *array = AiNodeGetArray(node, AtString(param));
    if (!array || AiArrayGetNumElements(array) == 0)
    {
        return {};
    }
    const uint8_t arrayType = AiArrayGetType(array);
    const bool integers = (type == AI_TYPE_UINT || type == AI_TYPE_INT) &&
                          (arrayType == AI_TYPE_UINT || arrayType == AI_TYPE_INT);
    if (arrayType != type && !integers)
    {
        return {};
    }
    return {static_cast<const T *>(AiArrayMapConst(array)), AiArrayGetNumElements(array),
            AiArrayGetNumKeys(array)};
}

/// The elements of key 0 of an array parameter of `type`, or null and 0 when absent or of another type.
template<typename T>
const T *arrayData(const AtNode *node, const char *param, uint8_t type, uint32_t &count)
{
    const KeyedArray<T> array = keyedArray<T>(node, param, type);
    count = array.count;
    return array.data;
}

} // namespace AiRenderCore
