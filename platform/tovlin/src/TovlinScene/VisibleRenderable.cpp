// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/VisibleRenderable.h"

using namespace TovlinScene;

VisibleRenderable::~VisibleRenderable() = default;
