// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "DemoScene.h"

#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/SplineData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <cmath>

using namespace TovlinArnoldTool;
using Imath::Color3f;
using Imath::V2f;
using Imath::V3f;
using TovlinScene::PrimitiveVariable;

namespace
{

// Builds a fixed scene in memory from generated geometry and cameras. Generator functions each
// return one object; those that take a time are passed as callbacks to animatedObject(), which
// runs them once per demo sample time, while still objects are built once and wrapped by
// staticObject(). demoScene() places the results and returns them as a list. The sample times are
// the one piece of shared state: they drive the motion samples, the camera path and the shutter
// range, so these stay in step.
const float g_twoPi = 2.0f * static_cast<float>(M_PI);
const int g_planeResolution = 8;
const int g_hairCount = 4;
// Two cubic bezier segments share their middle vertex, so a strand needs 4 + 3 = 7 vertices;
// another length must also be a multiple of three plus one.
const int g_hairVertices = 7;
// The same for every sample time, so that particle i of one sample is particle i of the next.
const int g_particleCount = 40;

// Takes the vector by value and moves it on: a temporary is not copied here, while a caller that
// passes a named vector keeps its own, as hair() needs when it reads points.size() after handing
// over the points.
Tovlin::IntVectorDataPtr ints(std::vector<int> values)
{
    return new Tovlin::IntVectorData(std::move(values));
}

Tovlin::FloatVectorDataPtr floats(std::vector<float> values)
{
    return new Tovlin::FloatVectorData(std::move(values));
}

// The interpretation records whether the values are points or normals, which the numbers alone do
// not tell.
Tovlin::V3fVectorDataPtr vectors(std::vector<V3f> values,
                                 Tovlin::GeometricData::Interpretation interpretation)
{
    return new Tovlin::V3fVectorData(std::move(values), interpretation);
}

Tovlin::V2fVectorDataPtr uvs(std::vector<V2f> values)
{
    return new Tovlin::V2fVectorData(std::move(values), Tovlin::GeometricData::UV);
}

Imath::M44f translation(const V3f &offset)
{
    return Imath::M44f().setTranslation(offset);
}

// One sample, no sample times and one matrix: nothing about the object moves.
SceneObject staticObject(const std::string &name, Tovlin::ConstObjectPtr object, const V3f &position)
{
    return SceneObject{"/demo/" + name, {std::move(object)}, {}, {translation(position)}};
}

/// One sample of the object per demo sample time, made by `sample(time)`.
template<typename MakeSample>
SceneObject animatedObject(const std::string &name, const std::vector<Imath::M44f> &transforms,
                           MakeSample sample)
{
    // `transforms` holds either one matrix, for an object that only deforms, or one per sample
    // time in the same order, as demoScene() builds for the moving camera.
    SceneObject result{"/demo/" + name, {}, demoSampleTimes(), transforms};
    for (float time : demoSampleTimes())
    {
        result.samples.push_back(sample(time));
    }
    return result;
}

/// A unit cube of six quads rendered as a subdivision surface, its top rim creased and one corner sharp.
Tovlin::ConstObjectPtr subdivisionCube()
{
    std::vector<V3f> points;
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose the signs of x, y and z: corner 5 (binary 101) is (0.5, -0.5, 0.5).
        // The index lists below rely on this numbering.
        points.emplace_back(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
    }
    // Each face lists its corners counter-clockwise seen from outside: 4, 5, 7, 6 gives a normal
    // along +z.
    TovlinScene::MeshPrimitivePtr mesh = new TovlinScene::MeshPrimitive(
        ints({4, 4, 4, 4, 4, 4}),
        ints({0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5}), "catmullClark",
        vectors(points, Tovlin::GeometricData::Point));
    // One crease of five ids: the loop 4, 5, 7, 6 round the face at z = 0.5 repeats its first
    // vertex, without which the edge from 6 to 4 would stay smooth.
    mesh->setCreases(ints({5}), ints({4, 5, 7, 6, 4}), floats({3.0f}));
    mesh->setCorners(ints({0}), floats({10.0f}));

    // Every face reuses the same four uvs, so the 24 face corners index a list of four values.
    std::vector<int> cornerIndices;
    for (int face = 0; face < 6; ++face)
    {
        cornerIndices.insert(cornerIndices.end(), {0, 1, 2, 3});
    }
    mesh->variables["uv"] =
        PrimitiveVariable(PrimitiveVariable::FaceVarying, uvs({V2f(0, 0), V2f(1, 0), V2f(1, 1), V2f(0, 1)}),
                          ints(cornerIndices));

    std::vector<V2f> projected;
    std::vector<V3f> normals;
    std::vector<Color3f> colours;
    for (const V3f &p : points)
    {
        // Projected along z, so corners that differ only in z share a uv.
        projected.emplace_back(p.x + 0.5f, p.y + 0.5f);
        // The cube is centred on the origin, so the direction to a corner serves as its smooth
        // normal.
        normals.push_back(p.normalized());
        colours.emplace_back(p.x + 0.5f, p.y + 0.5f, p.z + 0.5f);
    }
    mesh->variables["uv1"] = PrimitiveVariable(PrimitiveVariable::Vertex, uvs(projected));
    mesh->variables["N"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, vectors(normals, Tovlin::GeometricData::Normal));
    mesh->variables["Cs"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, new Tovlin::Color3fVectorData(colours));
    return mesh;
}

/// A square grid of quads in the xz plane, rippled along x with a phase that moves with `time`.
Tovlin::ConstObjectPtr deformingPlane(float time)
{
    const int n = g_planeResolution;
    std::vector<int> verticesPerFace(n * n, 4);
    std::vector<int> vertexIds;
    for (int row = 0; row < n; ++row)
    {
        for (int column = 0; column < n; ++column)
        {
            // A row has n + 1 points, one more than its quads. With n = 8, row 1 and column 2 give
            // the quad 11, 20, 21, 12, whose winding faces +y like the normals below.
            const int corner = row * (n + 1) + column;
            vertexIds.insert(vertexIds.end(), {corner, corner + n + 1, corner + n + 2, corner + 1});
        }
    }

    std::vector<V3f> points;
    std::vector<V3f> normals;
    std::vector<V2f> coordinates;
    for (int row = 0; row <= n; ++row)
    {
        for (int column = 0; column <= n; ++column)
        {
            const V2f uv(static_cast<float>(column) / n, static_cast<float>(row) / n);
            const float phase = g_twoPi * (uv.x + time);
            points.emplace_back(2 * uv.x - 1, 0.2f * std::sin(phase), 2 * uv.y - 1);
            // The normal is (-dy/dx, 1, 0) before scaling. The height is 0.2 sin(phase) and x = 2u
            // - 1, so du/dx is the factor 0.5; a change to the ripple's height or the plane's
            // width must be made here too.
            normals.push_back(V3f(-0.2f * g_twoPi * 0.5f * std::cos(phase), 1, 0).normalized());
            coordinates.push_back(uv);
        }
    }
    TovlinScene::MeshPrimitivePtr mesh = new TovlinScene::MeshPrimitive(
        ints(verticesPerFace), ints(vertexIds), "linear", vectors(points, Tovlin::GeometricData::Point));
    mesh->variables["N"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, vectors(normals, Tovlin::GeometricData::Normal));
    mesh->variables["uv"] = PrimitiveVariable(PrimitiveVariable::Vertex, uvs(coordinates));
    return mesh;
}

/// Strands of two bezier segments each, tapering towards their tips and facing +z.
Tovlin::ConstObjectPtr hair()
{
    std::vector<V3f> points;
    std::vector<float> widths;
    std::vector<V2f> rootCoordinates;
    for (int strand = 0; strand < g_hairCount; ++strand)
    {
        for (int vertex = 0; vertex < g_hairVertices; ++vertex)
        {
            // Runs from 0 at the root to exactly 1 at the tip, which takes the width from 0.06 to
            // 0.01.
            const float height = static_cast<float>(vertex) / (g_hairVertices - 1);
            points.emplace_back(0.3f * strand + 0.1f * std::sin(3 * height), 1.5f * height, 0);
            widths.push_back(0.06f - 0.05f * height);
        }
        // One uv per strand, with u at 0, 1/3, 2/3 and 1; the division needs at least two strands.
        rootCoordinates.emplace_back(static_cast<float>(strand) / (g_hairCount - 1), 0);
    }
    TovlinScene::CurvesPrimitivePtr curves = new TovlinScene::CurvesPrimitive(
        ints(std::vector<int>(g_hairCount, g_hairVertices)), Tovlin::CubicBasisf::bezier(), false,
        vectors(points, Tovlin::GeometricData::Point));
    curves->variables["width"] = PrimitiveVariable(PrimitiveVariable::Vertex, floats(widths));
    curves->variables["N"] =
        PrimitiveVariable(PrimitiveVariable::Vertex, vectors(std::vector<V3f>(points.size(), V3f(0, 0, 1)),
                                                             Tovlin::GeometricData::Normal));
    curves->variables["uv"] = PrimitiveVariable(PrimitiveVariable::Uniform, uvs(rootCoordinates));
    return curves;
}

/// Spheres on a helix that rises with `time`, growing along it.
Tovlin::ConstObjectPtr particles(float time)
{
    std::vector<V3f> points;
    std::vector<float> widths;
    for (int i = 0; i < g_particleCount; ++i)
    {
        const float angle = 0.5f * static_cast<float>(i);
        // Time only shifts the height; the angle and the width depend on i alone, so each particle
        // moves straight up.
        points.emplace_back(0.8f * std::cos(angle), 0.05f * static_cast<float>(i) + time,
                            0.8f * std::sin(angle));
        widths.push_back(0.05f + 0.002f * static_cast<float>(i));
    }
    TovlinScene::PointsPrimitivePtr result =
        new TovlinScene::PointsPrimitive(vectors(points, Tovlin::GeometricData::Point));
    result->variables["type"] =
        PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::StringData("sphere"));
    result->variables["width"] = PrimitiveVariable(PrimitiveVariable::Vertex, floats(widths));
    return result;
}

Tovlin::ConstObjectPtr sphere()
{
    TovlinScene::SpherePrimitivePtr result = new TovlinScene::SpherePrimitive(0.75f);
    result->variables["Cs"] =
        PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::Color3fData(Color3f(0.8f, 0.2f, 0.1f)));
    return result;
}

/// A 35mm-style camera: a 36 x 24 film back, shutter open around the frame, clipping from 0.1 to 1000.
TovlinScene::CameraPtr filmCamera(float focalLength, float fStop, float focusDistance)
{
    TovlinScene::CameraPtr camera = new TovlinScene::Camera;
    camera->setProjection("perspective");
    // 36 / 24 and 1920 / 1280 are both 1.5, so the film back matches the picture's shape; change
    // the two together.
    camera->setAperture(V2f(36, 24));
    camera->setResolution(Imath::V2i(1920, 1280));
    camera->setFocalLength(focalLength);
    camera->setFStop(fStop);
    camera->setFocusDistance(focusDistance);
    camera->setClippingPlanes(V2f(0.1f, 1000));
    // The shutter spans the first to the last sample time, so the motion samples cover all of it.
    camera->setShutter(V2f(demoSampleTimes().front(), demoSampleTimes().back()));
    return camera;
}

/// The main camera: a depth of field focused on the hair that leaves the cube and the sphere recognisable, a
/// film back shifted to the right, a gentle zoom over the shutter and a shutter that opens and closes
/// smoothly along its curve.
Tovlin::ConstObjectPtr camera(float time)
{
    // The focus distance of 14 is the gap in z between this camera and the hair, as demoScene()
    // places them.
    TovlinScene::CameraPtr result = filmCamera(40 + time, 32.0f, 14);
    result->setApertureOffset(V2f(1.8f, 0));
    Tovlin::Splineff shutter(Tovlin::CubicBasisf::bezier());
    // The middle two points are bezier control points that the curve does not reach: it peaks at
    // 0.75 halfway through.
    shutter.points = {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
    result->parameters()["shutter_curve"] = new Tovlin::SplineffData(shutter);
    result->parameters()["shutter_type"] = new Tovlin::StringData("curve");
    return result;
}

/// A camera that zooms in and follows focus while it moves to the right.
Tovlin::ConstObjectPtr animatedCamera(float time)
{
    // Over the times -0.25, 0 and 0.25 the focal length is 30, 50 and 70 and the focus distance
    // 13, 14 and 15.
    return filmCamera(50 + 80 * time, 4, 14 + 4 * time);
}

} // namespace

const std::vector<float> &TovlinArnoldTool::demoSampleTimes()
{
    // Evenly spaced, as the conversion requires of motion samples. Being static, the list outlives
    // every reference handed out.
    static const std::vector<float> times{-0.25f, 0.0f, 0.25f};
    return times;
}

HostScene TovlinArnoldTool::demoScene()
{
    std::vector<Imath::M44f> cameraPath;
    for (float time : demoSampleTimes())
    {
        // x runs through -1, 0 and 1, one matrix per sample time, paired by index with the samples
        // of animatedCamera().
        cameraPath.push_back(translation(V3f(4 * time, 2, 14)));
    }

    HostScene scene;
    // The conversion returns its messages in the order of this list.
    scene.objects = {
        staticObject("subdivisionCube", subdivisionCube(), V3f(-3.2f, 0, 3)),
        animatedObject("deformingPlane", {translation(V3f(-1.5f, 0, 0))}, deformingPlane),
        staticObject("hair", hair(), V3f(1, 0, 0)),
        animatedObject("particles", {translation(V3f(3, 0, 0))}, particles),
        staticObject("sphere", sphere(), V3f(6, 0, -4)),
        animatedObject("camera", {translation(V3f(0, 1, 14))}, camera),
        animatedObject("animatedCamera", cameraPath, animatedCamera),
    };
    return scene;
}
