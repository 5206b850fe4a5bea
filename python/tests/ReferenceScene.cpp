// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Writes the scene text of the objects that test_conversion.py builds from Python, built here in C++: a
// subdivision mesh with a crease, a corner, an indexed uv set, a colour and a uniform user variable; bezier
// curves with widths; sphere-mode points with widths; a sphere with a user variable; a perspective camera.
// Each is converted once with one sample and once with two motion samples over [0, 1] (the second sample
// moved up by 1 in z, the sphere's radius 3, the camera's focal length 50). Usage: ReferenceScene FILE

#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/UniverseBlock.h"

#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <ai.h>

#include <iostream>

using namespace Tovlin;
using namespace TovlinScene;

namespace
{

V3fVectorDataPtr points(const std::vector<Imath::V3f> &values, float dz)
{
    std::vector<Imath::V3f> moved = values;
    for (Imath::V3f &p : moved)
    {
        p.z += dz;
    }
    return new V3fVectorData(moved, GeometricData::Point);
}

ObjectPtr mesh(float dz)
{
    MeshPrimitivePtr result = new MeshPrimitive(
        new IntVectorData({4, 4}), new IntVectorData({0, 1, 4, 3, 1, 2, 5, 4}), "catmullClark",
        points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, dz));
    result->setCreases(new IntVectorData({2}), new IntVectorData({1, 4}), new FloatVectorData({2.5f}));
    result->setCorners(new IntVectorData({0}), new FloatVectorData({4.0f}));
    result->variables["uv"] = PrimitiveVariable(
        PrimitiveVariable::FaceVarying,
        new V2fVectorData({{0, 0}, {0.5f, 0}, {1, 0}, {0, 1}, {0.5f, 1}, {1, 1}}, GeometricData::UV),
        new IntVectorData({0, 1, 4, 3, 1, 2, 5, 4}));
    result->variables["Cs"] = PrimitiveVariable(
        PrimitiveVariable::Vertex,
        new Color3fVectorData({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}}));
    result->variables["temperature"] =
        PrimitiveVariable(PrimitiveVariable::Uniform, new FloatVectorData({20.0f, 30.0f}));
    return result;
}

ObjectPtr curves(float dz)
{
    CurvesPrimitivePtr result = new CurvesPrimitive(
        new IntVectorData({4, 4}), CubicBasisf::bezier(), false,
        points({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 2, 0}, {2, 0, 0}, {2, 1, 0}, {3, 1, 0}, {3, 2, 0}}, dz));
    result->variables["width"] = PrimitiveVariable(
        PrimitiveVariable::Vertex, new FloatVectorData({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}));
    return result;
}

ObjectPtr pointCloud(float dz)
{
    PointsPrimitivePtr result = new PointsPrimitive(points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, dz));
    result->variables["width"] = PrimitiveVariable(PrimitiveVariable::Vertex, new FloatVectorData({1, 2, 3}));
    result->variables["type"] = PrimitiveVariable(PrimitiveVariable::Constant, new StringData("sphere"));
    return result;
}

ObjectPtr sphere(float radius)
{
    SpherePrimitivePtr result = new SpherePrimitive(radius);
    result->variables["weight"] = PrimitiveVariable(PrimitiveVariable::Constant, new FloatData(0.25f));
    return result;
}

ObjectPtr camera(float focalLength)
{
    CameraPtr result = new Camera;
    result->setProjection("perspective");
    result->setFocalLength(focalLength);
    result->setAperture({36, 24});
    result->setApertureOffset({1, 0});
    result->setClippingPlanes({0.1f, 1000});
    result->setShutter({-0.25f, 0.25f});
    result->setFStop(2.8f);
    result->setFocusDistance(10);
    return result;
}

/// Converts the object made by `make` alone, as "<name>", and as two motion samples, as "<name>Moving".
void convertBoth(const char *name, ObjectPtr (*make)(float), float still, float moved)
{
    const ObjectPtr first = make(still);
    const ObjectPtr second = make(moved);
    TovlinArnold::NodeAlgo::convert(first.get(), name, nullptr);
    TovlinArnold::NodeAlgo::convert({first.get(), second.get()}, 0.0f, 1.0f, std::string(name) + "Moving",
                                    nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ReferenceScene FILE\n";
        return 2;
    }
    TovlinArnold::UniverseBlock block(true);
    convertBoth("mesh", mesh, 0, 1);
    convertBoth("curves", curves, 0, 1);
    convertBoth("points", pointCloud, 0, 1);
    convertBoth("sphere", sphere, 2, 3);
    convertBoth("camera", camera, 35, 50);
    return AiSceneWrite(nullptr, argv[1]) ? 0 : 1;
}
