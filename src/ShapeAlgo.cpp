// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/ShapeAlgo.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "RendererLimits.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"

#include <boost/format.hpp>

#include <numeric>
#include <string>

using namespace TovlinArnold;
using namespace TovlinScene;

namespace
{

const AtString g_radiusArnoldString("radius");

const char *const g_primitiveVariableContext = "ShapeAlgo::convertPrimitiveVariable";

const Tovlin::V3fVectorData *positions(const Primitive *primitive)
{
    const Tovlin::V3fVectorData *p =
        primitive->variableData<Tovlin::V3fVectorData>("P", PrimitiveVariable::Vertex);
    if (!p)
    {
        throw Tovlin::Exception(
            "Primitive does not have \"P\" primitive variable of interpolation type Vertex.");
    }
    return p;
}

Tovlin::ConstFloatVectorDataPtr singleRadius(float value)
{
    return new Tovlin::FloatVectorData(std::vector<float>{value});
}

Tovlin::ConstFloatVectorDataPtr halved(const std::vector<float> &widths)
{
    std::vector<float> radii;
    radii.reserve(widths.size());
    for (float width : widths)
    {
        radii.push_back(width * 0.5f);
    }
    return new Tovlin::FloatVectorData(std::move(radii));
}

// The first source that applies wins: the primitive's own "radius" values (shared, not copied), a constant
// "radius", half of the "width" values, half of a constant "width", half of "constantwidth", and else the
// radius of a width of 1.
Tovlin::ConstFloatVectorDataPtr radius(const Primitive *primitive)
{
    if (const Tovlin::FloatVectorData *radii = primitive->variableData<Tovlin::FloatVectorData>("radius"))
    {
        return radii;
    }
    if (const Tovlin::FloatData *r =
            primitive->variableData<Tovlin::FloatData>("radius", PrimitiveVariable::Constant))
    {
        return singleRadius(r->readable());
    }
    if (const Tovlin::FloatVectorData *widths = primitive->variableData<Tovlin::FloatVectorData>("width"))
    {
        return halved(widths->readable());
    }
    if (const Tovlin::FloatData *w =
            primitive->variableData<Tovlin::FloatData>("width", PrimitiveVariable::Constant))
    {
        return singleRadius(w->readable() * 0.5f);
    }
    if (const Tovlin::FloatData *w =
            primitive->variableData<Tovlin::FloatData>("constantwidth", PrimitiveVariable::Constant))
    {
        return singleRadius(w->readable() * 0.5f);
    }
    return singleRadius(0.5f);
}

void warn(const boost::format &message)
{
    Tovlin::msg(Tovlin::Msg::Warning, g_primitiveVariableContext, message);
}

// The first word of a user parameter's declaration.
enum class DeclarationClass
{
    None,
    Constant,
    Uniform,
    Varying,
    Indexed,
};

const char *declarationWord(DeclarationClass declarationClass)
{
    switch (declarationClass)
    {
    case DeclarationClass::Uniform:
        return "uniform";
    case DeclarationClass::Varying:
        return "varying";
    case DeclarationClass::Indexed:
        return "indexed";
    default:
        return "constant";
    }
}

DeclarationClass declarationClass(const Primitive *primitive, PrimitiveVariable::Interpolation interpolation)
{
    const size_t varyingSize = primitive->interpolationSize(PrimitiveVariable::Varying);
    switch (interpolation)
    {
    case PrimitiveVariable::Constant:
        return DeclarationClass::Constant;
    case PrimitiveVariable::Uniform:
        return DeclarationClass::Uniform;
    case PrimitiveVariable::Vertex:
        return primitive->interpolationSize(PrimitiveVariable::Vertex) == varyingSize
                   ? DeclarationClass::Varying
                   : DeclarationClass::None;
    case PrimitiveVariable::Varying:
        return DeclarationClass::Varying;
    case PrimitiveVariable::FaceVarying:
        if (primitive->isInstanceOf(MeshPrimitive::staticTypeId()))
        {
            return DeclarationClass::Indexed;
        }
        return primitive->interpolationSize(PrimitiveVariable::FaceVarying) == varyingSize
                   ? DeclarationClass::Varying
                   : DeclarationClass::None;
    default:
        return DeclarationClass::None;
    }
}

// Points have one value per point where other primitives have one per face: their uniform variables are
// single values and their varying ones are per point.
DeclarationClass remappedForPoints(DeclarationClass declarationClass)
{
    switch (declarationClass)
    {
    case DeclarationClass::Uniform:
        return DeclarationClass::Constant;
    case DeclarationClass::Varying:
        return DeclarationClass::Uniform;
    default:
        return declarationClass;
    }
}

bool isIgnored(const std::string &name, const char **ignoredNames)
{
    for (const char **ignored = ignoredNames; ignored && *ignored; ++ignored)
    {
        if (name == *ignored)
        {
            return true;
        }
    }
    return false;
}

// True when every index addresses one of the variable's values; warns with the first index that does not.
bool indicesInRange(const PrimitiveVariable &primitiveVariable, AtString name)
{
    if (!primitiveVariable.indices)
    {
        return true;
    }
    const size_t valueCount = Tovlin::size(primitiveVariable.data.get());
    for (int index : primitiveVariable.indices->readable())
    {
        if (index < 0 || static_cast<size_t>(index) >= valueCount)
        {
            warn(boost::format("Primitive variable \"%s\" has index %i outside its %i values") %
                 name.c_str() % index % valueCount);
            return false;
        }
    }
    return true;
}

// The index array of an indexed user parameter: the variable's indices, or one index per value when it has
// none. The indices have been checked to be in range, so they read the same as unsigned integers.
AtArray *indexArray(const PrimitiveVariable &primitiveVariable)
{
    if (primitiveVariable.indices)
    {
        const std::vector<int> &indices = primitiveVariable.indices->readable();
        return AiArrayConvert(Detail::elementCount(indices.size()), 1, AI_TYPE_UINT, indices.data());
    }
    const uint32_t count = Detail::elementCount(Tovlin::size(primitiveVariable.data.get()));
    AtArray *identity = AiArrayAllocate(count, 1, AI_TYPE_UINT);
    auto *values = static_cast<uint32_t *>(AiArrayMap(identity));
    std::iota(values, values + count, 0u);
    AiArrayUnmap(identity);
    return identity;
}

// Hands `array` to the node as the values of `name`, or warns that `data` gave no array.
bool setValueArray(AtNode *node, AtString name, AtArray *array, const Tovlin::Data *data)
{
    if (!array)
    {
        warn(boost::format("Failed to create array for parameter \"%s\" from data of type \"%s\"") %
             name.c_str() % data->typeName());
        return false;
    }
    AiNodeSetArray(node, name, array);
    return true;
}

} // namespace

void ShapeAlgo::convertP(const Primitive *primitive, AtNode *node, AtString name)
{
    const Tovlin::V3fVectorData *p = positions(primitive);
    AiNodeSetArray(
        node, name,
        AiArrayConvert(Detail::elementCount(p->readable().size()), 1, AI_TYPE_VECTOR, p->readable().data()));
}

void ShapeAlgo::convertP(const std::vector<const Primitive *> &samples, AtNode *node, AtString name)
{
    std::vector<const Tovlin::Data *> dataSamples;
    dataSamples.reserve(samples.size());
    for (const Primitive *sample : samples)
    {
        dataSamples.push_back(positions(sample));
    }
    AiNodeSetArray(node, name, ParameterAlgo::dataToArray(dataSamples, AI_TYPE_VECTOR));
}

void ShapeAlgo::convertRadius(const Primitive *primitive, AtNode *node)
{
    const Tovlin::ConstFloatVectorDataPtr radii = radius(primitive);
    AiNodeSetArray(node, g_radiusArnoldString,
                   AiArrayConvert(Detail::elementCount(radii->readable().size()), 1, AI_TYPE_FLOAT,
                                  radii->readable().data()));
}

void ShapeAlgo::convertRadius(const std::vector<const Primitive *> &samples, AtNode *node)
{
    std::vector<Tovlin::ConstFloatVectorDataPtr> radii;
    std::vector<const Tovlin::Data *> dataSamples;
    radii.reserve(samples.size());
    dataSamples.reserve(samples.size());
    for (const Primitive *sample : samples)
    {
        radii.push_back(radius(sample));
        dataSamples.push_back(radii.back().get());
    }
    AiNodeSetArray(node, g_radiusArnoldString, ParameterAlgo::dataToArray(dataSamples, AI_TYPE_FLOAT));
}

void ShapeAlgo::convertPrimitiveVariable(const Primitive *primitive,
                                         const PrimitiveVariable &primitiveVariable, AtNode *node,
                                         AtString name)
{
    if (AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), name))
    {
        warn(boost::format(
                 "Primitive variable \"%s\" will be ignored because it clashes with Arnold's built-in "
                 "parameters") %
             name.c_str());
        return;
    }

    const Tovlin::Data *data = primitiveVariable.data.get();
    if (!data)
    {
        warn(boost::format("Primitive variable \"%s\" has no data") % name.c_str());
        return;
    }

    DeclarationClass declaration = declarationClass(primitive, primitiveVariable.interpolation);
    if (declaration == DeclarationClass::None)
    {
        warn(
            boost::format("Unable to create user parameter \"%s\" because primitive variable has unsupported "
                          "interpolation") %
            name.c_str());
        return;
    }
    if (primitive->isInstanceOf(PointsPrimitive::staticTypeId()))
    {
        declaration = remappedForPoints(declaration);
    }

    if (declaration == DeclarationClass::Constant)
    {
        ParameterAlgo::setParameter(node, name, data);
        return;
    }

    bool isArray = false;
    const int type = ParameterAlgo::parameterType(data, isArray);
    if (type == AI_TYPE_NONE || !isArray)
    {
        warn(boost::format("Unable to create user parameter \"%s\" for primitive variable of type \"%s\"") %
             name.c_str() % data->typeName());
        return;
    }
    if (!indicesInRange(primitiveVariable, name))
    {
        return;
    }

    // A refused declaration writes nothing: an indexed one's "idxs" array could be a built-in parameter
    // ("v" and "vidxs" on a mesh).
    const std::string declarationText =
        std::string(declarationWord(declaration)) + " " + AiParamGetTypeName(static_cast<uint8_t>(type));
    if (!AiNodeDeclare(node, name, declarationText.c_str()))
    {
        warn(boost::format("Primitive variable \"%s\" cannot be declared as a user parameter (the renderer "
                           "refused \"%s\")") %
             name.c_str() % declarationText);
        return;
    }

    if (declaration != DeclarationClass::Indexed)
    {
        // Expanded data lives only until its array is built.
        Tovlin::ConstDataPtr values = primitiveVariable.data;
        if (primitiveVariable.indices)
        {
            values = primitiveVariable.expandedData();
        }
        setValueArray(node, name, ParameterAlgo::dataToArray(values.get(), type), data);
        return;
    }

    if (setValueArray(node, name, ParameterAlgo::dataToArray(data, type), data))
    {
        AiNodeSetArray(node, AtString((std::string(name.c_str()) + "idxs").c_str()),
                       indexArray(primitiveVariable));
    }
}

void ShapeAlgo::convertPrimitiveVariables(const Primitive *primitive, AtNode *node, const char **ignoredNames)
{
    for (const auto &[name, primitiveVariable] : primitive->variables)
    {
        if (isIgnored(name, ignoredNames))
        {
            continue;
        }
        convertPrimitiveVariable(primitive, primitiveVariable, node, AtString(name.c_str()));
    }
}
