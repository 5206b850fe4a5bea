// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/PointsAlgo.h"

#include "ConverterRegistration.h"
#include "MessageContexts.h"
#include "Motion.h"
#include "Names.h"

#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/MessageHandler.h"
#include "Tovlin/SimpleTypedData.h"

#include <boost/format.hpp>

using namespace TovlinArnold;
using TovlinScene::PointsPrimitive;
using TovlinScene::Primitive;

namespace
{

// Turns a points primitive, or several motion samples of one, into a renderer points node. Both
// public overloads reach convertCommon, which creates the node, sets its mode and adds the user
// parameters; positions and radii follow, from the one primitive or from every sample. A node that
// cannot be created ends either path with a null result before anything is written.
const AtString g_quadArnoldString("quad");

const Detail::ConverterRegistration<PointsPrimitive, PointsAlgo::convert, PointsAlgo::convert> g_registration;

// Without a "mode" the renderer draws disks, which is what "particle" and "disk" ask for.
void convertType(const PointsPrimitive *points, AtNode *node)
{
    // Only constant string data counts here; without it the node keeps its default mode.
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
        AiNodeSetStr(node, Detail::Names::mode, Detail::Names::sphere);
    }
    else if (text == "patch")
    {
        AiNodeSetStr(node, Detail::Names::mode, g_quadArnoldString);
    }
    else
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::points,
                    boost::format("Unknown type \"%s\" - reverting to disk mode.") % text);
    }
}

AtNode *convertCommon(const PointsPrimitive *points, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = AiNode(nullptr, Detail::Names::points, AtString(nodeName.c_str()), parentNode);
    if (!node)
    {
        return nullptr;
    }
    convertType(points, node);
    // Positions and radii are written as built-in parameters.
    const char *ignoredNames[] = {"P", "width", "radius", nullptr};
    // Left in the list of variables, "P" and "width" would also become user parameters, and
    // "radius" would draw a warning for clashing with the built-in one.
    ShapeAlgo::convertPrimitiveVariables(points, node, ignoredNames);
    return node;
}

AtNode *convertSamples(const std::vector<const PointsPrimitive *> &samples, const std::string &nodeName,
                       const AtNode *parentNode)
{
    // Needs at least one sample. The mode and the user parameters come from the first sample
    // alone; only positions and radii get a motion key per sample.
    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    // A vector of derived pointers does not convert to a vector of base pointers, so the pointers
    // are copied.
    const std::vector<const Primitive *> primitives(samples.begin(), samples.end());
    ShapeAlgo::convertP(primitives, node, Detail::Names::points);
    ShapeAlgo::convertRadius(primitives, node);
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
    ShapeAlgo::convertP(points, node, Detail::Names::points);
    ShapeAlgo::convertRadius(points, node);
    return node;
}

AtNode *PointsAlgo::convert(const std::vector<const PointsPrimitive *> &samples, float motionStart,
                            float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    // The lambda captures the arguments by reference, so it is valid only during this call.
    return Detail::convertMotion(samples, motionStart, motionEnd,
                                 [&] { return convertSamples(samples, nodeName, parentNode); });
}
