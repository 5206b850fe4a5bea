// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include "Common.h"

#include "Tovlin/Object.h"

namespace TovlinPython
{

/// Adds every data class to the Tovlin module.
void bindData(py::module_ &module);

/// After `copy = source->copy()`: gives the copy's data elements of their own wherever the source's data
/// lends its storage to a writable NumPy array, so that writing through the array never changes the copy.
/// Walks compound data, primitive variables and camera parameters.
void unshareLentStorage(const Tovlin::Object *source, Tovlin::Object *copy);

} // namespace TovlinPython
