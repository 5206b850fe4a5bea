// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The shapes as the library writes them, measured by what they cover in an orthographic view: polymeshes
// and their subdivision, curves of every basis and mode, points of every mode; and shapes that cannot be
// rendered.

#include "RenderTestSupport.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>

namespace
{

using RenderGeometry = RenderTest;

/// The cube with corners at ±1, as quads facing out.
AtNode *cube(const char *name = "cube")
{
    // The defaults below give a valid closed mesh; callers change single attributes afterwards, so
    // one helper serves the smooth, creased, linear and broken cases.
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString(name));
    std::vector<AtVector> points;
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose the signs of x, y and z: vertex 5 is binary 101, so it lies at (1,
        // -1, 1). The face and edge lists that index this cube depend on this order.
        points.push_back(AtVector(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    }
    AiNodeSetArray(mesh, AtString("vlist"), vectorArray(points));
    AiNodeSetArray(mesh, AtString("nsides"), uintArray({4, 4, 4, 4, 4, 4}));
    // Four indices per face, in the order z = -1, z = 1, y = -1, y = 1, x = -1, x = 1. The winding
    // gives outward normals: 0, 2, 3 turns so that the first face points to -z.
    AiNodeSetArray(mesh, AtString("vidxs"),
                   uintArray({0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5}));
    AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("catclark"));
    // Six iterations split each quad into 4^6 = 4096, fine enough that the outline is close to the
    // limit surface at the resolutions used here.
    AiNodeSetByte(mesh, AtString("subdiv_iterations"), 6);
    return mesh;
}

// Creases edges of the mesh: `pairs` holds two vertex indices per edge, flattened, and every edge
// gets the same sharpness. Both arrays are replaced, so creases from an earlier call do not
// remain.
void setCreases(AtNode *mesh, const std::vector<unsigned> &pairs, float sharpness)
{
    AiNodeSetArray(mesh, AtString("crease_idxs"),
                   AiArrayConvert(uint32_t(pairs.size()), 1, AI_TYPE_UINT, pairs.data()));
    // One value per pair. The division rounds down, so three indices give one sharpness, a
    // mismatch that BadOptionalArraysAreIgnoredWithAWarning relies on.
    const std::vector<float> sharpnesses(pairs.size() / 2, sharpness);
    AiNodeSetArray(mesh, AtString("crease_sharpness"),
                   AiArrayConvert(uint32_t(sharpnesses.size()), 1, AI_TYPE_FLOAT, sharpnesses.data()));
}

TEST_F(RenderGeometry, PolygonsOfAnySizeCoverTheirArea)
{
    orthoCamera(1.0f);
    // A regular hexagon of circumradius 0.8 (area 3√3/2 r²) and a triangle of area 0.5 * 0.4 * 0.3.
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("mesh"));
    std::vector<AtVector> points;
    for (int i = 0; i < 6; ++i)
    {
        // Shifted left by 0.1, the hexagon spans x from -0.9 to 0.7, which leaves room for the
        // triangle in the top right of the window.
        points.push_back(AtVector(0.8f * std::cos(i * M_PI / 3) - 0.1f, 0.8f * std::sin(i * M_PI / 3), 0));
    }
    // At y = 0.5 the hexagon's edge is at about x = 0.41, left of the triangle's 0.5, so the two
    // do not overlap and their areas add. The different depth changes nothing in an orthographic
    // view.
    points.insert(points.end(), {{0.5f, 0.5f, 1}, {0.9f, 0.5f, 1}, {0.5f, 0.8f, 1}});
    AiNodeSetArray(mesh, AtString("vlist"), vectorArray(points));
    AiNodeSetArray(mesh, AtString("nsides"), uintArray({6, 3}));
    // The faces take their indices in sequence: the first six belong to the hexagon, the last
    // three to the triangle.
    AiNodeSetArray(mesh, AtString("vidxs"), uintArray({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const double expected = 1.5 * std::sqrt(3.0) * 0.64 + 0.06;
    EXPECT_NEAR(coveredArea(render(), 1.0f), expected, 0.01 * expected);
}

/// A ring of radii 0.9 and 0.6 open by a slit of 0.1 radians at +x, as one polygon: the outer arc counter-
/// clockwise in `segments` chords, then the inner one back. Its area is that of its chords' triangles,
/// segments / 2 (0.9² - 0.6²) sin(span / segments).
std::vector<AtVector> slitRing(int segments)
{
    const float slit = 0.05f, span = float(2 * M_PI) - 2 * slit;
    std::vector<AtVector> points;
    for (const float radius : {0.9f, 0.6f})
    {
        for (int i = 0; i <= segments; ++i)
        {
            const float angle = slit + span * float(radius > 0.7f ? i : segments - i) / float(segments);
            points.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0.0f);
        }
    }
    return points;
}

/// A comb: a back 1.6 by 0.4 and four teeth 0.2 wide and 1 long, area 0.64 + 0.8; `bend` lifts every other
/// corner and lowers the rest.
std::vector<AtVector> comb(float bend)
{
    std::vector<AtVector> points = {{-0.8f, -0.8f, 0}, {0.8f, -0.8f, 0}, {0.8f, -0.4f, 0}};
    for (const float right : {0.6f, 0.2f, -0.2f, -0.6f})
    {
        points.insert(points.end(), {{right, -0.4f, 0}, {right, 0.6f, 0}, {right - 0.2f, 0.6f, 0}});
        if (right > -0.6f)
        {
            points.emplace_back(right - 0.2f, -0.4f, 0.0f);
        }
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
        points[i].z = i % 2 ? bend : -bend;
    }
    return points;
}

// Concave polygons, wound either way and bent a little out of their plane, cover what they enclose: a fan
// from their first corner would fill the ring's hole and the gaps between the comb's teeth.
TEST_F(RenderGeometry, ConcavePolygonsCoverWhatTheyEnclose)
{
    struct Case
    {
        const char *label;
        std::vector<AtVector> points;
        double area;
    };
    std::vector<AtVector> clockwise = comb(0.0f);
    std::reverse(clockwise.begin(), clockwise.end());
    const double ringArea = 16 * (0.81 - 0.36) * std::sin((2 * M_PI - 0.1) / 32);
    const Case cases[] = {
        {"ring with a slit", slitRing(32), ringArea},
        {"comb", comb(0.0f), 1.44},
        {"comb wound clockwise", clockwise, 1.44},
        {"comb bent out of its plane", comb(0.02f), 1.44},
    };
    orthoCamera(1.0f);
    AiNodeSetInt(options, AtString("AA_samples"), 4);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.label);
        AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString(c.label));
        std::vector<unsigned> indices(c.points.size());
        std::iota(indices.begin(), indices.end(), 0u);
        const unsigned sides = unsigned(c.points.size());
        AiNodeSetArray(mesh, AtString("vlist"), vectorArray(c.points));
        AiNodeSetArray(mesh, AtString("nsides"), AiArrayConvert(1, 1, AI_TYPE_UINT, &sides));
        AiNodeSetArray(mesh, AtString("vidxs"), AiArrayConvert(sides, 1, AI_TYPE_UINT, indices.data()));
        EXPECT_NEAR(coveredArea(render(), 1.0f), c.area, 0.01 * c.area);
        AiNodeSetByte(mesh, AtString("visibility"), 0);
    }
}

TEST_F(RenderGeometry, CatmullClarkCubeRoundsUnlessCreased)
{
    orthoCamera(1.5f);
    // 150 pixels over a window 3 wide are 50 per unit, so the cage's sides at ±1 fall on pixel
    // borders, 25 pixels in from the edge.
    setResolution(150, 150);
    AtNode *mesh = cube();
    // Measured before any crease is set: smoothing pulls the outline well inside the cage, whose
    // face has area 4.
    EXPECT_NEAR(coveredArea(render(), 1.5f), 2.27, 0.03);

    // All twelve edges: four along x, then four along y, then four along z.
    const std::vector<unsigned> edges = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3,
                                         4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
    // An infinitely sharp edge is not smoothed at any level, so with every edge creased the faces
    // stay flat and the full square of 2 by 2 is covered.
    setCreases(mesh, edges, std::numeric_limits<float>::infinity());
    EXPECT_NEAR(coveredArea(render(), 1.5f), 4.0, 0.04);

    // The one creased edge, from (1, 1, -1) to (1, 1, 1), is seen end on: its corner of the outline stays
    // sharp, reaching 0.8 along the diagonal, where the rounded corners end before 0.65.
    setCreases(mesh, {3, 7}, std::numeric_limits<float>::infinity());
    const Picture picture = render();
    // Turns a scene position into a pixel and reads its alpha. Rows count from the top, hence 1.5
    // - y: (0.8, 0.8) falls at about column 115, row 35.
    const auto covered = [&](float x, float y)
    { return picture.at(int((x + 1.5f) / 3.0f * 150), int((1.5f - y) / 3.0f * 150), 3); };
    EXPECT_EQ(covered(0.8f, 0.8f), 1.0f);
    EXPECT_EQ(covered(-0.8f, -0.8f), 0.0f);
    // A point further in on the same diagonal is covered, so the empty pixel before it comes from
    // the rounding and not from a missing shape.
    EXPECT_EQ(covered(-0.5f, -0.5f), 1.0f);
}

TEST_F(RenderGeometry, LinearSubdivisionAndPlainPolygonsRenderTheCage)
{
    orthoCamera(1.5f);
    setResolution(150, 150);
    AtNode *mesh = cube();
    // Linear subdivision splits the faces without moving the surface, so the outline must equal
    // that of the unsubdivided cage rendered next.
    AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("linear"));
    EXPECT_NEAR(coveredArea(render(), 1.5f), 4.0, 0.04);
    AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("none"));
    EXPECT_NEAR(coveredArea(render(), 1.5f), 4.0, 0.04);
}

// A straight curve along x at y = 0 of radius 0.1 seen orthographically with pixels 0.02 wide: 2 r / 0.02 =
// 10 pixels wide in every basis and mode. The radius has one value per segment end, as the library writes
// it for cubic bases.
TEST_F(RenderGeometry, CurvesAreTwiceTheirRadiusWideInEveryBasisAndMode)
{
    struct Basis
    {
        const char *name;
        std::vector<AtVector> points;
    };
    const Basis bases[] = {
        {"bezier", {{-2, 0, 0}, {-0.7f, 0, 0}, {0.7f, 0, 0}, {2, 0, 0}}},
        {"b-spline", {{-6, 0, 0}, {-2, 0, 0}, {2, 0, 0}, {6, 0, 0}}},
        {"catmull-rom", {{-6, 0, 0}, {-2, 0, 0}, {2, 0, 0}, {6, 0, 0}}},
        {"linear", {{-2, 0, 0}, {2, 0, 0}}},
    };
    // Ribbons (and oriented curves facing +z) are flat towards the camera: normal +z, depth 10 across their
    // width. Round curves are tubes: row 47 looks at y = 0.05, half the radius off the axis, where the
    // tube's normal is (0, 0.5, 0.866) and its depth 10 - 0.1 × 0.866.
    struct Mode
    {
        const char *name;
        float normalY, depth;
    };
    const Mode modes[] = {
        {"ribbon", 0.0f, 10.0f}, {"thick", 0.5f, 10.0f - 0.0866f}, {"oriented", 0.0f, 10.0f}};
    orthoCamera(1.0f);
    for (const Basis &basis : bases)
    {
        for (const auto &[mode, normalY, depth] : modes)
        {
            SCOPED_TRACE(std::string(basis.name) + " " + mode);
            AtNode *curves =
                AiNode(nullptr, AtString("curves"), AtString((std::string(basis.name) + mode).c_str()));
            AiNodeSetArray(curves, AtString("num_points"), uintArray({unsigned(basis.points.size())}));
            AiNodeSetArray(curves, AtString("points"), vectorArray(basis.points));
            AiNodeSetArray(curves, AtString("radius"), floatArray({0.1f, 0.1f}));
            AiNodeSetStr(curves, AtString("basis"), AtString(basis.name));
            AiNodeSetStr(curves, AtString("mode"), AtString(mode));
            const std::vector<AtVector> facing(basis.points.size(), AtVector(0, 0, 1));
            AiNodeSetArray(curves, AtString("orientations"), vectorArray(facing));
            const Picture picture = render();
            double column = 0;
            for (int y = 0; y < picture.height; ++y)
            {
                column += picture.at(50, y, 3);
            }
            EXPECT_NEAR(column, 10.0, 0.3);
            EXPECT_NEAR(render("N", "VECTOR").at(50, 47, 1), normalY, 0.03f);
            EXPECT_NEAR(render("Z", "FLOAT").at(50, 47), depth, 0.005f);
            EXPECT_TRUE(log.warnings().empty());
            AiNodeSetByte(curves, AtString("visibility"), 0);
        }
    }
}

TEST_F(RenderGeometry, PointsCoverTheirDisksSpheresOrSquares)
{
    struct Case
    {
        const char *mode;
        double area;
        float normalX, depth;
    };
    // Radii 0.2 and 0.3, the same outline for disks and spheres. Pixel (30, 45) looks at (-0.39, 0.09),
    // 0.11 right of and 0.01 below the first point's centre: disks and quads face the camera there (normal
    // +z, depth 10), the sphere's normal is (0.55, -0.05, 0.8337) and its depth 10 - 0.2 × 0.8337.
    const Case cases[] = {{"disk", M_PI * 0.13, 0.0f, 10.0f},
                          {"sphere", M_PI * 0.13, 0.55f, 10.0f - 0.1667f},
                          {"quad", 4 * 0.13, 0.0f, 10.0f}};
    orthoCamera(1.0f);
    AtNode *points = AiNode(nullptr, AtString("points"), AtString("points"));
    AiNodeSetArray(points, AtString("points"), vectorArray({{-0.5f, 0.1f, 0}, {0.4f, -0.2f, 0}}));
    AiNodeSetArray(points, AtString("radius"), floatArray({0.2f, 0.3f}));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.mode);
        AiNodeSetStr(points, AtString("mode"), AtString(c.mode));
        EXPECT_NEAR(coveredArea(render(), 1.0f), c.area, 0.01 * c.area);
        EXPECT_NEAR(render("N", "VECTOR").at(30, 45, 0), c.normalX, 0.02f);
        EXPECT_NEAR(render("Z", "FLOAT").at(30, 45), c.depth, 0.005f);
    }
}

/// An instance of `shape` scaled by 0.1 about its centre and moved to (x, y, 0).
AtNode *instance(AtNode *shape, const std::string &name, float x, float y)
{
    AtNode *node = AiNode(nullptr, AtString("ginstance"), AtString(name.c_str()));
    AiNodeSetPtr(node, AtString("node"), shape);
    AtMatrix m = translation(x, y, 0);
    m[0][0] = m[1][1] = m[2][2] = 0.1f;
    setMatrix(node, m);
    return node;
}

/// The cube of side 2 with flat faces, hidden: only its instances are seen.
AtNode *hiddenCube()
{
    AtNode *shape = cube();
    AiNodeSetStr(shape, AtString("subdiv_type"), AtString("none"));
    AiNodeSetByte(shape, AtString("visibility"), 0);
    return shape;
}

// A grid of 4 by 4 instances of one cube, each 0.2 wide seen from above and 0.5 apart: 16 × 0.04 covered.
// An instance of one of them, moved by (0.25, 0.25), falls between four and adds its 0.04, red where the
// instance gives a shader of its own; the others keep the cube's (none: the grey default), and an
// instance of an instance without one takes the inner instance's.
TEST_F(RenderGeometry, AGridOfInstancedCubesCoversItsCells)
{
    orthoCamera(1.0f);
    AiNodeSetInt(options, AtString("AA_samples"), 4);
    AtNode *shape = hiddenCube();
    std::vector<AtNode *> grid;
    for (int i = 0; i < 16; ++i)
    {
        grid.push_back(instance(shape, "cell" + std::to_string(i), -0.75f + 0.5f * float(i % 4),
                                -0.75f + 0.5f * float(i / 4)));
    }
    EXPECT_NEAR(coveredArea(render(), 1.0f), 16 * 0.04, 0.01 * 16 * 0.04);
    EXPECT_TRUE(log.warnings().empty());

    AtNode *nested = AiNode(nullptr, AtString("ginstance"), AtString("nested"));
    AiNodeSetPtr(nested, AtString("node"), grid[0]);
    setMatrix(nested, translation(0.25f, 0.25f, 0));
    setShader(nested, flat(1, 0, 0));
    const Picture picture = render();
    EXPECT_NEAR(coveredArea(picture, 1.0f), 17 * 0.04, 0.01 * 17 * 0.04);
    // The nested cube's centre (-0.5, -0.5) is pixel (25, 75); cell 0's (-0.75, -0.75) pixel (12, 87).
    EXPECT_NEAR(picture.at(25, 75, 0), 1.0f, 1e-3f);
    EXPECT_NEAR(picture.at(25, 75, 1), 0.0f, 1e-3f);
    EXPECT_NEAR(picture.at(12, 87, 0), 0.5f, 1e-3f);
    EXPECT_NEAR(picture.at(12, 87, 1), 0.5f, 1e-3f);

    // Without a shader of its own, the nested instance takes the one of the instance it draws.
    setShader(grid[0], flat(0, 0, 1));
    AiNodeSetArray(nested, AtString("shader"), AiArrayAllocate(0, 1, AI_TYPE_NODE));
    EXPECT_NEAR(render().at(25, 75, 2), 1.0f, 1e-3f);
}

// The cube's own matrix, moving it down by 3, applies under an instance's unless "inherit_xform" is off:
// the top face (z = 1) is then at (1 - 3) × 0.1, depth 10.2 from the camera at z = 10, else at 0.1, 9.9.
// Keys of the instance's matrix move it over the shutter: a cube 0.2 wide moving 1 along x covers a point
// in the middle of its path for a fifth of the shutter, and the picture holds its area of 0.04.
TEST_F(RenderGeometry, InstancesInheritTheShapesMatrixAndMoveWithTheirKeys)
{
    AtNode *camera = orthoCamera(1.0f);
    AtNode *shape = hiddenCube();
    setMatrix(shape, translation(0, 0, -3));
    AtNode *placed = instance(shape, "placed", 0.0f, 0.0f);
    EXPECT_NEAR(render("Z", "FLOAT").at(50, 50), 10.2f, 1e-4f);
    AiNodeSetBool(placed, AtString("inherit_xform"), false);
    EXPECT_NEAR(render("Z", "FLOAT").at(50, 50), 9.9f, 1e-4f);

    AiNodeSetByte(placed, AtString("visibility"), 0);
    AiNodeSetFlt(camera, AtString("shutter_end"), 1.0f);
    AiNodeSetInt(options, AtString("AA_samples"), 8);
    AtNode *moving = instance(shape, "moving", -0.5f, 0.0f);
    AtMatrix keys[2] = {translation(-0.5f, 0, 0), translation(0.5f, 0, 0)};
    for (AtMatrix &key : keys)
    {
        key[0][0] = key[1][1] = key[2][2] = 0.1f;
    }
    AiNodeSetArray(moving, AtString("matrix"), AiArrayConvert(1, 2, AI_TYPE_MATRIX, keys));
    const Picture picture = render();
    EXPECT_NEAR(picture.at(50, 50, 3), 0.2f, 0.03f);
    // Over the shutter it still covers its own area at each time.
    EXPECT_NEAR(coveredArea(picture, 1.0f), 0.04, 0.01 * 0.04);
}

/// A matrix turning by `degrees` about z and then by as much about x, scaling by `scale` and moving by
/// (x, y, 0); rows are the images of the axes, as Arnold's matrices are.
AtMatrix turnedAndScaled(float degrees, float scale, float x, float y)
{
    const float a = float(degrees * M_PI / 180), c = std::cos(a), s = std::sin(a);
    // The z turn takes x to (c, s, 0) and y to (-s, c, 0); the x turn then takes (u, v, w) to
    // (u, c v - s w, s v + c w).
    const float rows[3][3] = {{c, c * s, s * s}, {-s, c * c, s * c}, {0, -s, c}};
    AtMatrix m = translation(x, y, 0);
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            m[i][j] = scale * rows[i][j];
        }
    }
    return m;
}

/// The cube of RenderGeometry's `cube` with flat faces.
AtNode *flatCube(const std::string &name)
{
    AtNode *shape = cube(name.c_str());
    AiNodeSetStr(shape, AtString("subdiv_type"), AtString("none"));
    return shape;
}

// A shape that instances draw looks where it stands as it does on its own, to 1e-6 (a flat cube drawn through
// its instances' prototype differs by rounding, 3e-8): a cube still and turned, flat or subdivided, moving by
// its matrix keys, or deforming by its points' keys, under a shutter of [0, 1]; a sphere and points under an
// uneven scale (their radii scale by the matrix's mean, so the sphere stays round, where its instances are
// scaled as they are). The instance stands outside the view.
TEST_F(RenderGeometry, AShapeThatInstancesDrawLooksAsOnItsOwn)
{
    AtMatrix uneven = turnedAndScaled(30, 0.3f, 0.2f, -0.1f);
    for (int j = 0; j < 3; ++j)
    {
        uneven[0][j] *= 2.0f;
    }
    const struct
    {
        const char *label;
        std::function<AtNode *(const std::string &)> make;
    } cases[] = {
        {"still, turned and scaled",
         [](const std::string &name)
         {
             AtNode *shape = flatCube(name);
             setMatrix(shape, turnedAndScaled(30, 0.3f, 0.2f, -0.1f));
             return shape;
         }},
        {"subdivided, turned and scaled",
         [](const std::string &name)
         {
             AtNode *shape = cube(name.c_str());
             setMatrix(shape, turnedAndScaled(30, 0.3f, 0.2f, -0.1f));
             return shape;
         }},
        {"moving by its matrix keys",
         [](const std::string &name)
         {
             AtNode *shape = flatCube(name);
             AtMatrix keys[2] = {turnedAndScaled(30, 0.3f, -0.4f, 0), turnedAndScaled(60, 0.3f, 0.4f, 0.1f)};
             AiNodeSetArray(shape, AtString("matrix"), AiArrayConvert(1, 2, AI_TYPE_MATRIX, keys));
             return shape;
         }},
        {"deforming by its points' keys",
         [](const std::string &name)
         {
             AtNode *shape = flatCube(name);
             setMatrix(shape, turnedAndScaled(30, 0.3f, 0, 0));
             std::vector<AtVector> points;
             for (int key = 0; key < 2; ++key)
             {
                 for (int i = 0; i < 8; ++i)
                 {
                     points.push_back(AtVector((i & 1 ? 1.0f : -1.0f) + (i & 4 ? key : 0.0f),
                                               i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
                 }
             }
             AiNodeSetArray(shape, AtString("vlist"), AiArrayConvert(8, 2, AI_TYPE_VECTOR, points.data()));
             return shape;
         }},
        {"a sphere scaled unevenly",
         [&](const std::string &name)
         {
             AtNode *shape = AiNode(nullptr, AtString("sphere"), AtString(name.c_str()));
             AiNodeSetFlt(shape, AtString("radius"), 1.5f);
             setMatrix(shape, uneven);
             return shape;
         }},
        {"points scaled unevenly",
         [&](const std::string &name)
         {
             AtNode *shape = AiNode(nullptr, AtString("points"), AtString(name.c_str()));
             AiNodeSetArray(shape, AtString("points"), vectorArray({{-1, 0, 0}, {1, 0.5f, 0}}));
             AiNodeSetArray(shape, AtString("radius"), floatArray({0.8f, 1.2f}));
             AiNodeSetStr(shape, AtString("mode"), AtString("quad"));
             setMatrix(shape, uneven);
             return shape;
         }},
    };
    AtNode *camera = orthoCamera(1.0f);
    AiNodeSetFlt(camera, AtString("shutter_end"), 1.0f);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        AtNode *shape = c.make(c.label);
        const Picture alone = render(), aloneNormals = render("N", "VECTOR");
        ASSERT_GT(coveredArea(alone, 1.0f), 0.1);
        AtNode *away = instance(shape, std::string(c.label) + " away", 5.0f, 5.0f);
        const Picture drawn = render(), drawnNormals = render("N", "VECTOR");
        for (size_t i = 0; i < alone.pixels.size(); ++i)
        {
            ASSERT_NEAR(drawn.pixels[i], alone.pixels[i], 1e-6f) << "colour " << i;
        }
        for (size_t i = 0; i < aloneNormals.pixels.size(); ++i)
        {
            ASSERT_NEAR(drawnNormals.pixels[i], aloneNormals.pixels[i], 1e-6f) << "normal " << i;
        }
        AiNodeSetByte(shape, AtString("visibility"), 0);
        AiNodeSetByte(away, AtString("visibility"), 0);
    }
}

TEST_F(RenderGeometry, MatricesPlaceShapes)
{
    orthoCamera(1.0f);
    AtNode *square = quad(-0.25f, -0.25f, 0.25f, 0.25f);
    AtMatrix m = translation(0.5f, 0.5f, 0.0f);
    // The scale acts before the translation: a corner at 0.25 goes to 0.25 * 2 + 0.5 = 1 and one
    // at -0.25 to 0. The other order would give 0.5 to 1.5.
    m[0][0] = m[1][1] = m[2][2] = 2.0f;
    setMatrix(square, m);
    // Alpha is the only channel of this output, so it is read as channel 0 and not as 3.
    const Picture picture = render("A", "FLOAT");
    // The square spans [0, 1] in x and y: the top right quarter of the picture.
    EXPECT_NEAR(picture.sum(0), 2500.0, 5.0);
    // The middle of the square. The sum alone would not tell which quarter of the picture is
    // covered.
    EXPECT_EQ(picture.at(75, 25), 1.0f);
}

/// A bad shape beside a good one: the bad one is skipped with a warning naming it, the good one renders.
struct BadScene
{
    const char *label;
    // A function and not a node, because the table is initialised at namespace scope, before a
    // test has set up the scene. The node it returns must be named "bad", as the messages quote
    // that name.
    std::function<AtNode *()> make;
    // The text without the "[render] " prefix, which the test adds.
    const char *warning;
};

// At namespace scope, these can be used by the lambdas of the table, which capture nothing.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Sets the arrays just as given, without checking that they agree, so each caller can break one
// rule and keep the others.
AtNode *badCurves(const std::vector<unsigned> &counts, const std::vector<AtVector> &points,
                  const std::vector<float> &radius, const char *basis = "linear")
{
    AtNode *curves = AiNode(nullptr, AtString("curves"), AtString("bad"));
    AiNodeSetArray(curves, AtString("num_points"),
                   AiArrayConvert(uint32_t(counts.size()), 1, AI_TYPE_UINT, counts.data()));
    AiNodeSetArray(curves, AtString("points"), vectorArray(points));
    AiNodeSetArray(curves, AtString("radius"),
                   AiArrayConvert(uint32_t(radius.size()), 1, AI_TYPE_FLOAT, radius.data()));
    AiNodeSetStr(curves, AtString("basis"), AtString(basis));
    return curves;
}

AtNode *badPoints(const std::vector<AtVector> &points, const std::vector<float> &radius)
{
    AtNode *node = AiNode(nullptr, AtString("points"), AtString("bad"));
    AiNodeSetArray(node, AtString("points"), vectorArray(points));
    AiNodeSetArray(node, AtString("radius"),
                   AiArrayConvert(uint32_t(radius.size()), 1, AI_TYPE_FLOAT, radius.data()));
    return node;
}

// With a finite centre and a positive radius this is a valid sphere; the matrix cases use it so,
// leaving the matrix as the only cause.
AtNode *badSphere(AtVector centre, float radius)
{
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("bad"));
    AiNodeSetVec(sphere, AtString("center"), centre.x, centre.y, centre.z);
    AiNodeSetFlt(sphere, AtString("radius"), radius);
    return sphere;
}

const BadScene g_badScenes[] = {
    {"mesh with a NaN position",
     []
     {
         AtNode *mesh = quad(0, 0, 1, 1, "bad");
         AiNodeSetArray(mesh, AtString("vlist"), vectorArray({{0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: \"vlist\" holds positions that are not finite or beyond 1e18"},
    {"mesh with an infinite position",
     []
     {
         AtNode *mesh = quad(0, 0, 1, 1, "bad");
         AiNodeSetArray(mesh, AtString("vlist"), vectorArray({{0, 0, 0}, {inf, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: \"vlist\" holds positions that are not finite or beyond 1e18"},
    {"mesh with a position beyond Embree's range",
     []
     {
         AtNode *mesh = quad(0, 0, 1, 1, "bad");
         AiNodeSetArray(mesh, AtString("vlist"),
                        vectorArray({{0, 0, 0}, {1e20f, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: \"vlist\" holds positions that are not finite or beyond 1e18"},
    {"mesh placed beyond Embree's range by its matrix",
     []
     {
         AtNode *mesh = quad(0, 0, 1, 1, "bad");
         setMatrix(mesh, translation(0, 0, 1e20f));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: \"vlist\" holds positions that are not finite or beyond 1e18"},
    {"mesh with an index outside vlist",
     []
     {
         AtNode *mesh = quad(0, 0, 1, 1, "bad");
         // Four positions allow indices 0 to 3, so 4 is the first one outside.
         AiNodeSetArray(mesh, AtString("vidxs"), uintArray({0, 1, 2, 4}));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: \"vidxs\" holds indices outside \"vlist\""},
    {"mesh with a short vidxs",
     []
     {
         AtNode *mesh = quad(0, 0, 1, 1, "bad");
         AiNodeSetArray(mesh, AtString("vidxs"), uintArray({0, 1, 2}));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: \"nsides\" does not add up to the length of \"vidxs\""},
    {"mesh with a face of two sides",
     []
     {
         AtNode *mesh = quad(0, 0, 1, 1, "bad");
         // The sides still add up to four indices, so the length check passes and the face's size
         // is what gets reported.
         AiNodeSetArray(mesh, AtString("nsides"), uintArray({2, 2}));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: face 0 has fewer than three sides"},
    {"mesh without positions",
     []
     {
         AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("bad"));
         AiNodeSetArray(mesh, AtString("vidxs"), uintArray({0, 1, 2}));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: it has no \"vlist\" or no \"vidxs\""},
    {"subdivision mesh with a NaN position",
     []
     {
         AtNode *mesh = cube("bad");
         // The cube is a Catmull-Clark mesh, so this shows that positions are checked for
         // subdivision surfaces as well as for plain polygons.
         AiNodeSetArray(mesh, AtString("vlist"), vectorArray(std::vector<AtVector>(8, AtVector(nan, 0, 0))));
         return mesh;
     },
     "polymesh \"bad\" is not rendered: \"vlist\" holds positions that are not finite or beyond 1e18"},
    {"curves with a zero radius",
     [] {
         return badCurves({2}, {{0, 0, 0}, {1, 0, 0}}, {0.0f});
     },
     "curves \"bad\" is not rendered: it has points that are not finite or beyond 1e18, or radii that are "
     "not positive"},
    {"curves with a negative radius",
     [] {
         // The first radius is good and the second bad, so a check of the first value alone would
         // not be enough.
         return badCurves({2}, {{0, 0, 0}, {1, 0, 0}}, {0.1f, -0.1f});
     },
     "curves \"bad\" is not rendered: it has points that are not finite or beyond 1e18, or radii that are "
     "not positive"},
    {"curves with a NaN point",
     [] {
         return badCurves({2}, {{0, 0, 0}, {nan, 0, 0}}, {0.1f});
     },
     "curves \"bad\" is not rendered: it has points that are not finite or beyond 1e18, or radii that are "
     "not positive"},
    {"curves of a radius beyond Embree's range",
     [] {
         return badCurves({2}, {{0, 0, 0}, {1, 0, 0}}, {1e18f});
     },
     "curves \"bad\" is not rendered: it has points that are not finite or beyond 1e18, or radii that are "
     "not "
     "positive"},
    {"bezier curve of five points",
     [] { return badCurves({5}, std::vector<AtVector>(5, AtVector(0, 0, 0)), {0.1f}, "bezier"); },
     "curves \"bad\" is not rendered: curve 0 has a number of points that its basis cannot use"},
    {"curves with short points",
     [] {
         // Two curves of two points need four positions, and three are given.
         return badCurves({2, 2}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0.1f});
     },
     "curves \"bad\" is not rendered: \"num_points\" does not add up to the length of \"points\""},
    {"curves with a radius of a wrong count",
     [] {
         // One linear curve of three points could take one radius or three; two fits neither.
         return badCurves({3}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0.1f, 0.1f});
     },
     "curves \"bad\" is not rendered: \"radius\" has 2 values, which fits no count of its curves"},
    {"points with a zero radius",
     [] {
         return badPoints({{0, 0, 0}}, {0.0f});
     },
     "points \"bad\" is not rendered: it has points that are not finite or beyond 1e18, or radii that are "
     "not positive"},
    {"points with an infinite point",
     [] {
         return badPoints({{0, inf, 0}}, {0.1f});
     },
     "points \"bad\" is not rendered: it has points that are not finite or beyond 1e18, or radii that are "
     "not positive"},
    {"points beyond Embree's range",
     [] {
         return badPoints({{0, 0, 3e18f}}, {0.1f});
     },
     "points \"bad\" is not rendered: it has points that are not finite or beyond 1e18, or radii that are "
     "not "
     "positive"},
    {"points with a radius of a wrong count",
     [] {
         return badPoints({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {0.1f, 0.2f});
     },
     "points \"bad\" is not rendered: it needs \"points\" and one \"radius\" or one per point"},
    {"sphere with a negative radius",
     [] {
         return badSphere({0, 0, 0}, -1.0f);
     },
     "sphere \"bad\" is not rendered: its center is not finite or beyond 1e18, or its radius is not "
     "positive"},
    {"sphere with a NaN center",
     [] {
         return badSphere({nan, 0, 0}, 1.0f);
     },
     "sphere \"bad\" is not rendered: its center is not finite or beyond 1e18, or its radius is not "
     "positive"},
    {"sphere whose radius reaches beyond Embree's range",
     [] {
         return badSphere({0, 0, 0}, 1e19f);
     },
     "sphere \"bad\" is not rendered: its center is not finite or beyond 1e18, or its radius is not "
     "positive"},
    {"instance of nothing", [] { return AiNode(nullptr, AtString("ginstance"), AtString("bad")); },
     "ginstance \"bad\" is not rendered: its \"node\" names no shape"},
    {"instances drawing each other",
     []
     {
         AtNode *bad = AiNode(nullptr, AtString("ginstance"), AtString("bad"));
         AtNode *other = AiNode(nullptr, AtString("ginstance"), AtString("other"));
         AiNodeSetByte(other, AtString("visibility"), 0);
         AiNodeSetPtr(bad, AtString("node"), other);
         AiNodeSetPtr(other, AtString("node"), bad);
         return bad;
     },
     "ginstance \"bad\" is not rendered: its \"node\" leads back to an instance on its way"},
    {"shape with a NaN matrix",
     []
     {
         AtNode *sphere = badSphere({0, 0, 0}, 1.0f);
         AtMatrix m = AiM4Identity();
         m[3][1] = nan;
         setMatrix(sphere, m);
         return sphere;
     },
     "sphere \"bad\" is not rendered: its matrix is not finite"},
    {"shape with a matrix that is not affine",
     []
     {
         AtNode *sphere = badSphere({0, 0, 0}, 1.0f);
         AtMatrix m = AiM4Identity();
         m[3][3] = 0.0f;
         setMatrix(sphere, m);
         return sphere;
     },
     "sphere \"bad\" is not rendered: its matrix is not affine (its last column is not 0 0 0 1)"},
    {"shape with a singular matrix",
     []
     {
         AtNode *sphere = badSphere({0, 0, 0}, 1.0f);
         AtMatrix m = AiM4Identity();
         m[2][2] = 0.0f;
         setMatrix(sphere, m);
         return sphere;
     },
     "sphere \"bad\" is not rendered: its matrix is not invertible"},
};

TEST_F(RenderGeometry, BadShapesAreSkippedWithAWarningAndTheRestRenders)
{
    // The window is 4 wide with 40 pixels across, so the good quad covers 10 columns of 40 rows,
    // 400 pixels in full. Its sides lie on pixel borders, which allows the tight tolerance below.
    orthoCamera(2.0f);
    setResolution(40, 40);
    quad(-2.0f, -2.0f, -1.0f, 2.0f, "good"); // a quarter of the picture
    for (const BadScene &scene : g_badScenes)
    {
        SCOPED_TRACE(scene.label);
        AtNode *bad = scene.make();
        // Drops the messages of the previous scene, so the comparison below sees this render's
        // alone.
        log.clear();
        EXPECT_NEAR(render("A", "FLOAT").sum(0), 400.0, 1e-3);
        // Comparing the whole list also rules out a second warning, whether from this shape, from
        // the good quad or from a shape hidden earlier.
        EXPECT_EQ(log.warnings(), std::vector<std::string>{std::string("[render] ") + scene.warning});
        // Left visible, this shape would warn again in every later render and break the exact
        // comparison.
        AiNodeSetByte(bad, AtString("visibility"), 0);
    }
}

// What the preview cannot show is named in one warning per render, whatever the count: displacement,
// volumes, shapes of types it has no geometry for (compiled procedurals) and the lights' own light; the
// rest renders.
TEST_F(RenderGeometry, WhatCannotBeShownIsNamedOncePerRender)
{
    AiLoadPlugins(AI_RENDER_TEST_PLUGIN_DIR);
    orthoCamera(1.0f);
    for (const char *name : {"a", "b", "c", "d", "e"})
    {
        AtNode *mesh = quad(-1.0f, -1.0f, 0.0f, 1.0f, name);
        AiNodeSetArray(mesh, AtString("disp_map"),
                       AiArrayConvert(1, 1, AI_TYPE_NODE, std::vector<AtNode *>{flat(1, 1, 1)}.data()));
    }
    AiNode(nullptr, AtString("volume"), AtString("smoke"));
    AiNode(nullptr, AtString("test_procedural"), AtString("crowd"));
    AiNode(nullptr, AtString("test_light"), AtString("key"));
    AiNode(nullptr, AtString("test_light"), AtString("fill"));
    EXPECT_NEAR(coveredArea(render(), 1.0f), 2.0, 0.02);
    const std::vector<std::string> warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "[render] this preview does not show the displacement of \"a\", \"b\", \"c\", \"d\" "
              "and 1 more; the volumes \"smoke\"; the compiled procedurals \"crowd\"; the light of "
              "the lights \"key\", \"fill\" (it lights what it shows from the camera)");
}

TEST_F(RenderGeometry, BadOptionalArraysAreIgnoredWithAWarning)
{
    orthoCamera(1.0f);
    AtNode *mesh = quad(-0.5f, -0.5f, 0.5f, 0.5f, "mesh");
    AiNodeSetArray(mesh, AtString("nlist"), vectorArray({{0, 0, 1}}));
    // There is one index per corner, as needed, but the last one is 1 while "nlist" has a single
    // normal.
    AiNodeSetArray(mesh, AtString("nidxs"), uintArray({0, 0, 0, 1}));
    // Without indices the values would have to match the mesh directly, and two do not fit its
    // four vertices.
    AiNodeSetArray(mesh, AtString("uvlist"), AiArrayAllocate(2, 1, AI_TYPE_VECTOR2));
    AiNodeSetStr(mesh, AtString("subdiv_type"), AtString("none"));
    // The square keeps its full area of 1: a bad optional array costs the mesh that array and not
    // its place in the picture.
    EXPECT_NEAR(coveredArea(render(), 1.0f), 1.0, 0.01);
    const std::vector<std::string> expected = {
        "[render] polymesh \"mesh\": \"nidxs\" does not index \"nlist\" once per face-corner; it is ignored",
        "[render] polymesh \"mesh\": \"uvlist\" has 2 values but no \"uvidxs\"; it is ignored"};
    // The order counts too: the message on normals comes before the one on texture coordinates.
    EXPECT_EQ(log.warnings(), expected);

    log.clear();
    AtNode *subdivided = cube("subdivided");
    // The first mesh still has its bad arrays, so it is hidden to keep its two warnings out of the
    // next list.
    AiNodeSetByte(mesh, AtString("visibility"), 0);
    // Three indices do not form whole pairs, and setCreases gives them one sharpness.
    setCreases(subdivided, {0, 1, 2}, 1.0f);
    // The picture is not used; the render is needed for its messages.
    render();
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"[render] polymesh \"subdivided\": \"crease_idxs\" and "
                                       "\"crease_sharpness\" do not match the mesh; creases are "
                                       "ignored"});
}

} // namespace
