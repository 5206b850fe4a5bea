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

/// The hash of a sample's pixel and seed, which every dimension's hash starts from.
uint32_t pixelSeed(const SampleKey &key)
{
    const uint32_t h = hash(uint32_t(key.x) * 0x9E3779B1u ^ hash(uint32_t(key.y) + 0x7F4A7C15u));
    return hash(h ^ key.seed * 0x85EBCA77u);
}

uint32_t dimensionHash(uint32_t pixel, unsigned dimension)
{
    return hash(pixel ^ (dimension + 1) * 0xC2B2AE3Du);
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

float jittered(unsigned stratum, unsigned strata, float jitter)
{
    return std::min((float(stratum) + jitter) / float(strata), 0.99999994f);
}

} // namespace

uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

float sampleNumber(const SampleKey &key, unsigned dimension)
{
    return unitFloat(hash(dimensionHash(pixelSeed(key), Others + dimension) ^ key.index * 0x27D4EB2Fu));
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

PixelSampler::PixelSampler(const SampleKey &key, const SampleStrata &strata, bool lens)
    : m_strata(strata), m_lens(lens)
{
    const uint32_t pixel = pixelSeed(key);
    for (unsigned dimension = FilmX; dimension <= (lens ? LensY : Time); ++dimension)
    {
        m_seeds[dimension] = dimensionHash(pixel, dimension);
    }
    for (unsigned p = 0; p < (lens ? 2u : 1u); ++p)
    {
        const uint32_t h = dimensionHash(pixel, TimePermutation + p);
        m_permutations[p] = {strata.coprime(1 + strata.modulo(h >> 16)), strata.modulo(h & 0xFFFF)};
    }
}

float PixelSampler::jitter(unsigned dimension, unsigned index) const
{
    return unitFloat(hash(m_seeds[dimension] ^ index * 0x27D4EB2Fu));
}

void PixelSampler::samples(CameraSample *out) const
{
    // The permuted strata step by their multipliers, without a division per sample.
    const unsigned count = m_strata.count();
    unsigned time = m_permutations[0].second, lensStratum = m_permutations[1].second;
    for (unsigned index = 0; index < count; ++index)
    {
        CameraSample &sample = out[index];
        sample.film = V2f(jittered(m_strata.column(index), m_strata.side(), jitter(FilmX, index)),
                          jittered(m_strata.row(index), m_strata.side(), jitter(FilmY, index)));
        sample.time = jittered(time, count, jitter(Time, index));
        sample.lens = m_lens
                          ? V2f(jittered(m_strata.column(lensStratum), m_strata.side(), jitter(LensX, index)),
                                jittered(m_strata.row(lensStratum), m_strata.side(), jitter(LensY, index)))
                          : V2f(0.0f);
        time += m_permutations[0].first;
        time -= time >= count ? count : 0;
        lensStratum += m_permutations[1].first;
        lensStratum -= lensStratum >= count ? count : 0;
    }
}

} // namespace AiRenderCore
