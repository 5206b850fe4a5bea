// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/ShapeAlgo.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "Arrays.h"
#include "MessageContexts.h"
#include "Names.h"
#include "Radius.h"
#include "VariableFit.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"

#include <boost/format.hpp>

#include <algorithm>
#include <optional>
#include <string>

using namespace TovlinArnold;
using namespace TovlinScene;

namespace
{

// Positions that do not cover every vertex are as unusable as missing ones: the renderer would read past
// them.
const Tovlin::V3fVectorData *positions(const Primitive *primitive)
{
    // Writes a primitive's positions, radii and other variables to a renderer node. Missing or
    // short positions and radius keys of different lengths throw, whereas a variable that cannot
    // become a user parameter is skipped with a warning. Radii take three steps: radiusSource
    // picks where they come from, radiusKey describes how to write them, and setRadius builds one
    // array from a key per sample. Every other variable goes through chooseUserParameter, which
    // makes the checks without changing the node, and then writeUserParameter, which relies on
    // them.
    const Tovlin::V3fVectorData *p =
        primitive->variableData<Tovlin::V3fVectorData>("P", PrimitiveVariable::Vertex);
    if (!p)
    {
        throw Tovlin::Exception(
            "Primitive does not have \"P\" primitive variable of interpolation type Vertex.");
    }
    // Only a shortfall throws. For 8 vertices, 7 positions are refused, while 9 pass and are all
    // written.
    const size_t needed = primitive->interpolationSize(PrimitiveVariable::Vertex);
    if (p->readable().size() < needed)
    {
        throw Tovlin::Exception(boost::str(
            boost::format(
                "Primitive variable \"P\" has %i positions, fewer than the %i vertices of the primitive.") %
            p->readable().size() % needed));
    }
    return p;
}

// out[i] = in[i] * scale, in blocks that compilers vectorise (a loop of a fixed trip count is vectorised at
// -O2 as well).
void writeScaled(const float *__restrict in, size_t count, float scale, float *__restrict out)
{
    // The two buffers must not overlap, as __restrict promises. With a count of 19 the blocks
    // cover elements 0 to 15 and the last loop 16 to 18. Testing i + block <= count, not i <=
    // count - block, keeps the unsigned arithmetic from wrapping for counts below 8.
    constexpr size_t block = 8;
    size_t i = 0;
    for (; i + block <= count; i += block)
    {
        for (size_t j = 0; j < block; ++j)
        {
            out[i + j] = in[i + j] * scale;
        }
    }
    for (; i < count; ++i)
    {
        out[i] = in[i] * scale;
    }
}

void warn(const boost::format &message)
{
    Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::primitiveVariable, message);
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
    // Covers Constant and None, neither of which writeUserParameter passes in: it hands constants
    // to setParameter first, and chooseUserParameter has already turned None away.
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
    // The renderer has no declaration for values per vertex, so they pass as varying only when the
    // two sizes agree. A primitive with 4 vertices but 2 varying values gives None, and
    // chooseUserParameter drops the variable with a warning.
    case PrimitiveVariable::Vertex:
        return primitive->interpolationSize(PrimitiveVariable::Vertex) == varyingSize
                   ? DeclarationClass::Varying
                   : DeclarationClass::None;
    case PrimitiveVariable::Varying:
        return DeclarationClass::Varying;
    case PrimitiveVariable::FaceVarying:
        // On a mesh, each corner of a face can have its own value, which takes an index array
        // beside the values. Other primitives follow the same rule as Vertex: equal sizes or
        // nothing.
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
    // The list ends at its null entry, and a null list ignores nothing.
    for (const char **ignored = ignoredNames; ignored && *ignored; ++ignored)
    {
        if (name == *ignored)
        {
            return true;
        }
    }
    return false;
}

// The first index of `indices` outside `valueCount` values.
int firstIndexOutside(const std::vector<int> &indices, size_t valueCount)
{
    // The result of the search is dereferenced unchecked, so at least one index must be outside.
    // fits calls this only after variableFit has found that to be so.
    return *std::find_if(indices.begin(), indices.end(),
                         [valueCount](int index)
                         { return index < 0 || static_cast<size_t>(index) >= valueCount; });
}

// True when the variable fits its primitive (Detail::variableFit); warns, naming it, when it does not.
bool fits(const Primitive *primitive, const PrimitiveVariable &primitiveVariable, AtString name)
{
    // These two sizes serve only the messages; the verdict is variableFit's. The data must not be
    // null, which chooseUserParameter checks before calling.
    const size_t valueCount = Tovlin::size(primitiveVariable.data.get());
    const size_t needed = primitive->interpolationSize(primitiveVariable.interpolation);
    switch (Detail::variableFit(primitive, primitiveVariable))
    {
    case Detail::VariableFit::Fits:
        return true;
    case Detail::VariableFit::FewerValues:
        warn(boost::format(
                 "Primitive variable \"%s\" has %i values, fewer than the %i its interpolation needs") %
             name.c_str() % valueCount % needed);
        return false;
    case Detail::VariableFit::FewerIndices:
        warn(boost::format(
                 "Primitive variable \"%s\" has %i indices, fewer than the %i its interpolation needs") %
             name.c_str() % primitiveVariable.indices->readable().size() % needed);
        return false;
    // Only IndicesOutsideValues is left here. It is returned only for a variable that has indices,
    // so reading them is valid.
    default:
        warn(boost::format("Primitive variable \"%s\" has index %i outside its %i values") % name.c_str() %
             firstIndexOutside(primitiveVariable.indices->readable(), valueCount) % valueCount);
        return false;
    }
}

// The index array of an indexed user parameter: the variable's indices, or one index per value when it has
// none. The indices have been checked to be in range, so they read the same as unsigned integers.
AtArray *indexArray(const PrimitiveVariable &primitiveVariable, const std::string &parameter)
{
    if (primitiveVariable.indices)
    {
        return Detail::dataArray(parameter.c_str(), primitiveVariable.indices.get(), AI_TYPE_UINT);
    }
    // With 6 values and no indices, the array has 6 entries, 0 to 5, so each corner reads its own
    // value.
    const size_t count = Tovlin::size(primitiveVariable.data.get());
    return Detail::computedArray<uint32_t>(parameter.c_str(), count, 1, AI_TYPE_UINT,
                                           [count](uint32_t *values)
                                           { Detail::writeIdentity(values, count); });
}

// The values of a user parameter of element type `type`: its data, or, for a declaration other than
// "indexed", its data expanded through its indices (the expansion lives only until its array is built).
AtArray *valueArray(const PrimitiveVariable &primitiveVariable, bool indexed, int type, AtString name)
{
    Tovlin::ConstDataPtr values = primitiveVariable.data;
    // With values {a, b} and indices {0, 0, 1}, a varying or uniform parameter gets a, a, b. An
    // indexed one keeps just a, b, because its indices go into a separate array.
    if (!indexed && primitiveVariable.indices)
    {
        values = primitiveVariable.expandedData();
    }
    return Detail::ensureAllocated(ParameterAlgo::dataToArray(values.get(), type), name.c_str(),
                                   Tovlin::size(values.get()));
}

// A user parameter a primitive variable becomes: how it is declared, and the type of its values (AI_TYPE_NONE
// for a constant one, which ParameterAlgo::setParameter writes).
struct UserParameter
{
    // Never None: chooseUserParameter returns nothing in that case. For points this is the class
    // after remapping.
    DeclarationClass declaration;
    int type;
};

// The user parameter that `primitiveVariable` can become on `node`, or nothing, with a warning saying why.
std::optional<UserParameter> chooseUserParameter(const Primitive *primitive,
                                                 const PrimitiveVariable &primitiveVariable, AtNode *node,
                                                 AtString name)
{
    // The node entry lists the parameters built into the node type, so user parameters already
    // declared on this node do not count as a clash here.
    if (AiNodeEntryLookUpParameter(AiNodeGetNodeEntry(node), name))
    {
        warn(boost::format(
                 "Primitive variable \"%s\" will be ignored because it clashes with Arnold's built-in "
                 "parameters") %
             name.c_str());
        return std::nullopt;
    }

    const Tovlin::Data *data = primitiveVariable.data.get();
    // Has to precede the type lookup and the size checks below, which all read the data.
    if (!data)
    {
        warn(boost::format("Primitive variable \"%s\" has no data") % name.c_str());
        return std::nullopt;
    }

    DeclarationClass declaration = declarationClass(primitive, primitiveVariable.interpolation);
    if (declaration == DeclarationClass::None)
    {
        warn(
            boost::format("Unable to create user parameter \"%s\" because primitive variable has unsupported "
                          "interpolation") %
            name.c_str());
        return std::nullopt;
    }
    // Remapping comes before the constant test so that a uniform variable of a points primitive
    // takes the constant path and needs no array type. A per-point variable goes from varying to
    // uniform and continues below as an array.
    if (primitive->isInstanceOf(PointsPrimitive::staticTypeId()))
    {
        declaration = remappedForPoints(declaration);
    }
    if (declaration == DeclarationClass::Constant)
    {
        // The fit is still judged by the variable's own interpolation, not the remapped class, so
        // a uniform variable of points with too few values is refused even though it would be
        // written as a constant.
        return fits(primitive, primitiveVariable, name)
                   ? std::optional(UserParameter{declaration, AI_TYPE_NONE})
                   : std::nullopt;
    }

    const ParameterAlgo::ParameterType type = ParameterAlgo::parameterType(data->typeId());
    // Anything but a constant is written as an array, so data that maps to a single value is
    // refused along with types that have no renderer equivalent.
    if (type.type == AI_TYPE_NONE || !type.array)
    {
        warn(boost::format("Unable to create user parameter \"%s\" for primitive variable of type \"%s\"") %
             name.c_str() % data->typeName());
        return std::nullopt;
    }
    if (!fits(primitive, primitiveVariable, name))
    {
        return std::nullopt;
    }
    return UserParameter{declaration, type.type};
}

// Declares the user parameter and writes its values, and its index array when indexed. A refused declaration
// writes nothing: an indexed one's "idxs" array could be a built-in parameter ("v" and "vidxs" on a mesh).
void writeUserParameter(const PrimitiveVariable &primitiveVariable, const UserParameter &parameter,
                        AtNode *node, AtString name)
{
    if (parameter.declaration == DeclarationClass::Constant)
    {
        ParameterAlgo::setParameter(node, name, primitiveVariable.data.get());
        return;
    }

    // Joins the class and the element type, as in "varying FLOAT" or "indexed VECTOR".
    const std::string declarationText = std::string(declarationWord(parameter.declaration)) + " " +
                                        AiParamGetTypeName(static_cast<uint8_t>(parameter.type));
    // The parameter must be declared before its array is set, because the node has no such
    // parameter until then.
    if (!AiNodeDeclare(node, name, declarationText.c_str()))
    {
        warn(boost::format("Primitive variable \"%s\" cannot be declared as a user parameter (the renderer "
                           "refused \"%s\")") %
             name.c_str() % declarationText);
        return;
    }

    const bool indexed = parameter.declaration == DeclarationClass::Indexed;
    AiNodeSetArray(node, name, valueArray(primitiveVariable, indexed, parameter.type, name));
    if (indexed)
    {
        // An indexed declaration also creates the parameter that holds the indices, named by
        // adding "idxs": a variable "Cs" gets its indices in "Csidxs".
        const std::string indicesName = std::string(name.c_str()) + "idxs";
        AiNodeSetArray(node, AtString(indicesName.c_str()), indexArray(primitiveVariable, indicesName));
    }
}

} // namespace

Detail::VariableFit Detail::variableFit(const Primitive *primitive, const PrimitiveVariable &variable)
{
    // Returns before the data is read, so any amount of constant data fits, with or without
    // indices.
    if (variable.interpolation == PrimitiveVariable::Constant)
    {
        return VariableFit::Fits;
    }
    const size_t needed = primitive->interpolationSize(variable.interpolation);
    const size_t valueCount = Tovlin::size(variable.data.get());
    if (!variable.indices)
    {
        // Surplus values are accepted; only too few would leave elements without a value.
        return valueCount < needed ? VariableFit::FewerValues : VariableFit::Fits;
    }
    // With indices, the number of values need not reach the needed size. For 4 elements and 2
    // values, {0, 1, 1, 0} fits, {0, 1, 2, 0} has an index outside, since 2 is not below 2, and
    // {0, 1, 1} is too short. The length is tested first, so a list failing both ways reports
    // FewerIndices.
    const std::vector<int> &indices = variable.indices->readable();
    if (indices.size() < needed)
    {
        return VariableFit::FewerIndices;
    }
    // Negative indices, read as unsigned, lie outside too.
    const bool inside = std::all_of(
        indices.begin(), indices.end(),
        [valueCount](int index) { return static_cast<size_t>(static_cast<unsigned>(index)) < valueCount; });
    return inside ? VariableFit::Fits : VariableFit::IndicesOutsideValues;
}

void ShapeAlgo::convertP(const Primitive *primitive, AtNode *node, AtString name)
{
    AiNodeSetArray(node, name, Detail::dataArray(name.c_str(), positions(primitive), AI_TYPE_VECTOR));
}

void ShapeAlgo::convertP(const std::vector<const Primitive *> &samples, AtNode *node, AtString name)
{
    // No samples leave the node unchanged, and the call to front() below relies on there being
    // one.
    if (samples.empty())
    {
        return;
    }
    std::vector<const Tovlin::Data *> dataSamples;
    dataSamples.reserve(samples.size());
    for (const Primitive *sample : samples)
    {
        // Every sample is checked against its own vertex count, so one bad sample throws before
        // the node's array is set.
        dataSamples.push_back(positions(sample));
    }
    AiNodeSetArray(node, name,
                   Detail::ensureAllocated(ParameterAlgo::dataToArray(dataSamples, AI_TYPE_VECTOR),
                                           name.c_str(), Tovlin::size(dataSamples.front()),
                                           dataSamples.size()));
}

Detail::RadiusSource Detail::radiusSource(const Primitive *primitive)
{
    // The order of these tests is the precedence: "radius" before "width" before "constantwidth",
    // and an array before a single float. A "radius" that is neither a float array nor a constant
    // float falls through to the widths.
    if (const Tovlin::FloatVectorData *radii = primitive->variableData<Tovlin::FloatVectorData>("radius"))
    {
        return RadiusSource{radii, primitive->variables.at("radius").interpolation, 1.0f, 0.0f};
    }
    if (const Tovlin::FloatData *r =
            primitive->variableData<Tovlin::FloatData>("radius", PrimitiveVariable::Constant))
    {
        return RadiusSource{nullptr, PrimitiveVariable::Constant, 1.0f, r->readable()};
    }
    if (const Tovlin::FloatVectorData *widths = primitive->variableData<Tovlin::FloatVectorData>("width"))
    {
        // Array widths are left as they are and halved later through the scale, in radiusKey.
        // Single widths are halved at once below and keep a scale of 1: a constant width of 3
        // gives a radius of 1.5.
        return RadiusSource{widths, primitive->variables.at("width").interpolation, 0.5f, 0.0f};
    }
    if (const Tovlin::FloatData *w =
            primitive->variableData<Tovlin::FloatData>("width", PrimitiveVariable::Constant))
    {
        return RadiusSource{nullptr, PrimitiveVariable::Constant, 1.0f, w->readable() * 0.5f};
    }
    if (const Tovlin::FloatData *w =
            primitive->variableData<Tovlin::FloatData>("constantwidth", PrimitiveVariable::Constant))
    {
        return RadiusSource{nullptr, PrimitiveVariable::Constant, 1.0f, w->readable() * 0.5f};
    }
    // With no usable variable the radius is 0.5, the same as a width of 1.
    return RadiusSource{nullptr, PrimitiveVariable::Constant, 1.0f, 0.5f};
}

Detail::RadiusKey Detail::radiusKey(const RadiusSource &source)
{
    if (!source.values)
    {
        // The radius is captured by value because the source is often a temporary that is gone
        // before the key is written.
        return RadiusKey{nullptr, 1, [single = source.single](float *out) { *out = single; }};
    }
    const std::vector<float> &values = source.values->readable();
    // Only unscaled values are put in the key, since setRadius may hand those to the array
    // directly. The write function is still needed for when another sample's key has to be
    // computed. It refers to the primitive's own data, which must outlive the key.
    if (source.scale == 1.0f)
    {
        return RadiusKey{source.values, values.size(),
                         [&values](float *out) { std::copy(values.begin(), values.end(), out); }};
    }
    // The null values tell setRadius that the stored widths cannot be used directly. The scale is
    // copied, but the widths are referred to and must stay alive until written.
    return RadiusKey{nullptr, values.size(), [&values, scale = source.scale](float *out) {
                         writeScaled(values.data(), values.size(), scale, out);
                     }};
}

void Detail::setRadius(AtNode *node, const std::vector<RadiusKey> &keys)
{
    // Needs at least one key. All keys of an array share one length, so a sample with a single
    // radius cannot be combined with one that has 4 values: counts 1 and 4 throw.
    const size_t count = keys.front().count;
    if (std::any_of(keys.begin(), keys.end(), [count](const RadiusKey &key) { return key.count != count; }))
    {
        throw Tovlin::Exception(std::string(Contexts::dataToArrayException) + "Mismatched sample lengths.");
    }
    const auto keyCount = static_cast<uint8_t>(keys.size());
    // Taken only if no sample needs computing, that is, all have "radius" arrays. One sample with
    // widths or a single radius sends all keys to the computed array below.
    if (std::all_of(keys.begin(), keys.end(), [](const RadiusKey &key) { return key.values; }))
    {
        std::vector<const Tovlin::Data *> samples;
        for (const RadiusKey &key : keys)
        {
            samples.push_back(key.values);
        }
        AiNodeSetArray(node, Names::radius,
                       ensureAllocated(makeDataArray(samples.data(), keyCount, AI_TYPE_FLOAT), "radius",
                                       count, keys.size()));
        return;
    }
    AiNodeSetArray(node, Names::radius,
                   computedArray<float>("radius", count, keyCount, AI_TYPE_FLOAT,
                                        [&](float *out)
                                        {
                                            for (size_t key = 0; key < keys.size(); ++key)
                                            {
                                                // Keys lie one after another in the array: with 2
                                                // keys of 4 radii, key 0 fills elements 0 to 3 and
                                                // key 1 elements 4 to 7.
                                                keys[key].write(out + key * count);
                                            }
                                        }));
}

void ShapeAlgo::convertRadius(const Primitive *primitive, AtNode *node)
{
    // A still primitive is the case of one key, so it shares all of setRadius's rules.
    Detail::setRadius(node, {Detail::radiusKey(Detail::radiusSource(primitive))});
}

void ShapeAlgo::convertRadius(const std::vector<const Primitive *> &samples, AtNode *node)
{
    if (samples.empty())
    {
        return;
    }
    std::vector<Detail::RadiusKey> keys;
    keys.reserve(samples.size());
    for (const Primitive *sample : samples)
    {
        // Each sample picks its own source, so one may use "radius" and the next "width", provided
        // their counts match. The keys refer to the samples' data, so the primitives must live
        // until setRadius returns.
        keys.push_back(Detail::radiusKey(Detail::radiusSource(sample)));
    }
    Detail::setRadius(node, keys);
}

void ShapeAlgo::convertPrimitiveVariable(const Primitive *primitive,
                                         const PrimitiveVariable &primitiveVariable, AtNode *node,
                                         AtString name)
{
    // An empty result has already been warned about, so the variable is skipped without an error.
    if (const std::optional<UserParameter> parameter =
            chooseUserParameter(primitive, primitiveVariable, node, name))
    {
        writeUserParameter(primitiveVariable, *parameter, node, name);
    }
}

void ShapeAlgo::convertPrimitiveVariables(const Primitive *primitive, AtNode *node, const char **ignoredNames)
{
    for (const auto &[name, primitiveVariable] : primitive->variables)
    {
        // Ignored names are skipped before any check, so they cause no warnings, even those that
        // match a built-in parameter.
        if (isIgnored(name, ignoredNames))
        {
            continue;
        }
        convertPrimitiveVariable(primitive, primitiveVariable, node, AtString(name.c_str()));
    }
}
