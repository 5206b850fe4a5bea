// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Rendering over the shutter: a small sphere moving along x, seen orthographically in a strip 4 units
// (200 pixels) across, leaves a streak whose length, place and brightness along it follow from its keys,
// the motion range, the shutter and its shape; camera keys act at each ray's time.

#include "RenderTestSupport.h"

#include <functional>

namespace
{

constexpr float g_radius = 0.1f;
/// Pixels per unit of the strip.
constexpr double g_pixelsPerUnit = 50.0;

class RenderMotion : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        setResolution(200, 20);
        AiNodeSetInt(options, AtString("AA_samples"), 16);
        camera = orthoCamera(2.0f);
        setShutter(0.0f, 1.0f);
    }

    void setShutter(float start, float end)
    {
        AiNodeSetFlt(camera, AtString("shutter_start"), start);
        AiNodeSetFlt(camera, AtString("shutter_end"), end);
    }

    static void setMotionRange(AtNode *node, float start, float end)
    {
        AiNodeSetFlt(node, AtString("motion_start"), start);
        AiNodeSetFlt(node, AtString("motion_end"), end);
    }

    /// A sphere-mode point whose "points" keys put it at each x in turn.
    static AtNode *deformingPoint(const std::vector<float> &xs)
    {
        AtNode *points = AiNode(nullptr, AtString("points"), AtString("point"));
        std::vector<AtVector> keys;
        for (float x : xs)
        {
            keys.emplace_back(x, 0.0f, 0.0f);
        }
        AiNodeSetArray(points, AtString("points"),
                       AiArrayConvert(1, uint8_t(keys.size()), AI_TYPE_VECTOR, keys.data()));
        AiNodeSetArray(points, AtString("radius"), floatArray({g_radius}));
        AiNodeSetStr(points, AtString("mode"), AtString("sphere"));
        return points;
    }

    /// A linear ribbon across the strip of half-width r, and a square of side 2 r, whose "points" and "vlist"
    /// keys put them at each x in turn.
    static AtNode *deformingRibbon(const std::vector<float> &xs)
    {
        AtNode *curves = AiNode(nullptr, AtString("curves"), AtString("ribbon"));
        std::vector<AtVector> keys;
        for (float x : xs)
        {
            keys.insert(keys.end(), {{x, -0.5f, 0.0f}, {x, 0.5f, 0.0f}});
        }
        AiNodeSetArray(curves, AtString("points"),
                       AiArrayConvert(2, uint8_t(xs.size()), AI_TYPE_VECTOR, keys.data()));
        AiNodeSetArray(curves, AtString("num_points"), uintArray({2}));
        AiNodeSetArray(curves, AtString("radius"), floatArray({g_radius}));
        AiNodeSetStr(curves, AtString("basis"), AtString("linear"));
        return curves;
    }

    static AtNode *deformingSquare(const std::vector<float> &xs)
    {
        AtNode *mesh = quad(0, 0, 0, 0);
        std::vector<AtVector> keys;
        for (float x : xs)
        {
            keys.insert(keys.end(), {{x - g_radius, -g_radius, 0.0f},
                                     {x + g_radius, -g_radius, 0.0f},
                                     {x + g_radius, g_radius, 0.0f},
                                     {x - g_radius, g_radius, 0.0f}});
        }
        AiNodeSetArray(mesh, AtString("vlist"),
                       AiArrayConvert(4, uint8_t(xs.size()), AI_TYPE_VECTOR, keys.data()));
        return mesh;
    }

    /// Matrix keys translating a node to each x in turn.
    static void setTranslationKeys(AtNode *node, const std::vector<float> &xs, float z = 0.0f)
    {
        std::vector<AtMatrix> keys;
        for (float x : xs)
        {
            keys.push_back(translation(x, 0.0f, z));
        }
        AiNodeSetArray(node, AtString("matrix"),
                       AiArrayConvert(1, uint8_t(keys.size()), AI_TYPE_MATRIX, keys.data()));
    }

    static AtNode *sphere(const char *name = "sphere")
    {
        AtNode *node = AiNode(nullptr, AtString("sphere"), AtString(name));
        AiNodeSetFlt(node, AtString("radius"), g_radius);
        return node;
    }

    /// The mean coverage of the two middle rows over the pixels within `reach` of x.
    static double coverage(const Picture &picture, float x, int reach = 3)
    {
        const int column = int(std::floor((x + 2.0f) * g_pixelsPerUnit));
        double total = 0;
        for (int c = column - reach; c <= column + reach; ++c)
        {
            total += picture.at(c, 9, 3) + picture.at(c, 10, 3);
        }
        return total / (4 * reach + 2);
    }

    struct Streak
    {
        /// Its length in pixels at half its brightness, and its middle in scene units.
        double length, centre;
    };

    /// A streak of even brightness along the two middle rows: a sphere crossing a point covers it for
    /// 2 r / L of the time, so the coverage summed along the row over that plateau is L in pixels. The
    /// plateau is measured over the middle of a streak about `expected` pixels long.
    static Streak streak(const Picture &picture, double expected)
    {
        double sum = 0, moment = 0;
        for (int x = 0; x < picture.width; ++x)
        {
            const double a = 0.5 * (picture.at(x, 9, 3) + picture.at(x, 10, 3));
            sum += a;
            moment += a * (x + 0.5);
        }
        const double centre = moment / sum / g_pixelsPerUnit - 2.0;
        return {sum / coverage(picture, float(centre), std::max(1, int(0.3 * expected))), centre};
    }

    AtNode *camera = nullptr;
};

TEST_F(RenderMotion, AStreakIsAsLongAsTheMotionOverTheShutter)
{
    enum Mover
    {
        Points,
        Curves,
        Polymesh,
        Matrix,
        Camera
    };
    const struct
    {
        const char *label;
        Mover mover;
        std::vector<float> xs;
        float motionStart, motionEnd, shutterStart, shutterEnd;
        double length, centre;
    } cases[] = {
        {"points keys", Points, {-1, 1}, 0, 1, 0, 1, 100, 0},
        {"curves points keys", Curves, {-1, 1}, 0, 1, 0, 1, 100, 0},
        {"polymesh vlist keys", Polymesh, {-1, 1}, 0, 1, 0, 1, 100, 0},
        {"matrix keys", Matrix, {-1, 1}, 0, 1, 0, 1, 100, 0},
        {"camera matrix keys", Camera, {1, -1}, 0, 1, 0, 1, 100, 0},
        {"three points keys", Points, {-1, 0, 1}, 0, 1, 0, 1, 100, 0},
        // A symmetric motion reversed leaves the same streak; a one-sided one moves to the other side.
        {"points keys reversed", Points, {1, -1}, 0, 1, 0, 1, 100, 0},
        {"matrix keys reversed", Matrix, {1, -1}, 0, 1, 0, 1, 100, 0},
        {"first half of the motion", Points, {-1, 1}, 0, 1, 0, 0.5f, 50, -0.5},
        {"first half reversed", Points, {1, -1}, 0, 1, 0, 0.5f, 50, 0.5},
        {"second half, matrix keys", Matrix, {-1, 1}, 0, 1, 0.5f, 1, 50, 0.5},
        // Keys over [-1, 1] put the sphere at 0 when the shutter opens at 0 and at 1 when it closes.
        {"motion range wider than the shutter", Points, {-1, 1}, -1, 1, 0, 1, 50, 0.5},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        setShutter(c.shutterStart, c.shutterEnd);
        AtNode *moving = camera;
        switch (c.mover)
        {
        case Points:
            moving = deformingPoint(c.xs);
            break;
        case Curves:
            moving = deformingRibbon(c.xs);
            break;
        case Polymesh:
            moving = deformingSquare(c.xs);
            break;
        case Matrix:
            moving = sphere();
            setTranslationKeys(moving, c.xs);
            break;
        case Camera:
            sphere();
            setTranslationKeys(camera, c.xs, 10.0f);
            break;
        }
        setMotionRange(moving, c.motionStart, c.motionEnd);
        const Streak measured = streak(render(), c.length);
        EXPECT_NEAR(measured.length, c.length, 1.0);
        EXPECT_NEAR(measured.centre, c.centre, 0.5 / g_pixelsPerUnit);
    }
}

TEST_F(RenderMotion, AnInstantShutterIsSharpAtTheInterpolatedPosition)
{
    // Keys at -1, 1 and 0 over [0, 1]; before and after the range the first and last key hold.
    const std::pair<float, float> cases[] = {{0.25f, 0.0f}, {0.75f, 0.5f}, {-1.0f, -1.0f}, {3.0f, 0.0f}};
    deformingPoint({-1, 1, 0});
    for (const auto &[time, x] : cases)
    {
        SCOPED_TRACE(time);
        setShutter(time, time);
        const Picture picture = render();
        const Streak measured = streak(picture, 2 * g_radius * g_pixelsPerUnit);
        EXPECT_NEAR(measured.centre, x, 0.5 / g_pixelsPerUnit);
        // Sharp: fully covered at its centre, and as wide as the sphere.
        EXPECT_GT(coverage(picture, x), 0.95);
        EXPECT_NEAR(measured.length, 2 * g_radius * g_pixelsPerUnit, 1.0);
    }
}

TEST_F(RenderMotion, TheShutterShapeGivesTheBrightnessAlongTheStreak)
{
    setTranslationKeys(sphere(), {-1, 1});
    const double box = coverage(render(), 0.0f);
    EXPECT_NEAR(box, 2 * g_radius / 2.0, 0.005);

    // The sphere is at x = 2 f - 1 at the fraction f of the shutter; the coverage there is the box's
    // times the density of ray times at f.
    const auto linearCurve = [&]
    {
        const AtVector2 points[] = {{0, 0}, {1, 1}};
        AiNodeSetArray(camera, AtString("shutter_curve"), AiArrayConvert(2, 1, AI_TYPE_VECTOR2, points));
    };
    const struct
    {
        const char *type;
        std::function<void()> setUp;
        std::function<double(double)> density;
    } cases[] = {
        {"box", [] {}, [](double) { return 1.0; }},
        {"triangle", [] {}, [](double f) { return f < 0.5 ? 4 * f : 4 * (1 - f); }},
        {"curve", linearCurve, [](double f) { return 2 * f; }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.type);
        AiNodeSetStr(camera, AtString("shutter_type"), AtString(c.type));
        c.setUp();
        const Picture picture = render();
        for (double f : {0.2, 0.35, 0.65, 0.8})
        {
            SCOPED_TRACE(f);
            EXPECT_NEAR(coverage(picture, float(2 * f - 1)) / box, c.density(f), 0.05);
        }
    }
}

TEST_F(RenderMotion, KeysThatCannotBeUsedRenderWithoutMotionAndAMessage)
{
    // Keys of 252, 242 and 240 keys fall on a common step only every 1 / lcm(251, 241, 239) of the motion.
    const auto manyKeyCounts = [](AtNode *point)
    {
        setTranslationKeys(point, std::vector<float>(252, 0.0f));
        const std::vector<AtVector> points(242, AtVector(-1, 0, 0));
        AiNodeSetArray(point, AtString("points"), AiArrayConvert(1, 242, AI_TYPE_VECTOR, points.data()));
        const std::vector<float> radii(240, g_radius);
        AiNodeSetArray(point, AtString("radius"), AiArrayConvert(1, 240, AI_TYPE_FLOAT, radii.data()));
    };
    const struct
    {
        float motionStart, motionEnd;
        std::function<void(AtNode *)> setUp;
        int kind;
        const char *message;
    } cases[] = {
        {0.5f, 0.5f, [](AtNode *) {}, AI_LOG_WARNINGS,
         "[render] points \"point\": its motion range [0.5, 0.5] is empty; rendered without motion"},
        {0.0f, 1.0f / 256, [](AtNode *) {}, AI_LOG_ERRORS,
         "[render] points \"point\": its keys need 257 time steps over the shutter, more than the 129 that "
         "Embree takes; rendered without motion"},
        {0.0f, 1.0f, manyKeyCounts, AI_LOG_ERRORS,
         "[render] points \"point\": its keys of different counts need more time steps than the 129 that "
         "Embree takes; rendered without motion"},
    };
    AtNode *point = deformingPoint({-1, 1});
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.message);
        setMotionRange(point, c.motionStart, c.motionEnd);
        c.setUp(point);
        log.clear();
        const Picture picture = render();
        EXPECT_EQ(log.texts(c.kind), std::vector<std::string>{c.message});
        EXPECT_NEAR(streak(picture, 2 * g_radius * g_pixelsPerUnit).centre, -1.0, 0.5 / g_pixelsPerUnit);
        EXPECT_GT(coverage(picture, -1.0f), 0.95);
    }
}

TEST_F(RenderMotion, AShutterThatClosesBeforeItOpensRendersItsOpeningWithAWarning)
{
    deformingPoint({-1, 1});
    setShutter(0.25f, 0.0f);
    const Picture picture = render();
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"[render] camera \"camera\": its shutter closes at 0 "
                                                       "before it opens at 0.25; rendered at 0.25"});
    EXPECT_NEAR(streak(picture, 2 * g_radius * g_pixelsPerUnit).centre, -0.5, 0.5 / g_pixelsPerUnit);
    EXPECT_GT(coverage(picture, -0.5f), 0.95);
}

TEST_F(RenderMotion, CameraFovKeysZoomAtTheRaysTime)
{
    // A square of side 2 at distance 10 under fov keys 30 and 90: at the middle of the shutter the fov is
    // 60, so the square spans 2 / (10 tan 30°) of the window's width of 2, 200 pixels.
    setResolution(200, 200);
    AiNodeSetInt(options, AtString("AA_samples"), 4);
    AtNode *persp = perspCamera(54.0f, 10.0f);
    const float fovs[] = {30.0f, 90.0f};
    AiNodeSetArray(persp, AtString("fov"), AiArrayConvert(1, 2, AI_TYPE_FLOAT, fovs));
    AiNodeSetFlt(persp, AtString("shutter_start"), 0.5f);
    AiNodeSetFlt(persp, AtString("shutter_end"), 0.5f);
    AiNodeSetPtr(options, AtString("camera"), persp);
    quad(-1.0f, -1.0f, 1.0f, 1.0f);
    const double side = 2.0 / (10.0 * std::tan(M_PI / 6)) / 2.0 * 200;
    EXPECT_NEAR(render().sum(3), side * side, 0.01 * side * side);
}

} // namespace
