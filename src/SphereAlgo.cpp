// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/SphereAlgo.h"

#include "Arrays.h"
#include "ConverterRegistration.h"
#include "MessageContexts.h"
#include "Motion.h"
#include "Names.h"

#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

using namespace TovlinArnold;
using TovlinScene::SpherePrimitive;

namespace
{

// Turns sphere primitives into renderer sphere nodes; this object registers the two convert
// overloads, one for a single sphere and one for motion samples. Both go through convertCommon,
// which creates the node and writes its primitive variables, and then set the radius: a plain
// float for a single sphere, an array with one key per sample otherwise. A partial sphere is still
// converted as a whole one, with a warning for each limit that is not at its full value.
const Detail::ConverterRegistration<SpherePrimitive, SphereAlgo::convert, SphereAlgo::convert> g_registration;

// The renderer's spheres are always whole. Written as != so that a NaN counts as unsupported.
void warnIfUnsupported(const SpherePrimitive *sphere)
{
    if (sphere->zMin() != -1.0f)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::sphere, "zMin not supported");
    }
    if (sphere->zMax() != 1.0f)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::sphere, "zMax not supported");
    }
    if (sphere->thetaMax() != 360.0f)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::sphere, "thetaMax not supported");
    }
}

// Returns null when the node could not be created, so callers test the result before they set the
// radius.
AtNode *convertCommon(const SpherePrimitive *sphere, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = AiNode(nullptr, Detail::Names::sphere, AtString(nodeName.c_str()), parentNode);
    if (node)
    {
        ShapeAlgo::convertPrimitiveVariables(sphere, node, nullptr);
    }
    return node;
}

// Primitive variables come from the first sample alone; the others add only their radius and their
// warnings. The list must not be empty, since front() is read at once.
AtNode *convertSamples(const std::vector<const SpherePrimitive *> &samples, const std::string &nodeName,
                       const AtNode *parentNode)
{
    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    const auto keys = static_cast<uint8_t>(samples.size());
    AtArray *radii = Detail::allocateArray("radius", 1, keys, AI_TYPE_FLOAT);
    for (uint8_t key = 0; key < keys; ++key)
    {
        warnIfUnsupported(samples[key]);
        const float radius = samples[key]->radius();
        AiArraySetKey(radii, key, &radius);
    }
    // The node takes over the array, so it is not destroyed here.
    AiNodeSetArray(node, Detail::Names::radius, radii);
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
        AiNodeSetFlt(node, Detail::Names::radius, sphere->radius());
    }
    return node;
}

AtNode *SphereAlgo::convert(const std::vector<const SpherePrimitive *> &samples, float motionStart,
                            float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    // The lambda holds its arguments by reference, so it is valid only while this call runs.
    return Detail::convertMotion(samples, motionStart, motionEnd,
                                 [&] { return convertSamples(samples, nodeName, parentNode); });
}
