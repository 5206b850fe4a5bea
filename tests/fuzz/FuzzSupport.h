// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// What the fuzz targets share: silenced messages, a directory for their files, a renderer universe per input,
// random data of every type drawn from the fuzzer's input, and reading every parameter of the nodes made back
// through the bridge.
//
// Draws consume the input through a FuzzedDataProvider, so that one input always builds the same values; an
// input that runs out yields zeros, empty texts and the first choices.

#include "TovlinArnold/UniverseBlock.h"

#include "Tovlin/Data.h"
#include "Tovlin/Spline.h"
#include "Tovlin/VectorTypedData.h"

#include <ai.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace TovlinArnoldFuzz
{

/// Drops every Tovlin message and turns the renderer's console output off. Call once at start-up.
void silenceMessages();

/// A directory of the process's own for the target's files, "tovlinarnold-fuzz-TARGET-XXXXXX" under the
/// temporary directory ($TMPDIR, else /tmp), removed with what it holds when the process exits. Call once, at
/// start-up; aborts when the directory cannot be made.
std::filesystem::path makeScratchDirectory(const std::string &target);

/// A writable UniverseBlock whose renderer console stays silent (the block turns warnings on as it begins).
/// Its end also resets the renderer's statistics, whose lists of loaded paths would otherwise grow with every
/// input (and make each input look as if it leaked).
class FuzzUniverse
{
public:
    FuzzUniverse();
    ~FuzzUniverse();

private:
    TovlinArnold::UniverseBlock m_block;
};

/// A float: often one of the awkward ones (0, ±1, NaN, ±infinity, huge, tiny), else any bit pattern or a
/// value of a modest range.
float drawFloat(FuzzedDataProvider &provider);

/// A short text: one of the names the library and renderer know, or a few random bytes.
std::string drawName(FuzzedDataProvider &provider);

/// An element count near `expected` (usually exactly it), or small and random.
size_t drawCount(FuzzedDataProvider &provider, size_t expected);

/// Null, or data of any type of the object model: simple values, vector data of about `count` elements,
/// compound data or a spline.
Tovlin::DataPtr drawData(FuzzedDataProvider &provider, size_t count);

/// V2f or V3f vector data of about `count` elements, of the given interpretation.
Tovlin::DataPtr drawV2fData(FuzzedDataProvider &provider, size_t count,
                            Tovlin::GeometricData::Interpretation interpretation);
Tovlin::DataPtr drawV3fData(FuzzedDataProvider &provider, size_t count,
                            Tovlin::GeometricData::Interpretation interpretation);

/// Indices for `count` elements over `numValues` values: in range, with some outside, or random.
Tovlin::IntVectorDataPtr drawIndices(FuzzedDataProvider &provider, size_t count, size_t numValues);

/// A cubic basis: one of the standard ones, the linear matrix with another step, or arbitrary entries and
/// steps, 0 included.
Tovlin::CubicBasisf drawBasis(FuzzedDataProvider &provider);

/// A spline of a basis drawn as above and up to `maxPoints` points.
Tovlin::Splineff drawSpline(FuzzedDataProvider &provider, size_t maxPoints);

/// Reads back every built-in and user parameter of every node of the universe, by entry and by name, and all
/// user parameters at once, through ParameterAlgo; then writes the universe as text (to /dev/null), as the
/// renderer's scene writer shows every parameter set.
void readBackAllNodes();

/// Writes the fuzzer's input to `path` (replacing the file) as scene text to load, and gives true; false,
/// writing nothing, for a text that holds a number of 5 digits or more, which the targets skip: an array
/// header of such a count may ask for any amount of memory, which b85 fills from a few characters.
bool writeSceneInput(const uint8_t *data, size_t size, const std::string &path);

} // namespace TovlinArnoldFuzz
