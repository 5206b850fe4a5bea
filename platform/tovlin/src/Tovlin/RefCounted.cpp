// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/RefCounted.h"

using namespace Tovlin;

RefCounted::~RefCounted() = default;
