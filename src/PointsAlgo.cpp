// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/PointsAlgo.h"

#include "ConverterRegistration.h"
#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/MessageHandler.h"
#include "Tovlin/SimpleTypedData.h"

#include <boost/format.hpp>

using namespace TovlinArnold;
using TovlinScene::PointsPrimitive;
using TovlinScene::Primitive;

namespace
{

const AtString g_pointsArnoldString("points");
const AtString g_modeArnoldString("mode");
const AtString g_sphereArnoldString("sphere");
const AtString g_quadArnoldString("quad");
const AtString g_motionStartArnoldString("motion_start");
const AtString g_motionEndArnoldString("motion_end");

const Detail::ConverterRegistration<PointsPrimitive, PointsAlgo::convert, PointsAlgo::convert> g_registration;

// Without a "mode" the renderer draws disks, which is what "particle" and "disk" ask for.
void convertType(const PointsPrimitive *points, AtNode *node)
{
    const Tovlin::StringData *type =
        points->variableData<Tovlin::StringData>("type", TovlinScene::PrimitiveVariable::Constant);
    if (!type)
    {
        return;
    }
    const std::string &text = type->readable();
    if (text == "particle" || text == "disk")
    {
        return;
    }
    if (text == "sphere")
    {
        AiNodeSetStr(node, g_modeArnoldString, g_sphereArnoldString);
    }
    else if (text == "patch")
    {
        AiNodeSetStr(node, g_modeArnoldString, g_quadArnoldString);
    }
    else
    {
        Tovlin::msg(Tovlin::Msg::Warning, "ToArnoldPointsConverter::doConversion",
                    boost::format("Unknown type \"%s\" - reverting to disk mode.") % text);
    }
}

AtNode *convertCommon(const PointsPrimitive *points, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = AiNode(nullptr, g_pointsArnoldString, AtString(nodeName.c_str()), parentNode);
    if (!node)
    {
        return nullptr;
    }
    convertType(points, node);
    // Positions and radii are written as built-in parameters.
    const char *ignoredNames[] = {"P", "width", "radius", nullptr};
    ShapeAlgo::convertPrimitiveVariables(points, node, ignoredNames);
    return node;
}

} // namespace

AtNode *PointsAlgo::convert(const PointsPrimitive *points, const std::string &nodeName,
                            const AtNode *parentNode)
{
    AtNode *node = convertCommon(points, nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    ShapeAlgo::convertP(points, node, g_pointsArnoldString);
    ShapeAlgo::convertRadius(points, node);
    return node;
}

AtNode *PointsAlgo::convert(const std::vector<const PointsPrimitive *> &samples, float motionStart,
                            float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    if (samples.empty())
    {
        return nullptr;
    }

    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    const std::vector<const Primitive *> primitives(samples.begin(), samples.end());
    ShapeAlgo::convertP(primitives, node, g_pointsArnoldString);
    ShapeAlgo::convertRadius(primitives, node);
    AiNodeSetFlt(node, g_motionStartArnoldString, motionStart);
    AiNodeSetFlt(node, g_motionEndArnoldString, motionEnd);
    return node;
}
