// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/CameraAlgo.h"
#include "TovlinArnold/NodeAlgo.h"

#include "Fixtures.h"

#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/SplineData.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace TovlinArnold;
using namespace TovlinArnoldTest;

// Tests how a scene camera becomes a renderer camera node, from a single sample and from several
// motion samples. makeCamera builds a camera of round numbers, a test changes what it is about,
// the fixture's helpers pass it to CameraAlgo::convert, and small readers such as flt, vec2 and
// shutterCurve fetch what the node then holds. Shutter curve tests hand a spline over as the extra
// parameter "shutter_curve" and compare the points written with curves worked out in closed form.
// Messages and renderer errors gather in the fixture, so a test that causes some has to claim
// them. The operator below lets failed comparisons print points readably.
static std::ostream &operator<<(std::ostream &stream, const AtVector2 &v)
{
    return stream << "(" << v.x << ", " << v.y << ")";
}

namespace
{

using Points = std::vector<std::pair<float, float>>;

// The width of 1 tells the two window rules apart: a perspective window is scaled to a width of 2
// and spans -1 to 1, the others keep -0.5 to 0.5. In y the 0.25 is multiplied by the image aspect
// of 2, which gives 0.5, or 1 once scaled.
const Imath::Box2f g_halfFrustum(Imath::V2f(-0.5f, -0.25f), Imath::V2f(0.5f, 0.25f));

// A camera seeing `frustum` (focal length 1, so both projections see the same one), 200 by 100 square pixels,
// with clipping planes and a shutter interval other than the renderer's defaults.
TovlinScene::CameraPtr makeCamera(const std::string &projection, const Imath::Box2f &frustum = g_halfFrustum)
{
    TovlinScene::CameraPtr camera = new TovlinScene::Camera;
    camera->setProjection(projection);
    // With a focal length of 1 the aperture is the frustum's size at distance 1, so the default
    // frustum has a horizontal field of view of 2 atan(0.5 / 1), or 53.1301 degrees.
    camera->setAperture(frustum.size());
    camera->setApertureOffset(frustum.center());
    camera->setFocalLength(1.0f);
    camera->setResolution(Imath::V2i(200, 100));
    camera->setPixelAspectRatio(1.0f);
    camera->setClippingPlanes(Imath::V2f(0.1f, 1000.0f));
    camera->setShutter(Imath::V2f(-0.25f, 0.25f));
    // F-stop and focus distance stay at the camera's own defaults. Tests that leave them alone
    // count on these giving aperture_size 0 and focus_distance 1.
    return camera;
}

// Takes the points as given, without checking that they fill whole segments of the basis, so the
// error tests can build unusable splines with it too.
Tovlin::SplineffDataPtr makeSpline(const Tovlin::CubicBasisf &basis, const Points &points)
{
    Tovlin::Splineff spline(basis);
    for (const auto &point : points)
    {
        spline.points.insert(point);
    }
    return new Tovlin::SplineffData(spline);
}

// Keeps the matrix and changes how many points the spline moves on from one segment to the next.
// The result no longer equals the standard basis, which is what sends a linear matrix down the
// sampling path.
Tovlin::CubicBasisf withStep(const Tovlin::CubicBasisf &basis, unsigned step)
{
    return Tovlin::CubicBasisf(basis.matrix, step);
}

AtVector2 vec2(const AtNode *node, const char *name)
{
    return AiNodeGetVec2(node, AtString(name));
}

float flt(const AtNode *node, const char *name)
{
    return AiNodeGetFlt(node, AtString(name));
}

// Gives null when the node's type declares no such parameter; expectUnwritten relies on that.
const AtParamEntry *parameter(const AtNode *node, const char *name)
{
    return AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), AtString(name));
}

std::vector<AtVector2> shutterCurve(const AtNode *node)
{
    return arrayVec2s(AiNodeGetArray(node, AtString("shutter_curve")));
}

// Only for nodes whose type declares "shutter_curve", as the entry found is used directly.
std::vector<AtVector2> defaultShutterCurve(const AtNode *node)
{
    return arrayVec2s(AiParamGetDefault(parameter(node, "shutter_curve"))->ARRAY());
}

// A float parameter the converter must not have written: absent from the node type, or at its default.
void expectUnwritten(const AtNode *node, const char *name)
{
    SCOPED_TRACE(name);
    if (const AtParamEntry *entry = parameter(node, name))
    {
        EXPECT_EQ(flt(node, name), AiParamGetDefault(entry)->FLT());
        // Equality with the default is not enough: motion keys would be held as an array, so there
        // must be none of those either.
        EXPECT_EQ(AiNodeGetArray(node, AtString(name)), nullptr);
    }
}

void expectUnwrittenPerspectiveParameters(const AtNode *node)
{
    for (const char *name : {"fov", "aperture_size", "focus_distance"})
    {
        expectUnwritten(node, name);
    }
}

// A camera value that varies over the motion samples is held as an array of keys, so a null array
// means that one plain value was written.
void expectPlainValue(const AtNode *node, const char *name)
{
    EXPECT_EQ(AiNodeGetArray(node, AtString(name)), nullptr) << name;
}

// A keyed value is an array of one element with one key per sample, so keys[k] is the value from
// sample k. A per-sample element count would fail here even if the values were right.
void expectVec2Keys(const AtNode *node, const char *name, const std::vector<AtVector2> &keys)
{
    SCOPED_TRACE(name);
    const AtArray *array = AiNodeGetArray(node, AtString(name));
    // ASSERT_NE returns from this helper only, before the null array is used; the calling test
    // goes on.
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(AiArrayGetNumElements(array), 1u);
    EXPECT_EQ(AiArrayGetNumKeys(array), keys.size());
    EXPECT_EQ(arrayVec2s(array), keys);
}

// Every test checks that the renderer reported no error; a test that expects some takes them first.
class CameraAlgoTest : public NoRendererErrorTest
{
protected:
    // The node name is fixed because UnusableShutterSplinesThrow has no returned node to inspect
    // and finds it under "camera" instead.
    AtNode *convert(const TovlinScene::Camera *camera)
    {
        return CameraAlgo::convert(camera, "camera", nullptr);
    }

    // The motion range of -0.5 to 0.5 differs from makeCamera's shutter of -0.25 to 0.25, so a
    // test can tell motion_start and motion_end from the shutter times.
    AtNode *convertSamples(const std::vector<TovlinScene::CameraPtr> &cameras)
    {
        return CameraAlgo::convert(objectsOf<TovlinScene::Camera>(cameras), -0.5f, 0.5f, "camera", nullptr);
    }

    // The camera goes out of scope on return, so callers see only what the conversion left on the
    // node. A null value is allowed and reaches the converter as a parameter without data.
    AtNode *convertWithShutterCurve(const Tovlin::DataPtr &value)
    {
        TovlinScene::CameraPtr camera = makeCamera("perspective");
        camera->parameters()["shutter_curve"] = value;
        return convert(camera.get());
    }
};

// One projection text with the frustum it sees, and the node type and screen window it has to
// give. The window is in the node's terms, with y already multiplied by the image aspect.
struct ProjectionCase
{
    const char *label;
    const char *projection;
    Imath::Box2f frustum;
    const char *nodeType;
    AtVector2 windowMin;
    AtVector2 windowMax;
};

// "perspective" and "orthographic" stand for a node type; the other texts are taken as node type
// names themselves. Normalisation and the lens parameters hang on the word "perspective", not on
// the node type: naming "persp_camera" gives the same type, but a window of -0.5 to 0.5 and no
// field of view.
TEST_F(CameraAlgoTest, ProjectionChoosesNodeTypeAndWindow)
{
    // "test_camera" comes from the test plug-in, which has to be loaded before that case is
    // converted.
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    // Twice the size of g_halfFrustum, so that without normalisation the window still reaches 1: x
    // is 1 as it stands, y is 0.5 times the aspect of 2.
    const Imath::Box2f wideFrustum(Imath::V2f(-1.0f, -0.5f), Imath::V2f(1.0f, 0.5f));
    const ProjectionCase cases[] = {
        {"perspective, normalised to a width of 2", "perspective", g_halfFrustum, "persp_camera",
         AtVector2(-1.0f, -1.0f), AtVector2(1.0f, 1.0f)},
        {"orthographic, the frustum as it is", "orthographic", wideFrustum, "ortho_camera",
         AtVector2(-1.0f, -1.0f), AtVector2(1.0f, 1.0f)},
        {"a node type named by the projection", "test_camera", g_halfFrustum, "test_camera",
         AtVector2(-0.5f, -0.5f), AtVector2(0.5f, 0.5f)},
        {"the perspective node type named, without normalisation", "persp_camera", g_halfFrustum,
         "persp_camera", AtVector2(-0.5f, -0.5f), AtVector2(0.5f, 0.5f)},
    };
    for (const ProjectionCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        TovlinScene::CameraPtr camera = makeCamera(c.projection, c.frustum);
        AtNode *node = CameraAlgo::convert(camera.get(), c.label, nullptr);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), c.nodeType);
        // The label doubles as the node's name, so this also shows that a name with spaces and
        // commas comes through unchanged.
        EXPECT_STREQ(AiNodeGetName(node), c.label);
        EXPECT_EQ(flt(node, "near_clip"), 0.1f);
        EXPECT_EQ(flt(node, "far_clip"), 1000.0f);
        EXPECT_EQ(flt(node, "shutter_start"), -0.25f);
        EXPECT_EQ(flt(node, "shutter_end"), 0.25f);
        EXPECT_EQ(vec2(node, "screen_window_min"), c.windowMin);
        EXPECT_EQ(vec2(node, "screen_window_max"), c.windowMax);
        if (std::string(c.projection) == "perspective")
        {
            // 2 atan(0.5) in degrees, rounded to four decimals, hence the tolerance.
            // DerivedValuesAreExact checks the field of view to the bit.
            EXPECT_NEAR(flt(node, "fov"), 53.1301f, 1e-4f);
            EXPECT_EQ(flt(node, "aperture_size"), 0.0f);
            EXPECT_EQ(flt(node, "focus_distance"), 1.0f);
        }
        else
        {
            // For the "persp_camera" case the parameters exist and must still hold their defaults;
            // where a node type lacks one, the check passes over it.
            expectUnwrittenPerspectiveParameters(node);
        }
    }
    expectMessages({});
}

// Goes through NodeAlgo::convert, which knows the object only by its type, so both the single and
// the motion converter must be registered for cameras. The other conversions here call CameraAlgo
// directly and would not notice a lost registration.
TEST_F(CameraAlgoTest, ConvertersAreRegisteredForCameras)
{
    TovlinScene::CameraPtr camera = makeCamera("perspective");
    AtNode *node = NodeAlgo::convert(camera.get(), "single", nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "persp_camera");

    node = NodeAlgo::convert({camera.get(), camera.get()}, 0.25f, 0.75f, "motion", nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(flt(node, "motion_start"), 0.25f);
    EXPECT_EQ(flt(node, "motion_end"), 0.75f);
}

TEST_F(CameraAlgoTest, ProjectionWithoutNodeTypeGivesNull)
{
    TovlinScene::CameraPtr camera = makeCamera("fisheye");
    EXPECT_EQ(convert(camera.get()), nullptr);
    EXPECT_EQ(convertSamples({camera, camera}), nullptr);
    // One renderer error and one warning per conversion, not per sample: the motion call takes its
    // node type from the first camera alone. Taking the errors also keeps the fixture's own check
    // from failing the test.
    EXPECT_EQ(takeRendererErrors().size(), 2u);
    const ExpectedMessage warning{Tovlin::Msg::Warning, "CameraAlgo::convert",
                                  "Unable to create a node of type \"fisheye\" for projection \"fisheye\"."};
    expectMessages({warning, warning});
}

// The derived values follow the camera's precision rules exactly: the field of view from a single-precision
// arctangent, divided by pi in double precision; the window and aperture in single precision. The expected
// values were worked out apart from the library, by those rules, on frusta that are off centre and not of
// width 2, where computing the field of view wholly in single (or wholly in double) precision gives another
// float.
TEST_F(CameraAlgoTest, DerivedValuesAreExact)
{
    struct Case
    {
        const char *label;
        Imath::V2f aperture;
        float focalLength;
        float fov;
        float apertureSize;
        AtVector2 windowMin;
        AtVector2 windowMax;
    };
    // The wide case traced: fov is 2 atan(1.25 / 0.9), about 108.49 degrees, untouched by the
    // offset. In x, 0.3 - 1.25 and 0.3 + 1.25 over the half width 1.25 give -0.76 and 1.24. In y,
    // -0.95 and 0.55 over 1.25, times the aspect 640 * 1.25 / 480, give about -1.2667 and 0.7333.
    // The aperture size is 0.5 * 0.9 * 0.1 / 2.8, about 0.01607. Hexadecimal literals fix each
    // float exactly.
    const Case cases[] = {
        {"wide", Imath::V2f(2.5f, 1.5f), 0.9f, 0x1.b1f808p+6f, 0x1.075074p-6f,
         AtVector2(-0x1.851ebap-1f, -0x1.444446p+0f), AtVector2(0x1.3d70a4p+0f, 0x1.77777ap-1f)},
        {"narrow", Imath::V2f(2.2f, 1.1f), 2.3f, 0x1.98f59ep+5f, 0x1.507508p-5f,
         AtVector2(-0x1.745d16p-1f, -0x1.22e8bap+0f), AtVector2(0x1.45d174p+0f, 0x1.0f83ep-1f)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        TovlinScene::CameraPtr camera = makeCamera("perspective");
        camera->setAperture(c.aperture);
        camera->setApertureOffset(Imath::V2f(0.3f, -0.2f));
        camera->setFocalLength(c.focalLength);
        // Scales the focal length for the aperture size only; the field of view is a ratio of
        // aperture to focal length and uses the unscaled one.
        camera->setFocalLengthWorldScale(0.1f);
        camera->setFStop(2.8f);
        camera->setResolution(Imath::V2i(640, 480));
        camera->setPixelAspectRatio(1.25f);
        // Differs from `camera` in each of the four values checked below. Equal samples would be
        // written as plain values and leave no key to read.
        TovlinScene::CameraPtr other = makeCamera("perspective");
        const AtNode *node = CameraAlgo::convert(camera.get(), c.label, nullptr);
        EXPECT_EQ(flt(node, "fov"), c.fov);
        EXPECT_EQ(flt(node, "aperture_size"), c.apertureSize);
        EXPECT_EQ(vec2(node, "screen_window_min"), c.windowMin);
        EXPECT_EQ(vec2(node, "screen_window_max"), c.windowMax);

        // As a motion key, after a sample that differs.
        const AtNode *moving = convertSamples({other, camera});
        EXPECT_EQ(keyValues<float>(moving, "fov", 1), std::vector<float>({c.fov}));
        EXPECT_EQ(keyValues<float>(moving, "aperture_size", 1), std::vector<float>({c.apertureSize}));
        EXPECT_EQ(keyValues<AtVector2>(moving, "screen_window_min", 1),
                  std::vector<AtVector2>({c.windowMin}));
        EXPECT_EQ(keyValues<AtVector2>(moving, "screen_window_max", 1),
                  std::vector<AtVector2>({c.windowMax}));
    }
    expectMessages({});
}

struct ApertureCase
{
    const char *label;
    float focalLength;
    float worldScale;
    float fStop;
    float apertureSize;
};

// The first case is 0.5 * 50 * 0.1 / 2 = 1.25. F-stops of 0 and below must not reach that
// division: they give a size of 0, and the focus distance is still written.
TEST_F(CameraAlgoTest, ApertureSize)
{
    const ApertureCase cases[] = {
        {"half the focal length in world units over the f-stop", 50.0f, 0.1f, 2.0f, 1.25f},
        {"f-stop 0 is a pinhole", 50.0f, 0.1f, 0.0f, 0.0f},
        {"negative f-stop is a pinhole", 50.0f, 0.1f, -1.0f, 0.0f},
    };
    for (const ApertureCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        TovlinScene::CameraPtr camera = makeCamera("perspective");
        camera->setFocalLength(c.focalLength);
        camera->setFocalLengthWorldScale(c.worldScale);
        camera->setFStop(c.fStop);
        camera->setFocusDistance(7.0f);
        AtNode *node = CameraAlgo::convert(camera.get(), c.label, nullptr);
        EXPECT_FLOAT_EQ(flt(node, "aperture_size"), c.apertureSize);
        EXPECT_EQ(flt(node, "focus_distance"), 7.0f);
    }
}

// Pins the order of writing: clipping planes and shutter first, extra parameters next, lens values
// last. So near_clip and shutter_end end up with the extra values, while fov and screen_window_min
// given as extras are replaced by the derived ones. Moving the extras to either end would break
// one half of the test.
TEST_F(CameraAlgoTest, ExtraParametersOverrideClippingAndAreOverriddenByLens)
{
    TovlinScene::CameraPtr camera = makeCamera("perspective");
    camera->parameters()["near_clip"] = new Tovlin::FloatData(5.0f);
    camera->parameters()["shutter_end"] = new Tovlin::FloatData(0.75f);
    camera->parameters()["fov"] = new Tovlin::FloatData(10.0f);
    camera->parameters()["screen_window_min"] = new Tovlin::V2fData(Imath::V2f(-3.0f, -3.0f));
    camera->parameters()["exposure"] = new Tovlin::FloatData(2.0f);
    AtNode *node = convert(camera.get());

    EXPECT_EQ(flt(node, "near_clip"), 5.0f);
    EXPECT_EQ(flt(node, "far_clip"), 1000.0f);
    EXPECT_EQ(flt(node, "shutter_end"), 0.75f);
    EXPECT_EQ(flt(node, "exposure"), 2.0f);
    EXPECT_NEAR(flt(node, "fov"), 53.1301f, 1e-4f);
    EXPECT_EQ(vec2(node, "screen_window_min"), AtVector2(-1.0f, -1.0f));
    expectMessages({});
}

// A value of the wrong type costs one warning and leaves the clipping plane already written in
// place; the remaining extra parameters are still set.
TEST_F(CameraAlgoTest, ExtraParameterWarningsPassOn)
{
    TovlinScene::CameraPtr camera = makeCamera("perspective");
    camera->parameters()["far_clip"] = new Tovlin::StringData("far");
    camera->parameters()["near_clip"] = new Tovlin::FloatData(5.0f);
    AtNode *node = convert(camera.get());

    EXPECT_EQ(flt(node, "far_clip"), 1000.0f);
    EXPECT_EQ(flt(node, "near_clip"), 5.0f);
    expectMessages(
        {{Tovlin::Msg::Warning, "setParameter",
          "Unsupported value type \"StringData\" for parameter \"far_clip\" (expected FloatData)."}});
}

// Both names are passed over without a message: "mesh" stays null, and an unknown name does not
// become a user parameter. The exposure shows that the other extras are still written.
TEST_F(CameraAlgoTest, MeshAndUnknownNamesAreNeverWritten)
{
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);
    TovlinScene::CameraPtr camera = makeCamera("test_camera");
    camera->parameters()["mesh"] = new Tovlin::StringData("someMesh");
    camera->parameters()["no_such_parameter"] = new Tovlin::FloatData(1.0f);
    camera->parameters()["exposure"] = new Tovlin::FloatData(2.0f);
    AtNode *node = convert(camera.get());

    EXPECT_EQ(AiNodeGetPtr(node, AtString("mesh")), nullptr);
    EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("no_such_parameter")), nullptr);
    EXPECT_EQ(flt(node, "exposure"), 2.0f);
    expectMessages({});
}

// The samples are separate camera objects with equal values, or the same one, so it is the values
// that decide: without a difference no keys are made. The motion range is written all the same.
TEST_F(CameraAlgoTest, IdenticalMotionSamplesGivePlainValues)
{
    TovlinScene::CameraPtr camera = makeCamera("perspective");
    AtNode *node = convertSamples({camera, makeCamera("perspective")});

    for (const char *name :
         {"fov", "aperture_size", "focus_distance", "screen_window_min", "screen_window_max"})
    {
        expectPlainValue(node, name);
    }
    EXPECT_NEAR(flt(node, "fov"), 53.1301f, 1e-4f);
    EXPECT_EQ(vec2(node, "screen_window_max"), AtVector2(1.0f, 1.0f));
    EXPECT_EQ(flt(node, "motion_start"), -0.5f);
    EXPECT_EQ(flt(node, "motion_end"), 0.5f);
}

// Keys are decided parameter by parameter: a moving focus distance must not turn the four lens
// values that stay equal into arrays.
TEST_F(CameraAlgoTest, VaryingFocusDistanceAloneIsKeyed)
{
    TovlinScene::CameraPtr first = makeCamera("perspective");
    TovlinScene::CameraPtr second = makeCamera("perspective");
    first->setFocusDistance(2.0f);
    second->setFocusDistance(3.0f);
    AtNode *node = convertSamples({first, second});

    const AtArray *keys = AiNodeGetArray(node, AtString("focus_distance"));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(AiArrayGetType(keys), AI_TYPE_FLOAT);
    EXPECT_EQ(AiArrayGetNumElements(keys), 1u);
    EXPECT_EQ(AiArrayGetNumKeys(keys), 2u);
    EXPECT_EQ(AiArrayGetFlt(keys, 0), 2.0f);
    EXPECT_EQ(AiArrayGetFlt(keys, 1), 3.0f);
    for (const char *name : {"fov", "aperture_size", "screen_window_min", "screen_window_max"})
    {
        expectPlainValue(node, name);
    }
}

// The first sample alone gives the node type, clipping planes, extra parameters and the choice of
// lens parameters. The window follows the projection of its own sample: the orthographic one keeps
// 0.5, the perspective one is normalised to 1, though both see the same frustum.
TEST_F(CameraAlgoTest, MotionTakesNodeTypeFromFirstSampleAndWindowFromEach)
{
    TovlinScene::CameraPtr first = makeCamera("orthographic");
    first->parameters()["exposure"] = new Tovlin::FloatData(1.0f);
    TovlinScene::CameraPtr second = makeCamera("perspective");
    second->setClippingPlanes(Imath::V2f(1.0f, 2.0f));
    second->parameters()["exposure"] = new Tovlin::FloatData(3.0f);
    AtNode *node = convertSamples({first, second});

    EXPECT_STREQ(AiNodeEntryGetName(AiNodeGetNodeEntry(node)), "ortho_camera");
    EXPECT_EQ(flt(node, "near_clip"), 0.1f);
    EXPECT_EQ(flt(node, "exposure"), 1.0f);
    expectUnwrittenPerspectiveParameters(node);
    expectVec2Keys(node, "screen_window_min", {AtVector2(-0.5f, -0.5f), AtVector2(-1.0f, -1.0f)});
    expectVec2Keys(node, "screen_window_max", {AtVector2(0.5f, 0.5f), AtVector2(1.0f, 1.0f)});
}

// No samples is a quiet null, while 256 throws, one more than the renderer's limit of 255 keys.
// The count must be checked before the node is made, since no "camera" node may remain after the
// throw.
TEST_F(CameraAlgoTest, MotionSampleCountIsChecked)
{
    EXPECT_EQ(CameraAlgo::convert(std::vector<const TovlinScene::Camera *>(), 0.0f, 1.0f, "camera", nullptr),
              nullptr);

    TovlinScene::CameraPtr camera = makeCamera("perspective");
    const std::vector<const TovlinScene::Camera *> samples(256, camera.get());
    EXPECT_EQ(thrownMessage([&] { CameraAlgo::convert(samples, 0.0f, 1.0f, "camera", nullptr); }),
              "Too many motion samples (256): the renderer takes at most 255 motion keys.");
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("camera")), nullptr);
}

// A spline and the points it has to leave on the node, already clamped to 0 to 1; `expected` also
// fixes their number.
struct ShutterCurveCase
{
    const char *label;
    Tovlin::SplineffDataPtr spline;
    std::vector<AtVector2> expected;
};

// The 25 sampling positions, with y from `curve`.
template<typename Curve>
std::vector<AtVector2> sampled(Curve curve)
{
    std::vector<AtVector2> points;
    for (int i = 0; i < 25; ++i)
    {
        // Has to be the same single-precision division as the converter's, because the tests
        // compare x for equality and only y with a tolerance.
        const float x = static_cast<float>(i) / 24.0f;
        points.emplace_back(x, curve(x));
    }
    return points;
}

// One segment whose x(t) = y(t) = 4t^3 - 6t^2 + 2.5t rises, falls and rises again to end at 0.5: every x
// below 0.5 is found where x(t) = x, so the curve is y = x, and every x from 0.5 on takes the end, t = 1.
Tovlin::SplineffDataPtr makeShortSpline()
{
    // Only the first column is filled, so the single control point (1, 1) carries the whole
    // segment and x(t) and y(t) are the same polynomial. At t = 1 it is 4 - 6 + 2.5 = 0.5.
    const Imath::M44f matrix(4, 0, 0, 0, -6, 0, 0, 0, 2.5f, 0, 0, 0, 0, 0, 0, 0);
    return makeSpline(Tovlin::CubicBasisf(matrix, 1), {{1.0f, 1.0f}});
}

// Two bezier segments meeting at (0.5, 0.5), with x linear in t on each: y = 0.5 (2x)^3 on the first, and
// 1 - 0.5 (2 - 2x)^3 on the second.
Tovlin::SplineffDataPtr makeTwoSegmentSpline()
{
    const float sixth = 1.0f / 6.0f;
    // Bezier segments take four points and step by three, so seven points make two segments that
    // share (0.5, 0.5). The x values are evenly spaced by a sixth, which makes x linear in t. The
    // y values 0, 0, 0, 0.5 then give 0.5 t^3 with t = 2x.
    return makeSpline(Tovlin::CubicBasisf::bezier(), {{0.0f, 0.0f},
                                                      {sixth, 0.0f},
                                                      {2.0f * sixth, 0.0f},
                                                      {0.5f, 0.5f},
                                                      {4.0f * sixth, 1.0f},
                                                      {5.0f * sixth, 1.0f},
                                                      {1.0f, 1.0f}});
}

float twoSegmentCurve(float x)
{
    // Both formulas give 0.5 at x = 0.5, so it does not matter which segment the join is counted
    // to.
    if (x < 0.5f)
    {
        return 0.5f * std::pow(2.0f * x, 3.0f);
    }
    return 1.0f - 0.5f * std::pow(2.0f - 2.0f * x, 3.0f);
}

// Only the exact linear basis, step included, has its points copied, each coordinate clamped:
// (-0.5, 0.2) becomes (0, 0.2) and (0.5, 1.5) becomes (0.5, 1). The same matrix with step 2 is
// sampled at 25 positions like the other bases. In the bezier case x control values a third apart
// make x(t) = t, so y is the smoothstep 3x^2 - 2x^3.
TEST_F(CameraAlgoTest, ShutterCurve)
{
    const float third = 1.0f / 3.0f;
    const ShutterCurveCase cases[] = {
        {"linear: points copied and clamped",
         makeSpline(Tovlin::CubicBasisf::linear(), {{-0.5f, 0.2f}, {0.5f, 1.5f}, {2.0f, 0.5f}}),
         {AtVector2(0.0f, 0.2f), AtVector2(0.5f, 1.0f), AtVector2(1.0f, 0.5f)}},
        {"linear without points: an empty curve", makeSpline(Tovlin::CubicBasisf::linear(), {}), {}},
        {"linear matrix with step 2 is sampled",
         makeSpline(withStep(Tovlin::CubicBasisf::linear(), 2), {{0.0f, 0.0f}, {1.0f, 1.0f}}),
         sampled([](float x) { return x; })},
        {"bezier: smoothstep",
         makeSpline(Tovlin::CubicBasisf::bezier(),
                    {{0.0f, 0.0f}, {third, 0.0f}, {2.0f * third, 1.0f}, {1.0f, 1.0f}}),
         sampled([](float x) { return 3.0f * x * x - 2.0f * x * x * x; })},
        {"catmull-rom through its inner points",
         makeSpline(Tovlin::CubicBasisf::catmullRom(),
                    {{-1.0f, -1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}}),
         sampled([](float x) { return x; })},
        {"x beyond the end of the last segment takes its end", makeShortSpline(),
         sampled([](float x) { return std::min(x, 0.5f); })},
        {"each x in the first segment that reaches beyond it", makeTwoSegmentSpline(),
         sampled(twoSegmentCurve)},
    };
    for (const ShutterCurveCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::vector<AtVector2> curve = shutterCurve(convertWithShutterCurve(c.spline));
        // The sizes must agree before the loop, which indexes both vectors by the curve's length.
        ASSERT_EQ(curve.size(), c.expected.size());
        for (size_t i = 0; i < curve.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(curve[i].x, c.expected[i].x);
            EXPECT_NEAR(curve[i].y, c.expected[i].y, 1e-6f);
        }
    }
    expectMessages({});
}

// Looks closer at the last point, which must be exactly (1, 1), without the tolerance the table
// test allows: a search for t that stops just short of 1 would show here.
TEST_F(CameraAlgoTest, BezierShutterCurveEndsExactlyAtOne)
{
    const float third = 1.0f / 3.0f;
    const std::vector<AtVector2> curve = shutterCurve(convertWithShutterCurve(makeSpline(
        Tovlin::CubicBasisf::bezier(), {{0.0f, 0.0f}, {third, 0.0f}, {2.0f * third, 1.0f}, {1.0f, 1.0f}})));
    ASSERT_EQ(curve.size(), 25u);
    EXPECT_NEAR(curve[0].y, 0.0f, 1e-6f);
    // Position 6 is x = 6 / 24 = 0.25, where the smoothstep gives 3 / 16 - 2 / 64 = 5 / 32.
    EXPECT_NEAR(curve[6].y, 5.0f / 32.0f, 1e-6f);
    EXPECT_NEAR(curve[12].y, 0.5f, 1e-6f);
    EXPECT_EQ(curve[24], AtVector2(1.0f, 1.0f));
}

// x(t) = 19.5t^3 - 23.25t^2 + 7t rises to 0.626 at t = 0.2017, falls to 0.041 at t = 0.5931 and rises
// to 3.25, while y(t) = t. An x below the curve's values at both the first turning point and halfway between
// the turning points is solved before the first turning point; one above both values at the midpoint and the
// second turning point is solved after the second.
TEST_F(CameraAlgoTest, ShutterCurveSolvesOnOneSideOfTheTurningPoints)
{
    // The second column holds the cubic and the first holds plain t. With points (0, 1) and (1,
    // 0), x takes the second column's weight and y the first's, so the y written is the very t
    // that was solved for.
    const Imath::M44f matrix(0, 19.5f, 0, 0, 0, -23.25f, 0, 0, 1, 7, 0, 0, 0, 0, 0, 0);
    const std::vector<AtVector2> curve = shutterCurve(
        convertWithShutterCurve(makeSpline(Tovlin::CubicBasisf(matrix, 1), {{0.0f, 1.0f}, {1.0f, 0.0f}})));
    ASSERT_EQ(curve.size(), 25u);
    EXPECT_NEAR(curve[3].y, 0.0190423f, 1e-6f);
    // Positions 8 and 9 lie on either side of the switch: the curve is about 0.3338 halfway
    // between its turning points, and x is 0.3333 and 0.375. Both have three solutions for t, so y
    // jumps from the one before the first turning point to the one after the second.
    EXPECT_NEAR(curve[8].y, 0.0583877f, 1e-6f);
    EXPECT_NEAR(curve[9].y, 0.7452495f, 1e-6f);
    EXPECT_NEAR(curve[24].y, 0.8364355f, 1e-6f);
}

struct ShutterErrorCase
{
    const char *label;
    Tovlin::SplineffDataPtr spline;
    const char *message;
};

TEST_F(CameraAlgoTest, UnusableShutterSplinesThrow)
{
    // Four points make one bezier or catmull-rom segment, so three are too few, and a fifth bezier
    // point is left over because the next segment needs three more. The step 0 spline has only two
    // points, yet the step is what is reported, so the step has to be checked before the points
    // are counted.
    const ShutterErrorCase cases[] = {
        {"too few points",
         makeSpline(Tovlin::CubicBasisf::catmullRom(), {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}}),
         "Spline has less than 4 points."},
        {"points left over",
         makeSpline(Tovlin::CubicBasisf::bezier(),
                    {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.5f}, {0.75f, 1.0f}, {1.0f, 1.0f}}),
         "Spline has excess points (but not enough for an extra segment)."},
        {"step 0", makeSpline(withStep(Tovlin::CubicBasisf::bezier(), 0), {{0.0f, 0.0f}, {1.0f, 1.0f}}),
         "Spline basis has a step of 0, so its segments cannot be found."},
    };
    for (const ShutterErrorCase &c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(thrownMessage([&] { convertWithShutterCurve(c.spline); }), c.message);
        // The spline is rejected after the node has been made, so the node is still there after
        // the throw and its curve must be the untouched default.
        const AtNode *node = AiNodeLookUpByName(nullptr, AtString("camera"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(shutterCurve(node), defaultShutterCurve(node));
    }
}

// Data other than a float spline is no error: the default curve stays, one warning is given and
// the conversion carries on, as the field of view shows. A null value gets a message of its own,
// having no type name to report.
TEST_F(CameraAlgoTest, ShutterCurveOfOtherDataWarns)
{
    const AtNode *node = convertWithShutterCurve(new Tovlin::FloatData(0.5f));
    EXPECT_EQ(shutterCurve(node), defaultShutterCurve(node));
    EXPECT_NEAR(flt(node, "fov"), 53.1301f, 1e-4f);

    node = convertWithShutterCurve(nullptr);
    EXPECT_EQ(shutterCurve(node), defaultShutterCurve(node));
    expectMessages(
        {{Tovlin::Msg::Warning, "setShutterCurveParameter",
          "Unsupported value type \"FloatData\" (expected SplineffData)."},
         {Tovlin::Msg::Warning, "setShutterCurveParameter", "Missing value (expected SplineffData)."}});
}

} // namespace
