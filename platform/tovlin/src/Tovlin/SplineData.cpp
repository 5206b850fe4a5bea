// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/SplineData.h"

namespace Tovlin
{

template class TypedData<Splineff>;

} // namespace Tovlin
