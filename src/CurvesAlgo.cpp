// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/CurvesAlgo.h"

#include "Arrays.h"
#include "ConverterRegistration.h"
#include "MessageContexts.h"
#include "Motion.h"
#include "Names.h"
#include "Radius.h"

#include "TovlinArnold/ParameterAlgo.h"
#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/MessageHandler.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/CurvesAlgo.h"

#include <boost/format.hpp>

#include <cstdint>

using namespace TovlinArnold;
using TovlinScene::CurvesPrimitive;
using TovlinScene::Primitive;
using TovlinScene::PrimitiveVariable;

namespace
{

const AtString g_basisArnoldString("basis");
const AtString g_bezierArnoldString("bezier");
const AtString g_bSplineArnoldString("b-spline");
const AtString g_catmullRomArnoldString("catmull-rom");
const AtString g_curvesArnoldString("curves");
const AtString g_linearArnoldString("linear");
const AtString g_numPointsArnoldString("num_points");
const AtString g_orientationsArnoldString("orientations");
const AtString g_orientedArnoldString("oriented");
const AtString g_uvsArnoldString("uvs");

// Variables the converter writes itself, kept away from the generic user-parameter conversion.
const char *g_ignoredNames[] = {"P", "N", "width", "radius", "uv", nullptr};

const Detail::ConverterRegistration<CurvesPrimitive, CurvesAlgo::convert, CurvesAlgo::convert> g_registration;

static_assert(sizeof(Imath::V2f) == sizeof(AtVector2), "uv values are VECTOR2 elements as they are");

bool needsResampling(const std::string &name, const PrimitiveVariable &variable)
{
    // A variable without data has nothing to resample; the user-parameter conversion reports it.
    return variable.interpolation == PrimitiveVariable::Vertex && variable.data && name != "P" && name != "N";
}

// Radii and widths of float values that the radius writer resamples as it writes them (radiusKey), so that
// they are read once.
bool resampledAsRadii(const std::string &name, const PrimitiveVariable &variable)
{
    return (name == "radius" || name == "width") && !variable.indices &&
           variable.data->isInstanceOf(Tovlin::FloatVectorData::staticTypeId());
}

// The curves themselves for the linear basis; otherwise, when they have Vertex variables besides "P" and "N",
// one copy with those variables resampled to Varying, so that they hold a value per evaluated point (float
// radii and widths stay Vertex values, which radiusKey resamples). A variable that cannot be resampled (not
// one value of vector data per vertex, or indices outside its values; for a Vertex variable that is what the
// object model's validity test asks) is left out of the copy with a warning.
TovlinScene::ConstCurvesPrimitivePtr resampleCurves(const CurvesPrimitive *curves)
{
    if (curves->basis() == Tovlin::CubicBasisf::linear())
    {
        return curves;
    }
    TovlinScene::CurvesPrimitivePtr copy;
    for (const auto &[name, variable] : curves->variables)
    {
        if (!needsResampling(name, variable))
        {
            continue;
        }
        if (!copy)
        {
            copy = curves->copy();
        }
        if (!curves->isPrimitiveVariableValid(variable))
        {
            Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::curves,
                        boost::format("Variable \"%s\" cannot be resampled (its data does not fit its Vertex "
                                      "interpolation) - ignoring it.") %
                            name);
            copy->variables.erase(name);
            continue;
        }
        if (resampledAsRadii(name, variable))
        {
            continue;
        }
        TovlinScene::CurvesAlgo::resamplePrimitiveVariable(copy.get(), copy->variables.at(name),
                                                           PrimitiveVariable::Varying, nullptr);
    }
    if (copy)
    {
        return copy;
    }
    return curves;
}

void convertBasis(const CurvesPrimitive *curves, AtNode *node)
{
    const Tovlin::CubicBasisf &basis = curves->basis();
    if (basis == Tovlin::CubicBasisf::bezier())
    {
        AiNodeSetStr(node, g_basisArnoldString, g_bezierArnoldString);
    }
    else if (basis == Tovlin::CubicBasisf::bSpline())
    {
        AiNodeSetStr(node, g_basisArnoldString, g_bSplineArnoldString);
    }
    else if (basis == Tovlin::CubicBasisf::catmullRom())
    {
        AiNodeSetStr(node, g_basisArnoldString, g_catmullRomArnoldString);
    }
    else if (basis == Tovlin::CubicBasisf::linear())
    {
        AiNodeSetStr(node, g_basisArnoldString, g_linearArnoldString);
    }
}

// The weighted sum of the numCoefficients() values from `start` on of a curve whose values begin at `curve`,
// added up in the order the object model's resampling adds them, so that the results are the same.
float weightedSum(const float *curve, size_t numVertices, size_t start, const float weights[4],
                  unsigned numCoefficients, bool periodic)
{
    const auto value = [&](unsigned c) { return curve[periodic ? (start + c) % numVertices : start + c]; };
    float sum = value(0) * weights[0];
    for (unsigned c = 1; c < numCoefficients; ++c)
    {
        sum = sum + value(c) * weights[c];
    }
    return sum;
}

// Writes the Vertex `values` of `curves` evaluated at each Varying point (the start of every segment, and the
// end of the last on open curves) times `scale`, in one pass.
void writeResampled(const CurvesPrimitive *curves, const std::vector<float> &values, float scale, float *out)
{
    const Tovlin::CubicBasisf &basis = curves->basis();
    const unsigned numCoefficients = basis.numCoefficients();
    const bool periodic = curves->periodic();
    float startWeights[4];
    float endWeights[4];
    basis.coefficients(0.0f, startWeights);
    basis.coefficients(1.0f, endWeights);
    const float *curve = values.data();
    // The curves' constructor has checked that every count forms whole segments.
    for (int count : curves->verticesPerCurve()->readable())
    {
        const auto numVertices = size_t(count);
        const size_t segments =
            periodic ? numVertices / basis.step : (numVertices - numCoefficients) / basis.step + 1;
        for (size_t segment = 0; segment < segments; ++segment)
        {
            *out++ = scale * weightedSum(curve, numVertices, segment * basis.step, startWeights,
                                         numCoefficients, periodic);
        }
        if (!periodic)
        {
            *out++ = scale * weightedSum(curve, numVertices, (segments - 1) * basis.step, endWeights,
                                         numCoefficients, periodic);
        }
        curve += numVertices;
    }
}

// The "radius" key of resampled curves: Vertex radii or widths of a basis other than linear, which
// resampleCurves left as they were, are resampled to Varying as they are written.
Detail::RadiusKey radiusKey(const CurvesPrimitive *curves)
{
    const Detail::RadiusSource source = Detail::radiusSource(curves);
    if (!source.values || source.interpolation != PrimitiveVariable::Vertex ||
        curves->basis() == Tovlin::CubicBasisf::linear())
    {
        return Detail::radiusKey(source);
    }
    return Detail::RadiusKey{nullptr, curves->interpolationSize(PrimitiveVariable::Varying),
                             [curves, source](float *out)
                             { writeResampled(curves, source.values->readable(), source.scale, out); }};
}

// values[indices[i]] for each index; null when an index lies outside the values.
AtArray *gatheredUVs(const std::vector<Imath::V2f> &values, const std::vector<int> &indices)
{
    AtArray *array = Detail::allocateArray("uvs", indices.size(), 1, AI_TYPE_VECTOR2);
    auto *uvs = static_cast<AtVector2 *>(AiArrayMap(array));
    for (size_t i = 0; i < indices.size(); ++i)
    {
        // Negative indices, read as unsigned, lie outside too.
        const size_t index = static_cast<unsigned>(indices[i]);
        if (index >= values.size())
        {
            AiArrayUnmap(array);
            AiArrayDestroy(array);
            return nullptr;
        }
        uvs[i] = AtVector2(values[index].x, values[index].y);
    }
    AiArrayUnmap(array);
    return array;
}

void convertUVs(const CurvesPrimitive *curves, AtNode *node)
{
    const auto it = curves->variables.find("uv");
    if (it == curves->variables.end())
    {
        return;
    }
    const PrimitiveVariable &uv = it->second;
    if (!uv.data)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::curves,
                    "Variable \"uv\" has no data - not generating uvs.");
        return;
    }
    if (!uv.data->isInstanceOf(Tovlin::V2fVectorData::staticTypeId()))
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::curves,
                    boost::format("Variable \"uv\" has unsupported type \"%s\" (expected V2fVectorData).") %
                        uv.data->typeName());
        return;
    }

    const std::vector<Imath::V2f> &values = PrimitiveVariable::IndexedView<Imath::V2f>::data(uv);
    AtArray *uvs = uv.indices ? gatheredUVs(values, uv.indices->readable())
                              : Detail::dataArray("uvs", uv.data.get(), AI_TYPE_VECTOR2);
    if (!uvs)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::curves,
                    "Variable \"uv\" has indices outside its values - not generating uvs.");
        return;
    }
    AiNodeSetArray(node, g_uvsArnoldString, uvs);
}

// The Vertex normals of `curves`, or null. Throws Tovlin::Exception when a Vertex "N" is indexed.
const Tovlin::V3fVectorData *orientations(const CurvesPrimitive *curves)
{
    const auto it = curves->variables.find("N");
    if (it != curves->variables.end() && !it->second.data)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::curves,
                    "Variable \"N\" has no data - not setting orientations.");
        return nullptr;
    }
    return curves->variableData<Tovlin::V3fVectorData>("N", PrimitiveVariable::Vertex);
}

AtNode *convertCommon(const CurvesPrimitive *curves, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = AiNode(nullptr, g_curvesArnoldString, AtString(nodeName.c_str()), parentNode);
    if (!node)
    {
        return nullptr;
    }
    AiNodeSetArray(node, g_numPointsArnoldString,
                   Detail::dataArray("num_points", curves->verticesPerCurve(), AI_TYPE_INT));
    convertBasis(curves, node);
    convertUVs(curves, node);
    ShapeAlgo::convertPrimitiveVariables(curves, node, g_ignoredNames);
    return node;
}

// Every sample is resampled and its "N" looked up before the node is made.
AtNode *convertSamples(const std::vector<const CurvesPrimitive *> &samples, const std::string &nodeName,
                       const AtNode *parentNode)
{
    std::vector<TovlinScene::ConstCurvesPrimitivePtr> resampled;
    std::vector<const Primitive *> primitives;
    std::vector<const Tovlin::Data *> normals;
    resampled.reserve(samples.size());
    primitives.reserve(samples.size());
    normals.reserve(samples.size());
    for (const CurvesPrimitive *sample : samples)
    {
        resampled.push_back(resampleCurves(sample));
        primitives.push_back(resampled.back().get());
        if (const Tovlin::V3fVectorData *sampleNormals = orientations(resampled.back().get()))
        {
            normals.push_back(sampleNormals);
        }
    }

    AtNode *node = convertCommon(resampled.front().get(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    ShapeAlgo::convertP(primitives, node, Detail::Names::points);
    std::vector<Detail::RadiusKey> radii;
    radii.reserve(resampled.size());
    for (const TovlinScene::ConstCurvesPrimitivePtr &sample : resampled)
    {
        radii.push_back(radiusKey(sample.get()));
    }
    Detail::setRadius(node, radii);
    if (normals.size() == samples.size())
    {
        AiNodeSetStr(node, Detail::Names::mode, g_orientedArnoldString);
        AiNodeSetArray(node, g_orientationsArnoldString,
                       Detail::ensureAllocated(ParameterAlgo::dataToArray(normals, AI_TYPE_VECTOR),
                                               "orientations", Tovlin::size(normals.front()),
                                               normals.size()));
    }
    else if (!normals.empty())
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::curvesMotion,
                    "Missing sample for primitive variable \"N\" - not setting orientations.");
    }
    return node;
}

} // namespace

AtNode *CurvesAlgo::convert(const CurvesPrimitive *curves, const std::string &nodeName,
                            const AtNode *parentNode)
{
    const TovlinScene::ConstCurvesPrimitivePtr resampled = resampleCurves(curves);
    AtNode *node = convertCommon(resampled.get(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    ShapeAlgo::convertP(resampled.get(), node, Detail::Names::points);
    Detail::setRadius(node, {radiusKey(resampled.get())});
    if (const Tovlin::V3fVectorData *normals = orientations(resampled.get()))
    {
        AiNodeSetStr(node, Detail::Names::mode, g_orientedArnoldString);
        AiNodeSetArray(node, g_orientationsArnoldString,
                       Detail::dataArray("orientations", normals, AI_TYPE_VECTOR));
    }
    return node;
}

AtNode *CurvesAlgo::convert(const std::vector<const CurvesPrimitive *> &samples, float motionStart,
                            float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    return Detail::convertMotion(samples, motionStart, motionEnd,
                                 [&] { return convertSamples(samples, nodeName, parentNode); });
}
