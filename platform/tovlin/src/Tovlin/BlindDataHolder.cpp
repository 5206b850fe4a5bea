// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/BlindDataHolder.h"

using namespace Tovlin;

BlindDataHolder::~BlindDataHolder() = default;
