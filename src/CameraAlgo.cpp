// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/CameraAlgo.h"

#include "Arrays.h"
#include "ConverterRegistration.h"
#include "MessageContexts.h"
#include "Motion.h"
#include "Names.h"
#include "ShutterCurve.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/Exception.h"
#include "Tovlin/InternedString.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/SplineData.h"

#include <boost/format.hpp>

#include <cmath>
#include <utility>

using namespace TovlinArnold;

namespace
{

// The converters register before the module's names are made.
const Detail::ConverterRegistration<TovlinScene::Camera, CameraAlgo::convert, CameraAlgo::convert>
    g_registration;

const AtString g_perspCameraArnoldString("persp_camera");
const AtString g_orthoCameraArnoldString("ortho_camera");
const AtString g_fovArnoldString("fov");
const AtString g_nearClipArnoldString("near_clip");
const AtString g_farClipArnoldString("far_clip");
const AtString g_shutterStartArnoldString("shutter_start");
const AtString g_shutterEndArnoldString("shutter_end");
const AtString g_screenWindowMinArnoldString("screen_window_min");
const AtString g_screenWindowMaxArnoldString("screen_window_max");
const AtString g_apertureSizeArnoldString("aperture_size");
const AtString g_focusDistanceArnoldString("focus_distance");

using Camera = TovlinScene::Camera;
using CameraSamples = std::vector<const Camera *>;

// Besides gating the lens parameters in convertSamples, this decides whether screenWindow
// normalises the frustum. The match is exact, so a camera whose projection names some other node
// type is handled as not perspective.
bool isPerspective(const Camera *camera)
{
    return camera->getProjection() == "perspective";
}

// A projection other than the two known ones is used as the node type's name itself, so a scene
// can ask for any camera node the renderer has. A name the renderer does not know makes AiNode
// return null in convertCommon, which warns there.
AtString nodeType(const std::string &projection)
{
    if (projection == "perspective")
    {
        return g_perspCameraArnoldString;
    }
    if (projection == "orthographic")
    {
        return g_orthoCameraArnoldString;
    }
    return AtString(projection.c_str());
}

// Runs after the clipping planes and shutter are written, so a camera parameter called "near_clip"
// replaces the value taken from the camera. It runs before convertSamples writes the lens and
// screen window, so on a perspective camera an "fov" given here is overwritten.
void setExtraParameters(AtNode *node, const Tovlin::CompoundDataMap &parameters)
{
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    const Tovlin::InternedString mesh("mesh");
    for (const auto &[name, data] : parameters)
    {
        const AtString arnoldName(name.c_str());
        // Names the node type does not declare are skipped without a warning. "mesh" is skipped
        // even where the node type has such a parameter.
        if (name == mesh || !AiNodeEntryLookUpParameter(entry, arnoldName))
        {
            continue;
        }
        if (arnoldName == Detail::Names::shutterCurve)
        {
            Detail::setShutterCurveParameter(node, data.get());
        }
        else
        {
            ParameterAlgo::setParameter(node, arnoldName, data.get());
        }
    }
}

// Makes the node and writes what never takes motion keys; null when the renderer cannot make the node.
AtNode *convertCommon(const Camera *camera, const std::string &nodeName, const AtNode *parentNode)
{
    const std::string projection = camera->getProjection();
    const AtString type = nodeType(projection);
    AtNode *node = AiNode(nullptr, type, AtString(nodeName.c_str()), parentNode);
    if (!node)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::camera,
                    boost::format("Unable to create a node of type \"%s\" for projection \"%s\".") %
                        type.c_str() % projection);
        return nullptr;
    }

    const Imath::V2f clippingPlanes = camera->getClippingPlanes();
    AiNodeSetFlt(node, g_nearClipArnoldString, clippingPlanes.x);
    AiNodeSetFlt(node, g_farClipArnoldString, clippingPlanes.y);
    const Imath::V2f shutter = camera->getShutter();
    AiNodeSetFlt(node, g_shutterStartArnoldString, shutter.x);
    AiNodeSetFlt(node, g_shutterEndArnoldString, shutter.y);

    setExtraParameters(node, camera->parameters());
    return node;
}

// In degrees, from the frustum's width.
float fieldOfView(const Camera *camera)
{
    // The frustum is read as lying at unit distance, so half its width is the tangent of half the
    // angle. With x from -1 to 1, halfWidth is 1, halfAngle is about 0.785 and the result is 90
    // degrees. Only the width counts: a shifted frustum gives the same angle, and the shift
    // reaches the node through screenWindow.
    const Imath::Box2f frustum = camera->frustum();
    const float halfWidth = (frustum.max.x - frustum.min.x) * 0.5f;
    const float halfAngle = std::atan(halfWidth);
    const float degreesTimesPi = (halfAngle + halfAngle) * 180.0f;
    return static_cast<float>(static_cast<double>(degreesTimesPi) / 3.141592653589793);
}

float apertureSize(const Camera *camera)
{
    // An f-stop of zero or less gives a lens with no aperture, and the test also keeps the
    // division below from dividing by zero.
    if (camera->getFStop() <= 0.0f)
    {
        return 0.0f;
    }
    // The lens diameter is the focal length over the f-stop, and half of that is the radius. A
    // focal length of 50 with a world scale of 0.1 and an f-stop of 2.5 gives 50 * 0.5 * 0.1 / 2.5
    // = 1.
    return camera->getFocalLength() * 0.5f * camera->getFocalLengthWorldScale() / camera->getFStop();
}

// A free function, because setAnimatedFloat takes its getter as a plain function pointer.
float focusDistance(const Camera *camera)
{
    return camera->getFocusDistance();
}

// The frustum, normalised to a width of 2 for perspective cameras, with y scaled by the image aspect.
Imath::Box2f screenWindow(const Camera *camera)
{
    Imath::Box2f window = camera->frustum();
    if (isPerspective(camera))
    {
        // The size of a perspective frustum is already in the field of view, so only its shape and
        // offset may remain here. A frustum from (-0.5, -0.25) to (0.5, 0.25) has scale 2 and
        // becomes (-1, -0.5) to (1, 0.5); at 1920 x 960 with square pixels the aspect of 2 then
        // makes y run from -1 to 1.
        const float scale = 1.0f / ((window.max.x - window.min.x) * 0.5f);
        window.min *= scale;
        window.max *= scale;
    }
    const Imath::V2i resolution = camera->getResolution();
    const float aspect =
        camera->getPixelAspectRatio() * static_cast<float>(resolution.x) / static_cast<float>(resolution.y);
    window.min.y *= aspect;
    window.max.y *= aspect;
    return window;
}

// True when every value compares equal to the first; a NaN equals nothing.
template<typename T>
bool allEqualToFirst(const std::vector<T> &values)
{
    // Starting at 1 makes a single value agree with itself without being compared, so one sample
    // gives a plain value even when it is NaN.
    for (size_t i = 1; i < values.size(); ++i)
    {
        if (!(values[i] == values[0]))
        {
            return false;
        }
    }
    return true;
}

// An array of one element per key, key i holding values[i].
template<typename T>
AtArray *keyArray(const char *parameter, uint8_t type, const std::vector<T> &values)
{
    const auto keys = static_cast<uint8_t>(values.size());
    AtArray *array = Detail::allocateArray(parameter, 1, keys, type);
    for (uint8_t key = 0; key < keys; ++key)
    {
        // Copies one element from the vector, so T must have exactly the layout of `type`; the
        // vector can go away afterwards.
        AiArraySetKey(array, key, &values[key]);
    }
    return array;
}

// Writes a plain value when the samples agree and one key per sample otherwise.
void setAnimatedFloat(AtNode *node, AtString name, const CameraSamples &samples,
                      float (*getter)(const Camera *))
{
    // Needs at least one sample, because values.front() is read below. Samples of 50, 50 and 60
    // give three keys, not two: keys stay matched to samples even where neighbours agree.
    std::vector<float> values;
    values.reserve(samples.size());
    for (const Camera *sample : samples)
    {
        values.push_back(getter(sample));
    }
    if (allEqualToFirst(values))
    {
        AiNodeSetFlt(node, name, values.front());
        return;
    }
    AiNodeSetArray(node, name, keyArray(name.c_str(), AI_TYPE_FLOAT, values));
}

void setAnimatedScreenWindow(AtNode *node, const CameraSamples &samples)
{
    std::vector<Imath::Box2f> windows;
    windows.reserve(samples.size());
    for (const Camera *sample : samples)
    {
        windows.push_back(screenWindow(sample));
    }
    // The two corners are judged together. When only the maximum moves, the minimum gets keys as
    // well, so both parameters have the same number of keys.
    if (allEqualToFirst(windows))
    {
        const Imath::Box2f &window = windows.front();
        AiNodeSetVec2(node, g_screenWindowMinArnoldString, window.min.x, window.min.y);
        AiNodeSetVec2(node, g_screenWindowMaxArnoldString, window.max.x, window.max.y);
        return;
    }
    std::vector<AtVector2> mins;
    std::vector<AtVector2> maxs;
    for (const Imath::Box2f &window : windows)
    {
        mins.emplace_back(window.min.x, window.min.y);
        maxs.emplace_back(window.max.x, window.max.y);
    }
    AiNodeSetArray(node, g_screenWindowMinArnoldString, keyArray("screen_window_min", AI_TYPE_VECTOR2, mins));
    AiNodeSetArray(node, g_screenWindowMaxArnoldString, keyArray("screen_window_max", AI_TYPE_VECTOR2, maxs));
}

// Both forms: a single camera is a set of one sample, whose values are all plain.
AtNode *convertSamples(const CameraSamples &samples, const std::string &nodeName, const AtNode *parentNode)
{
    // The first sample alone decides the node type, clipping planes, shutter and extra parameters.
    // The later ones contribute only to the values written below.
    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    // Nodes of other types are not given these three parameters here; where such a node has one of
    // them, a value set by setExtraParameters stays.
    if (isPerspective(samples.front()))
    {
        setAnimatedFloat(node, g_fovArnoldString, samples, fieldOfView);
        setAnimatedFloat(node, g_apertureSizeArnoldString, samples, apertureSize);
        setAnimatedFloat(node, g_focusDistanceArnoldString, samples, focusDistance);
    }
    setAnimatedScreenWindow(node, samples);
    return node;
}

} // namespace

AtNode *CameraAlgo::convert(const TovlinScene::Camera *camera, const std::string &nodeName,
                            const AtNode *parentNode)
{
    return convertSamples({camera}, nodeName, parentNode);
}

AtNode *CameraAlgo::convert(const std::vector<const TovlinScene::Camera *> &samples, float motionStart,
                            float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    // The lambda captures by reference, so it is valid only during this call. The motion range
    // goes to convertMotion alone; convertSamples knows just the order of the samples.
    return Detail::convertMotion(samples, motionStart, motionEnd,
                                 [&] { return convertSamples(samples, nodeName, parentNode); });
}
