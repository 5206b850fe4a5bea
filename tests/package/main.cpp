// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Converts one sphere through the installed library; exits 0 when the node has its radius.
#include <TovlinArnold/NodeAlgo.h>
#include <TovlinArnold/UniverseBlock.h>
#include <TovlinScene/SpherePrimitive.h>

int main()
{
    TovlinArnold::UniverseBlock block(true);
    const TovlinScene::SpherePrimitivePtr sphere = new TovlinScene::SpherePrimitive(2.0f);
    const AtNode *node = TovlinArnold::NodeAlgo::convert(sphere.get(), "ball", nullptr);
    return node && AiNodeGetFlt(node, AtString("radius")) == 2.0f ? 0 : 1;
}
