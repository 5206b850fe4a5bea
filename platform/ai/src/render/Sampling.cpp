// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Camera samples: n by n strata per pixel, jittered, with the time and lens strata permuted apart from
// the film's by an affine permutation (i * a + b mod n², a prime to n²) chosen per pixel. Every number is a
// hash of the pixel, the sample, the seed and the dimension, so a sample is the same whatever thread draws
// it.

#include "Sampling.h"

#include <cmath>

namespace AiRenderCore
{

namespace
{

enum Dimension : unsigned
{
    FilmX,
    FilmY,
    Time,
    LensX,
    LensY,
    TimePermutation,
    LensPermutation,
    Others
};

float unitFloat(uint32_t bits)
{
    return float(bits >> 8) * (1.0f / 16777216.0f);
}

// The sampler's loops are also built for the x86-64 processors whose lane multiplies they gain from, and
// the processor's own is chosen at load time; other processors build them once.
#if defined(__x86_64__)
#define BUILT_FOR_LANE_PROCESSORS __attribute__((target_clones("avx2", "sse4.1", "default")))
#else
#define BUILT_FOR_LANE_PROCESSORS
#endif

using Lanes = PixelSamplers::Lanes;
using IntLanes = int32_t __attribute__((vector_size(4 * samplerPixels)));
using FloatLanes = float __attribute__((vector_size(4 * samplerPixels)));

/// Hashes 32 bits in place, of one number or of each lane. (Lanes go by reference: a 32-byte vector passed
/// by value would change the ABI between the builds for different processors.)
template<typename T>
void mix(T &x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
}

/// Sets `h` to the hash of a sample's pixel (column `x`, of one pixel or of each lane, and row `y`) and
/// seed, which every dimension's hash starts from.
template<typename T>
void pixelSeed(const T &x, int y, unsigned seed, T &h)
{
    h = x * 0x9E3779B1u ^ hash(uint32_t(y) + 0x7F4A7C15u);
    mix(h);
    h ^= seed * 0x85EBCA77u;
    mix(h);
}

/// Sets `h` to the hash of dimension `dimension` of pixel hashes `pixel`.
template<typename T>
void dimensionHash(const T &pixel, unsigned dimension, T &h)
{
    h = pixel ^ (dimension + 1) * 0xC2B2AE3Du;
    mix(h);
}

/// Sets `number` to the lanes' numbers of a dimension: strata `strata` of `total`, jittered by the top 24
/// bits of the hash of `seeds` salted by the sample into [0, 1) of a stratum; each below 1.
void jittered(const FloatLanes &strata, float total, const Lanes &seeds, uint32_t salt, FloatLanes &number)
{
    Lanes bits = seeds ^ salt;
    mix(bits);
    const FloatLanes jitter = __builtin_convertvector(IntLanes(bits >> 8), FloatLanes) * (1.0f / 16777216.0f);
    number = (strata + jitter) / total;
    const FloatLanes largest = FloatLanes{} + 0.99999994f;
    number = largest < number ? largest : number;
}

unsigned greatestCommonDivisor(unsigned a, unsigned b)
{
    while (b)
    {
        a %= b;
        std::swap(a, b);
    }
    return a;
}

} // namespace

uint32_t hash(uint32_t x)
{
    mix(x);
    return x;
}

float sampleNumber(const SampleKey &key, unsigned dimension)
{
    uint32_t pixel, h;
    pixelSeed(uint32_t(key.x), key.y, key.seed, pixel);
    dimensionHash(pixel, Others + dimension, h);
    return unitFloat(hash(h ^ key.index * 0x27D4EB2Fu));
}

SampleStrata::SampleStrata(unsigned count)
    : m_side(std::max(1u, unsigned(std::lround(std::sqrt(float(count)))))), m_count(m_side * m_side),
      m_countMultiplier((uint64_t(1) << 32) / m_count + 1)
{
    for (unsigned stratum = 0; stratum < m_count; ++stratum)
    {
        m_columns.push_back(uint8_t(stratum % m_side));
        m_rows.push_back(uint8_t(stratum / m_side));
    }
    m_coprimes.resize(m_count + 1);
    for (unsigned start = 1; start <= m_count; ++start)
    {
        unsigned a = start;
        while (greatestCommonDivisor(a, m_count) != 1)
        {
            ++a;
        }
        m_coprimes[start] = a % m_count;
    }
}

// Built for the same processors as samples(), below.
BUILT_FOR_LANE_PROCESSORS void PixelSamplers::seed(const SampleKey &key)
{
    Lanes x;
    for (int lane = 0; lane < samplerPixels; ++lane)
    {
        x[lane] = uint32_t(key.x + lane);
    }
    Lanes pixel;
    pixelSeed(x, key.y, key.seed, pixel);
    for (unsigned dimension = FilmX; dimension <= (m_lens ? LensY : Time); ++dimension)
    {
        dimensionHash(pixel, dimension, m_seeds[dimension]);
    }
    for (unsigned p = 0; p < 2; ++p)
    {
        Lanes h{};
        if (p == 0 || m_lens)
        {
            dimensionHash(pixel, TimePermutation + p, h);
        }
        for (int lane = 0; lane < samplerPixels; ++lane)
        {
            m_multipliers[p][lane] = m_strata.coprime(1 + m_strata.modulo(h[lane] >> 16));
            m_offsets[p][lane] = m_strata.modulo(h[lane] & 0xFFFF);
        }
    }
}

// After seed(), since clang takes a function built for several processors only defined before its first use.
PixelSamplers::PixelSamplers(const SampleKey &key, const SampleStrata &strata, bool lens)
    : m_strata(strata), m_lens(lens)
{
    seed(key);
}

// Also built for AVX2 and SSE4.1, the one the processor has chosen at load time: SSE4.1's 32-bit lane
// multiply makes each multiply of the hashes one instruction where the x86-64 baseline takes several, and
// AVX2 takes all eight pixels' lanes at once. The same numbers whichever runs.
BUILT_FOR_LANE_PROCESSORS void PixelSamplers::samples(SampleLanes *out) const
{
    const unsigned count = m_strata.count();
    const float side = float(m_strata.side()), total = float(count);
    // The permuted strata step by their multipliers, without a division per sample.
    Lanes time = m_offsets[0], lens = m_offsets[1];
    for (unsigned index = 0; index < count; ++index)
    {
        const uint32_t salt = index * 0x27D4EB2Fu;
        const FloatLanes column = FloatLanes{} + float(m_strata.column(index)),
                         row = FloatLanes{} + float(m_strata.row(index));
        FloatLanes filmX, filmY, times, lensX{}, lensY{};
        jittered(column, side, m_seeds[FilmX], salt, filmX);
        jittered(row, side, m_seeds[FilmY], salt, filmY);
        jittered(__builtin_convertvector(IntLanes(time), FloatLanes), total, m_seeds[Time], salt, times);
        if (m_lens)
        {
            FloatLanes lensColumns, lensRows;
            for (int lane = 0; lane < samplerPixels; ++lane)
            {
                lensColumns[lane] = float(m_strata.column(lens[lane]));
                lensRows[lane] = float(m_strata.row(lens[lane]));
            }
            jittered(lensColumns, side, m_seeds[LensX], salt, lensX);
            jittered(lensRows, side, m_seeds[LensY], salt, lensY);
        }
        SampleLanes &lanes = out[index];
        __builtin_memcpy(lanes.filmX, &filmX, sizeof filmX);
        __builtin_memcpy(lanes.filmY, &filmY, sizeof filmY);
        __builtin_memcpy(lanes.time, &times, sizeof times);
        __builtin_memcpy(lanes.lensX, &lensX, sizeof lensX);
        __builtin_memcpy(lanes.lensY, &lensY, sizeof lensY);
        time += m_multipliers[0];
        time -= Lanes(time >= count) & count;
        lens += m_multipliers[1];
        lens -= Lanes(lens >= count) & count;
    }
}

} // namespace AiRenderCore
