// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the converters: the input builds a mesh, curves, points, sphere or camera with random topology and
// primitive variables of every data type and interpolation (indices in and out of range), as one to five
// motion samples that may disagree, and converts them with NodeAlgo::convert (single or motion form) or with
// the motion converter of their own module (which may also be given no samples); every parameter of the nodes
// made is then read back through the parameter bridge. A Tovlin::Exception reaching the caller is an allowed
// outcome; anything else that leaves the library is a finding.

#include "FuzzSupport.h"

#include "TovlinArnold/CameraAlgo.h"
#include "TovlinArnold/CurvesAlgo.h"
#include "TovlinArnold/MeshAlgo.h"
#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/PointsAlgo.h"
#include "TovlinArnold/SphereAlgo.h"

#include "Tovlin/Exception.h"
#include "Tovlin/SimpleTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <numeric>
#include <vector>

using namespace TovlinArnoldFuzz;
using TovlinScene::PrimitiveVariable;

namespace
{

const char *const g_meshInterpolations[] = {"linear", "catmullClark", "bilinear", ""};
const char *const g_projections[] = {"perspective", "orthographic", "persp_camera",
                                     "polymesh",    "unknown",      ""};

// Interpolations as stored in a variable: the six named ones and two more values of the enumeration's range.
PrimitiveVariable::Interpolation drawInterpolation(FuzzedDataProvider &provider)
{
    return static_cast<PrimitiveVariable::Interpolation>(provider.ConsumeIntegralInRange(0, 7));
}

Tovlin::DataPtr drawPositions(FuzzedDataProvider &provider, size_t count)
{
    return drawV3fData(provider, count, Tovlin::GeometricData::Point);
}

Tovlin::DataPtr drawNormals(FuzzedDataProvider &provider, size_t count)
{
    return drawV3fData(provider, count, Tovlin::GeometricData::Normal);
}

Tovlin::DataPtr drawUVs(FuzzedDataProvider &provider, size_t count)
{
    return drawV2fData(provider, count, Tovlin::GeometricData::UV);
}

// Widths or radii: one per element, or a single value.
Tovlin::DataPtr drawWidths(FuzzedDataProvider &provider, size_t count)
{
    if (provider.ConsumeBool())
    {
        return new Tovlin::FloatData(drawFloat(provider));
    }
    std::vector<float> widths(drawCount(provider, count));
    for (float &width : widths)
    {
        width = drawFloat(provider);
    }
    return new Tovlin::FloatVectorData(std::move(widths));
}

using DataDrawer = Tovlin::DataPtr (*)(FuzzedDataProvider &, size_t);

// A variable of `interpolation` whose data `draw` makes, sized for that interpolation on `primitive` give or
// take one; or, indexed, a few values and about as many indices.
PrimitiveVariable drawVariable(FuzzedDataProvider &provider, const TovlinScene::Primitive *primitive,
                               PrimitiveVariable::Interpolation interpolation, DataDrawer draw)
{
    const size_t size = std::min<size_t>(primitive->interpolationSize(interpolation), 64);
    if (provider.ConsumeIntegralInRange(0, 3) == 0)
    {
        const Tovlin::DataPtr data = draw(provider, provider.ConsumeIntegralInRange<size_t>(0, 6));
        return PrimitiveVariable(interpolation, data, drawIndices(provider, size, Tovlin::size(data.get())));
    }
    return PrimitiveVariable(interpolation, draw(provider, size));
}

// A variable of a name the converters treat specially, with data of the type they look for: normals, uv sets,
// widths and radii, or the points' "type".
void addRoleVariable(FuzzedDataProvider &provider, TovlinScene::Primitive *primitive)
{
    const PrimitiveVariable::Interpolation interpolation = drawInterpolation(provider);
    switch (provider.ConsumeIntegralInRange(0, 3))
    {
    case 0:
        primitive->variables["N"] = drawVariable(provider, primitive, interpolation, drawNormals);
        break;
    case 1:
        primitive->variables[provider.PickValueInArray<const char *>({"uv", "st"})] =
            drawVariable(provider, primitive, interpolation, drawUVs);
        break;
    case 2:
        primitive->variables[provider.PickValueInArray<const char *>({"width", "radius", "constantwidth"})] =
            drawVariable(provider, primitive, interpolation, drawWidths);
        break;
    default:
        primitive->variables["type"] =
            PrimitiveVariable(PrimitiveVariable::Constant, new Tovlin::StringData(drawName(provider)));
        break;
    }
}

// A variable of any name, interpolation and data, or one that plays a role.
void addVariable(FuzzedDataProvider &provider, TovlinScene::Primitive *primitive)
{
    if (provider.ConsumeBool())
    {
        addRoleVariable(provider, primitive);
        return;
    }
    const std::string name = drawName(provider);
    primitive->variables[name] = drawVariable(provider, primitive, drawInterpolation(provider), drawData);
}

// Usually a usable "P", then a few variables of any kind.
void addVariables(FuzzedDataProvider &provider, TovlinScene::Primitive *primitive)
{
    if (provider.ConsumeIntegralInRange(0, 7) != 0)
    {
        const size_t count = primitive->interpolationSize(PrimitiveVariable::Vertex);
        primitive->variables["P"] =
            PrimitiveVariable(PrimitiveVariable::Vertex, drawPositions(provider, count));
    }
    const int n = provider.ConsumeIntegralInRange(0, 5);
    for (int i = 0; i < n; ++i)
    {
        addVariable(provider, primitive);
    }
}

std::vector<int> drawInts(FuzzedDataProvider &provider, size_t count, int min, int max)
{
    std::vector<int> values(count);
    for (int &value : values)
    {
        value = provider.ConsumeIntegralInRange(min, max);
    }
    return values;
}

std::vector<float> drawFloats(FuzzedDataProvider &provider, size_t count)
{
    std::vector<float> values(count);
    for (float &value : values)
    {
        value = drawFloat(provider);
    }
    return values;
}

// Faces of up to six corners over up to twelve vertices; creases and corners on some. Topology the object
// model refuses throws, and the input is skipped.
Tovlin::ObjectPtr drawMesh(FuzzedDataProvider &provider)
{
    const std::vector<int> verticesPerFace = drawInts(provider, provider.ConsumeIntegralInRange(0, 8), 0, 6);
    const int numVertices = provider.ConsumeIntegralInRange(1, 12);
    const size_t numCorners = std::accumulate(verticesPerFace.begin(), verticesPerFace.end(), size_t(0));
    const std::vector<int> vertexIds = drawInts(provider, numCorners, 0, numVertices - 1);
    TovlinScene::MeshPrimitivePtr mesh = new TovlinScene::MeshPrimitive(
        new Tovlin::IntVectorData(verticesPerFace), new Tovlin::IntVectorData(vertexIds),
        provider.PickValueInArray(g_meshInterpolations));
    // Without vertices, crease and corner ids are refused as they should be.
    const int maxId = std::max(static_cast<int>(mesh->interpolationSize(PrimitiveVariable::Vertex)) - 1, 0);
    if (provider.ConsumeBool())
    {
        const std::vector<int> lengths = drawInts(provider, provider.ConsumeIntegralInRange(0, 3), 1, 4);
        const std::vector<int> ids =
            drawInts(provider, std::accumulate(lengths.begin(), lengths.end(), size_t(0)), 0, maxId);
        const std::vector<float> sharpnesses = drawFloats(provider, lengths.size());
        mesh->setCreases(new Tovlin::IntVectorData(lengths), new Tovlin::IntVectorData(ids),
                         new Tovlin::FloatVectorData(sharpnesses));
    }
    if (provider.ConsumeBool())
    {
        const size_t numIds = provider.ConsumeIntegralInRange<size_t>(0, 3);
        const std::vector<int> ids = drawInts(provider, numIds, 0, maxId);
        const std::vector<float> sharpnesses = drawFloats(provider, numIds);
        mesh->setCorners(new Tovlin::IntVectorData(ids), new Tovlin::FloatVectorData(sharpnesses));
    }
    addVariables(provider, mesh.get());
    return mesh;
}

// A vertex count that the basis usually forms into whole segments.
int drawCurveVertexCount(FuzzedDataProvider &provider, const Tovlin::CubicBasisf &basis, bool periodic)
{
    if (provider.ConsumeIntegralInRange(0, 7) == 0)
    {
        return provider.ConsumeIntegralInRange(0, 12);
    }
    const int segments = provider.ConsumeIntegralInRange(periodic ? 1 : 0, 4);
    const int step = static_cast<int>(std::min(basis.step, 4u));
    return periodic ? segments * step : static_cast<int>(basis.numCoefficients()) + segments * step;
}

Tovlin::ObjectPtr drawCurves(FuzzedDataProvider &provider)
{
    const Tovlin::CubicBasisf basis = drawBasis(provider);
    const bool periodic = provider.ConsumeBool();
    std::vector<int> verticesPerCurve(provider.ConsumeIntegralInRange(0, 6));
    for (int &count : verticesPerCurve)
    {
        count = drawCurveVertexCount(provider, basis, periodic);
    }
    TovlinScene::CurvesPrimitivePtr curves =
        new TovlinScene::CurvesPrimitive(new Tovlin::IntVectorData(verticesPerCurve), basis, periodic);
    addVariables(provider, curves.get());
    return curves;
}

Tovlin::ObjectPtr drawPoints(FuzzedDataProvider &provider)
{
    TovlinScene::PointsPrimitivePtr points =
        new TovlinScene::PointsPrimitive(provider.ConsumeIntegralInRange<size_t>(0, 12));
    addVariables(provider, points.get());
    return points;
}

float drawSphereValue(FuzzedDataProvider &provider, float whole)
{
    return provider.ConsumeBool() ? whole : drawFloat(provider);
}

Tovlin::ObjectPtr drawSphere(FuzzedDataProvider &provider)
{
    const float radius = drawFloat(provider);
    const float zMin = drawSphereValue(provider, -1.0f);
    const float zMax = drawSphereValue(provider, 1.0f);
    const float thetaMax = drawSphereValue(provider, 360.0f);
    TovlinScene::SpherePrimitivePtr sphere = new TovlinScene::SpherePrimitive(radius, zMin, zMax, thetaMax);
    addVariables(provider, sphere.get());
    return sphere;
}

Imath::V2f drawV2f(FuzzedDataProvider &provider)
{
    const float x = drawFloat(provider);
    return Imath::V2f(x, drawFloat(provider));
}

Tovlin::ObjectPtr drawCamera(FuzzedDataProvider &provider)
{
    TovlinScene::CameraPtr camera = new TovlinScene::Camera;
    camera->setProjection(provider.PickValueInArray(g_projections));
    // Each setting keeps its default unless the input chooses to draw it.
    if (provider.ConsumeBool())
    {
        camera->setAperture(drawV2f(provider));
        camera->setApertureOffset(drawV2f(provider));
        camera->setFocalLength(drawFloat(provider));
        const int width = provider.ConsumeIntegralInRange(-1, 4096);
        camera->setResolution(Imath::V2i(width, provider.ConsumeIntegralInRange(-1, 4096)));
        camera->setPixelAspectRatio(drawFloat(provider));
    }
    if (provider.ConsumeBool())
    {
        camera->setClippingPlanes(drawV2f(provider));
        camera->setShutter(drawV2f(provider));
        camera->setFStop(drawFloat(provider));
        camera->setFocusDistance(drawFloat(provider));
        camera->setFocalLengthWorldScale(drawFloat(provider));
    }
    const int numParameters = provider.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < numParameters; ++i)
    {
        const std::string name = drawName(provider);
        camera->parameters()[Tovlin::InternedString(name.c_str())] = drawData(provider, 1);
    }
    return camera;
}

using ObjectDrawer = Tovlin::ObjectPtr (*)(FuzzedDataProvider &);

const ObjectDrawer g_objectDrawers[] = {drawMesh, drawCurves, drawPoints, drawSphere, drawCamera};

// A later motion sample: the first one again, its copy with new positions (perhaps of another count) or with
// one more variable (perhaps replacing one of the same name), a new object of the same kind, or of any kind.
Tovlin::ObjectPtr drawLaterSample(FuzzedDataProvider &provider, const Tovlin::Object *first,
                                  ObjectDrawer firstDrawer)
{
    const int choice = provider.ConsumeIntegralInRange(0, 4);
    if (choice == 3)
    {
        return firstDrawer(provider);
    }
    if (choice == 4)
    {
        return provider.PickValueInArray(g_objectDrawers)(provider);
    }
    Tovlin::ObjectPtr copy = first->copy();
    auto *primitive = Tovlin::runTimeCast<TovlinScene::Primitive>(copy.get());
    if (primitive && choice == 1)
    {
        const size_t count = primitive->interpolationSize(PrimitiveVariable::Vertex);
        primitive->variables["P"] =
            PrimitiveVariable(PrimitiveVariable::Vertex, drawPositions(provider, count));
    }
    else if (primitive && choice == 2)
    {
        addVariable(provider, primitive);
    }
    return copy;
}

template<typename T>
using TypedMotionConverter = AtNode *(*)(const std::vector<const T *> &, float, float, const std::string &,
                                         const AtNode *);

// Calls a module's own motion converter with the samples of its type, or sometimes with none.
template<typename T>
void convertTyped(FuzzedDataProvider &provider, const std::vector<const Tovlin::Object *> &samples,
                  const std::string &name, TypedMotionConverter<T> convert)
{
    std::vector<const T *> typed;
    if (provider.ConsumeIntegralInRange(0, 7) != 0)
    {
        for (const Tovlin::Object *sample : samples)
        {
            if (sample->typeId() == T::staticTypeId())
            {
                typed.push_back(static_cast<const T *>(sample));
            }
        }
    }
    const Imath::V2f times = drawV2f(provider);
    convert(typed, times.x, times.y, name, nullptr);
}

void convertWithModule(FuzzedDataProvider &provider, const std::vector<const Tovlin::Object *> &samples,
                       const std::string &name)
{
    using namespace TovlinArnold;
    switch (samples.front()->typeId())
    {
    case Tovlin::MeshPrimitiveTypeId:
        convertTyped<TovlinScene::MeshPrimitive>(provider, samples, name, MeshAlgo::convert);
        break;
    case Tovlin::CurvesPrimitiveTypeId:
        convertTyped<TovlinScene::CurvesPrimitive>(provider, samples, name, CurvesAlgo::convert);
        break;
    case Tovlin::PointsPrimitiveTypeId:
        convertTyped<TovlinScene::PointsPrimitive>(provider, samples, name, PointsAlgo::convert);
        break;
    case Tovlin::SpherePrimitiveTypeId:
        convertTyped<TovlinScene::SpherePrimitive>(provider, samples, name, SphereAlgo::convert);
        break;
    default:
        convertTyped<TovlinScene::Camera>(provider, samples, name, CameraAlgo::convert);
        break;
    }
}

// Through the dispatch, single or motion form, or through the module of the first sample's type.
void convert(FuzzedDataProvider &provider, const std::vector<const Tovlin::Object *> &samples)
{
    FuzzUniverse universe;
    const std::string name = drawName(provider);
    switch (provider.ConsumeIntegralInRange(0, 3))
    {
    case 0:
        TovlinArnold::NodeAlgo::convert(samples.front(), name, nullptr);
        break;
    case 1:
        convertWithModule(provider, samples, name);
        break;
    default:
    {
        const Imath::V2f times = drawV2f(provider);
        TovlinArnold::NodeAlgo::convert(samples, times.x, times.y, name, nullptr);
        break;
    }
    }
    readBackAllNodes();
}

// Up to five sample times, evenly spaced or not.
void checkTimes(FuzzedDataProvider &provider)
{
    std::vector<float> times(provider.ConsumeIntegralInRange<size_t>(0, 5));
    for (size_t i = 0; i < times.size(); ++i)
    {
        times[i] = provider.ConsumeBool() ? float(i) / float(times.size()) : drawFloat(provider);
    }
    TovlinArnold::NodeAlgo::ensureUniformTimeSamples(times);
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
    const ObjectDrawer firstDrawer = provider.PickValueInArray(g_objectDrawers);
    std::vector<Tovlin::ObjectPtr> objects;
    try
    {
        objects.push_back(firstDrawer(provider));
        const int numSamples = provider.ConsumeIntegralInRange(1, 5);
        for (int i = 1; i < numSamples; ++i)
        {
            objects.push_back(drawLaterSample(provider, objects.front().get(), firstDrawer));
        }
    }
    catch (const Tovlin::Exception &)
    {
        // Topology that the object model refuses: not an input the library can be given.
        return -1;
    }

    std::vector<const Tovlin::Object *> samples;
    for (const Tovlin::ObjectPtr &object : objects)
    {
        samples.push_back(object.get());
    }
    try
    {
        convert(provider, samples);
    }
    catch (const Tovlin::Exception &)
    {
    }
    try
    {
        checkTimes(provider);
    }
    catch (const Tovlin::Exception &)
    {
    }
    return 0;
}
