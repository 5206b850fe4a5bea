// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/Renderable.h"

using namespace TovlinScene;

Renderable::~Renderable() = default;
