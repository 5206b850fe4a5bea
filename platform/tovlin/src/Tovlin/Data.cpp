// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/Data.h"

using namespace Tovlin;

Data::~Data() = default;

std::size_t Tovlin::size(const Data *data)
{
    return data ? data->elementCount() : 0;
}

const void *Tovlin::address(const Data *data)
{
    return data ? data->firstElement() : nullptr;
}
