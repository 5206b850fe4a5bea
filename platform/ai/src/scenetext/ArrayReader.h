// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The array reader: numbers read into an array's elements, in parallel for big arrays.

#include "Cursor.h"

#include <cstddef>
#include <cstdint>

namespace AiInternal
{
namespace SceneText
{

/// Reads `count` elements of a numeric `type` into `out`; false, reading nothing, for types that are not
/// numbers. Arrays of many scalars are read in parallel: the text after the cursor is cut into blocks of
/// whole lines, whose words are counted at once until they hold enough, and then parsed at once, each into
/// its place. An error names the first word, in the order of the text, that is not a number of the type.
bool readNumericElements(Cursor &cursor, uint8_t type, void *out, size_t count);

} // namespace SceneText
} // namespace AiInternal
