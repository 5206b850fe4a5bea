// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Sampling (Sampling.cpp): the stratified, seeded random numbers of camera samples and shading rays.

#include "Values.h"

#include <cstdint>
#include <utility>
#include <vector>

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

/// The strata of `count` samples per pixel (a square of `side` by `side`), shared by every pixel of a
/// render: the row and column of each stratum, and the multipliers of the affine permutations.
class SampleStrata
{
public:
    explicit SampleStrata(unsigned count);

    unsigned side() const { return m_side; }
    unsigned count() const { return m_count; }
    unsigned column(unsigned stratum) const { return m_columns[stratum]; }
    unsigned row(unsigned stratum) const { return m_rows[stratum]; }
    /// The smallest multiplier from `start` (1 to count) that is prime to the count, reduced modulo the
    /// count.
    unsigned coprime(unsigned start) const { return m_coprimes[start]; }
    /// `value` (below 2^16) modulo the count, by a multiplication: the quotient is the product's top
    /// half, exact while value times the multiplier's excess over 2^32 / count stays below 2^32 / count.
    unsigned modulo(unsigned value) const
    {
        return value - unsigned((value * m_countMultiplier) >> 32) * m_count;
    }

private:
    unsigned m_side, m_count;
    /// 2^32 / count rounded down, plus 1.
    uint64_t m_countMultiplier;
    std::vector<uint8_t> m_columns, m_rows;
    std::vector<unsigned> m_coprimes;
};

/// The pixels that a PixelSamplers draws at once.
constexpr int samplerPixels = 8;

/// The samples of one index of samplerPixels pixels, each number lane by lane: one vector store each.
struct SampleLanes
{
    float filmX[samplerPixels], filmY[samplerPixels], time[samplerPixels];
    float lensX[samplerPixels], lensY[samplerPixels];

    /// The sample of the pixel of lane `lane`.
    CameraSample operator[](int lane) const
    {
        return CameraSample{V2f(filmX[lane], filmY[lane]), time[lane], V2f(lensX[lane], lensY[lane])};
    }
};

/// The camera samples of samplerPixels pixels of a row at once, from `key`'s pixel rightwards:
/// `strata.count()` a pixel, each pixel's seeds hashed once. `key.count` and `key.index` are ignored. The
/// pixels' numbers are drawn side by side in vector lanes, each lane the arithmetic of one pixel's alone.
class PixelSamplers
{
public:
    /// The samplers of the pixels; lens positions are drawn only with `lens` (else 0).
    PixelSamplers(const SampleKey &key, const SampleStrata &strata, bool lens);
    /// Every sample of the pixels, the samples of each index in one SampleLanes, in the order of their
    /// indices, into `out`.
    void samples(SampleLanes *out) const;

    using Lanes = uint32_t __attribute__((vector_size(4 * samplerPixels)));

private:
    /// Hashes the pixels' seeds and draws their permutations.
    void seed(const SampleKey &key);

    const SampleStrata &m_strata;
    bool m_lens;
    Lanes m_seeds[5];
    /// The time's and the lens's permutations of the strata: multipliers and offsets, below the count.
    Lanes m_multipliers[2], m_offsets[2];
};

/// A uniform number in [0, 1) for dimension `dimension` of a sample.
float sampleNumber(const SampleKey &key, unsigned dimension);
/// A hash of 32 bits.
uint32_t hash(uint32_t value);

} // namespace AiRenderCore
