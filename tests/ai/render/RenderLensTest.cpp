// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Depth of field: a small sphere on the axis of a perspective camera spreads into the lens's circle of
// confusion, measured by the spread of its coverage around its centre.

#include "RenderTestSupport.h"

namespace
{

using RenderLens = RenderTest;

/// The mean squared distance in pixels of the picture's coverage from its centroid.
double coverageSpread(const Picture &picture)
{
    double sum = 0, mx = 0, my = 0;
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            const double a = picture.at(x, y, 3);
            sum += a;
            mx += a * (x + 0.5);
            my += a * (y + 0.5);
        }
    }
    mx /= sum;
    my /= sum;
    double spread = 0;
    for (int y = 0; y < picture.height; ++y)
    {
        for (int x = 0; x < picture.width; ++x)
        {
            spread +=
                picture.at(x, y, 3) * ((x + 0.5 - mx) * (x + 0.5 - mx) + (y + 0.5 - my) * (y + 0.5 - my));
        }
    }
    return spread / sum;
}

TEST_F(RenderLens, ASphereAwayFromFocusSpreadsIntoTheCircleOfConfusion)
{
    // The camera at z = 10 with a fov of 90 (the window's half width 1 is 100 pixels at unit depth),
    // focused at 10. A point at depth D is seen through the lens of radius A at the pixels
    // A |1 - F / D| / (F tan 45°) · 100 from its centre: a circle of confusion of diameter
    // 200 A |1 - F / D| / F pixels. Each sphere's sharp image is a disc of radius 100 r / D = 2 pixels.
    // Spreads add: the lens's (R² / 2 for a disc of radius R, R² (2 + cos(2π / n)) / 6 for a polygon of n
    // sides inscribed in it), the sphere's image's (its radius² / 2) and the pixel filter's (1 / 6).
    setResolution(200, 200);
    AiNodeSetInt(options, AtString("AA_samples"), 16);
    AtNode *camera = perspCamera(90.0f, 10.0f);
    AtNode *sphere = AiNode(nullptr, AtString("sphere"), AtString("sphere"));
    const struct
    {
        const char *label;
        float depth, radius, aperture, focus;
        int blades;
        double diameter;
    } cases[] = {
        {"nearer than focus", 5, 0.1f, 1, 10, 0, 20},
        {"farther than focus", 20, 0.4f, 1, 10, 0, 10},
        {"at focus", 10, 0.2f, 1, 10, 0, 0},
        {"without aperture", 5, 0.1f, 0, 10, 0, 0},
        {"square aperture", 5, 0.1f, 1, 10, 4, 20},
        {"hexagonal aperture", 5, 0.1f, 1, 10, 6, 20},
        // Without a focus distance there is no focus plane: no depth of field, and a warning.
        {"focus distance 0", 5, 0.1f, 1, 0, 0, 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        AiNodeSetVec(sphere, AtString("center"), 0.0f, 0.0f, 10.0f - c.depth);
        AiNodeSetFlt(sphere, AtString("radius"), c.radius);
        AiNodeSetFlt(camera, AtString("aperture_size"), c.aperture);
        AiNodeSetFlt(camera, AtString("focus_distance"), c.focus);
        AiNodeSetInt(camera, AtString("aperture_blades"), c.blades);
        const double lens = c.blades ? (2 + std::cos(2 * M_PI / c.blades)) / 6 : 0.5;
        const double image = 100.0 * c.radius / c.depth;
        const double lensSpread = coverageSpread(render()) - image * image / 2 - 1.0 / 6;
        EXPECT_NEAR(2 * std::sqrt(std::max(0.0, lensSpread / lens)), c.diameter, 1.0);
        std::vector<std::string> warnings;
        if (c.focus <= 0)
        {
            warnings = {
                "[render] camera \"camera\": its focus distance is not positive; rendered without depth "
                "of field"};
        }
        EXPECT_EQ(log.warnings(), warnings);
        log.clear();
    }
}

} // namespace
