// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Sampling (Sampling.cpp): the stratified, seeded random numbers of camera samples and shading rays.

#include "Values.h"

#include <cstdint>
#include <utility>

namespace AiRenderCore
{

/// The random numbers of one camera sample: a position in the pixel, a time in [0, 1) over the shutter
/// and a position on the lens in [0, 1)², each stratified over the pixel's samples.
struct CameraSample
{
    V2f film;
    float time;
    V2f lens;
};

/// Identifies one camera sample for seeding: the same sample gets the same numbers on every thread.
struct SampleKey
{
    int x, y;
    unsigned index, count;
    unsigned seed;
};

/// The camera samples of one pixel: sample `index` of `key.count` (a square), `key.index` ignored. The
/// pixel's seeds are hashed once.
class PixelSampler
{
public:
    explicit PixelSampler(const SampleKey &key);
    CameraSample sample(unsigned index) const;

private:
    unsigned permuted(unsigned index, int which) const
    {
        return (index * m_permutations[which].first + m_permutations[which].second) % m_count;
    }

    unsigned m_side, m_count;
    uint32_t m_seeds[5];
    /// The time's and the lens's permutations of the strata: multiplier and offset.
    std::pair<unsigned, unsigned> m_permutations[2];
};

/// A uniform number in [0, 1) for dimension `dimension` of a sample.
float sampleNumber(const SampleKey &key, unsigned dimension);
/// A hash of 32 bits.
uint32_t hash(uint32_t value);

} // namespace AiRenderCore
