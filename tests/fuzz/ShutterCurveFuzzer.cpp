// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the shutter curve: a camera whose extra parameter "shutter_curve" holds a random spline (any basis,
// steps of 0 included, any points) or other data is converted with NodeAlgo::convert. A Tovlin::Exception is
// an allowed outcome; so is no curve. A curve that is written must hold points clamped to [0, 1], and for any
// basis but the linear one the 25 positions from 0 to 1.

#include "FuzzSupport.h"

#include "TovlinArnold/NodeAlgo.h"

#include "Tovlin/Exception.h"
#include "Tovlin/SplineData.h"
#include "TovlinScene/Camera.h"

#include <cmath>
#include <cstdlib>

using namespace TovlinArnoldFuzz;

namespace
{

bool insideUnitOrNaN(float v)
{
    return std::isnan(v) || (v >= 0.0f && v <= 1.0f);
}

void checkCurve(const AtNode *node, bool sampled)
{
    const AtArray *curve = AiNodeGetArray(node, AtString("shutter_curve"));
    const uint32_t n = AiArrayGetNumElements(curve);
    if (AiArrayGetNumKeys(curve) != 1 || (sampled && n != 0 && n != 25))
    {
        std::abort();
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const AtVector2 point = AiArrayGetVec2(curve, i);
        if (!insideUnitOrNaN(point.x) || !insideUnitOrNaN(point.y) ||
            (sampled && point.x != static_cast<float>(i) / 24.0f))
        {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    TovlinScene::CameraPtr camera = new TovlinScene::Camera;
    camera->setProjection(provider.ConsumeBool() ? "perspective" : "orthographic");

    Tovlin::DataPtr value;
    bool sampled = false;
    if (provider.ConsumeIntegralInRange(0, 15) == 0)
    {
        value = drawData(provider, 1);
    }
    else
    {
        const Tovlin::Splineff spline = drawSpline(provider, 40);
        sampled = spline.basis != Tovlin::CubicBasisf::linear();
        value = new Tovlin::SplineffData(spline);
    }
    camera->parameters()[Tovlin::InternedString("shutter_curve")] = value;

    FuzzUniverse universe;
    try
    {
        if (const AtNode *node = TovlinArnold::NodeAlgo::convert(camera.get(), "camera", nullptr))
        {
            checkCurve(node, sampled);
        }
    }
    catch (const Tovlin::Exception &)
    {
    }
    return 0;
}
