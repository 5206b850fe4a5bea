// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/SphereAlgo.h"

#include "ConverterRegistration.h"
#include "RendererLimits.h"
#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

using namespace TovlinArnold;
using TovlinScene::SpherePrimitive;

namespace
{

const AtString g_sphereArnoldString("sphere");
const AtString g_radiusArnoldString("radius");
const AtString g_motionStartArnoldString("motion_start");
const AtString g_motionEndArnoldString("motion_end");

const char *const g_warningContext = "TovlinArnold::SphereAlgo::convert";

const Detail::ConverterRegistration<SpherePrimitive, SphereAlgo::convert, SphereAlgo::convert> g_registration;

// The renderer's spheres are always whole. Written as != so that a NaN counts as unsupported.
void warnIfUnsupported(const SpherePrimitive *sphere)
{
    if (sphere->zMin() != -1.0f)
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_warningContext, "zMin not supported");
    }
    if (sphere->zMax() != 1.0f)
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_warningContext, "zMax not supported");
    }
    if (sphere->thetaMax() != 360.0f)
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_warningContext, "thetaMax not supported");
    }
}

AtNode *convertCommon(const SpherePrimitive *sphere, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = AiNode(nullptr, g_sphereArnoldString, AtString(nodeName.c_str()), parentNode);
    if (node)
    {
        ShapeAlgo::convertPrimitiveVariables(sphere, node, nullptr);
    }
    return node;
}

} // namespace

AtNode *SphereAlgo::convert(const SpherePrimitive *sphere, const std::string &nodeName,
                            const AtNode *parentNode)
{
    warnIfUnsupported(sphere);
    AtNode *node = convertCommon(sphere, nodeName, parentNode);
    if (node)
    {
        AiNodeSetFlt(node, g_radiusArnoldString, sphere->radius());
    }
    return node;
}

AtNode *SphereAlgo::convert(const std::vector<const SpherePrimitive *> &samples, float motionStart,
                            float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    if (samples.empty())
    {
        return nullptr;
    }
    Detail::ensureMotionKeyCount(samples.size());

    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }

    const auto keys = static_cast<uint8_t>(samples.size());
    AtArray *radii = AiArrayAllocate(1, keys, AI_TYPE_FLOAT);
    for (uint8_t key = 0; key < keys; ++key)
    {
        warnIfUnsupported(samples[key]);
        const float radius = samples[key]->radius();
        AiArraySetKey(radii, key, &radius);
    }
    AiNodeSetArray(node, g_radiusArnoldString, radii);

    AiNodeSetFlt(node, g_motionStartArnoldString, motionStart);
    AiNodeSetFlt(node, g_motionEndArnoldString, motionEnd);
    return node;
}
