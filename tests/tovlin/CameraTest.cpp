// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/Camera.h"

#include "Tovlin/SimpleTypedData.h"

#include "Builders.h"

#include <gtest/gtest.h>

using namespace Tovlin;
using namespace TovlinScene;
using namespace TovlinTest;

// Checks a camera's default settings, the frustum it derives from projection, aperture, offset and
// focal length, and the independence of its copies. Each test builds its own cameras through make,
// so no state passes from one test to the next. The frustum test drives the setters from a table
// and reads the result back as a 2D box, while the copy test changes one object and looks at the
// other.
TEST(CameraTest, Defaults)
{
    const CameraPtr camera = make<Camera>();
    EXPECT_EQ(camera->getProjection(), "orthographic");
    EXPECT_EQ(camera->getAperture(), Imath::V2f(2, 2));
    EXPECT_EQ(camera->getApertureOffset(), Imath::V2f(0, 0));
    EXPECT_EQ(camera->getFocalLength(), 1);
    EXPECT_EQ(camera->getResolution(), Imath::V2i(640, 480));
    EXPECT_EQ(camera->getPixelAspectRatio(), 1);
    EXPECT_EQ(camera->getClippingPlanes(), Imath::V2f(0.01f, 100000));
    EXPECT_EQ(camera->getShutter(), Imath::V2f(0, 0));
    EXPECT_EQ(camera->getFStop(), 0);
    EXPECT_EQ(camera->getFocusDistance(), 1);
    EXPECT_EQ(camera->getFocalLengthWorldScale(), 0.1f);
    EXPECT_TRUE(camera->parameters().empty());
    EXPECT_TRUE(camera->isInstanceOf(ObjectTypeId));
    EXPECT_FALSE(camera->isInstanceOf(BlindDataHolderTypeId));
}

TEST(CameraTest, Frustum)
{
    // For "perspective" each bound is (offset ± aperture / 2) / focalLength: with aperture 2,
    // offset 1 and focal length 2, x runs from (1 - 1) / 2 = 0 to (1 + 1) / 2 = 1. The other
    // projections leave the focal length out, so the same numbers give 0 to 2 for "orthographic",
    // and an unknown name such as "fisheye" is treated the same way.
    const struct
    {
        const char *label;
        std::string projection;
        Imath::V2f aperture;
        Imath::V2f offset;
        float focalLength;
        Imath::Box2f expected;
    } table[] = {
        {"perspective", "perspective", {1, 0.5f}, {0, 0}, 1, {{-0.5f, -0.25f}, {0.5f, 0.25f}}},
        {"perspective, offset and focal length", "perspective", {2, 1}, {1, 0}, 2, {{0, -0.25f}, {1, 0.25f}}},
        {"orthographic", "orthographic", {2, 1}, {1, 0}, 2, {{0, -0.5f}, {2, 0.5f}}},
        {"other projection", "fisheye", {2, 1}, {0, 0}, 4, {{-1, -0.5f}, {1, 0.5f}}},
    };
    for (const auto &r : table)
    {
        SCOPED_TRACE(r.label);
        const CameraPtr camera = make<Camera>();
        camera->setProjection(r.projection);
        camera->setAperture(r.aperture);
        camera->setApertureOffset(r.offset);
        camera->setFocalLength(r.focalLength);
        EXPECT_EQ(camera->frustum().min, r.expected.min);
        EXPECT_EQ(camera->frustum().max, r.expected.max);
    }
}

TEST(CameraTest, CopyCopiesParameters)
{
    const CameraPtr camera = make<Camera>();
    camera->setProjection("perspective");
    camera->setFStop(2);
    camera->parameters()["near_clip"] = make<FloatData>(0.5f);
    const CameraPtr copy = camera->copy();
    EXPECT_TRUE(copy->isEqualTo(camera.get()));
    // This compares pointers, not values: the copy must own a separate data object, although
    // isEqualTo has just found the contents equal.
    EXPECT_NE(copy->parameters().at("near_clip"), camera->parameters().at("near_clip"));

    runTimeCast<FloatData>(copy->parameters().at("near_clip"))->writable() = 2;
    EXPECT_EQ(runTimeCast<FloatData>(camera->parameters().at("near_clip"))->readable(), 0.5f);
    EXPECT_FALSE(copy->isEqualTo(camera.get()));

    // This copy is taken from the unchanged camera, so the focus distance alone makes it differ.
    const CameraPtr other = camera->copy();
    other->setFocusDistance(3);
    EXPECT_FALSE(other->isEqualTo(camera.get()));
}
