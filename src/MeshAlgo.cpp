// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/MeshAlgo.h"

#include "ConverterRegistration.h"
#include "RendererLimits.h"

#include "TovlinArnold/ParameterAlgo.h"
#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/MessageHandler.h"
#include "Tovlin/VectorTypedData.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

using namespace TovlinArnold;
using namespace TovlinScene;

namespace
{

const AtString g_polymeshArnoldString("polymesh");
const AtString g_nsidesArnoldString("nsides");
const AtString g_vidxsArnoldString("vidxs");
const AtString g_vlistArnoldString("vlist");
const AtString g_nlistArnoldString("nlist");
const AtString g_nidxsArnoldString("nidxs");
const AtString g_uvlistArnoldString("uvlist");
const AtString g_uvidxsArnoldString("uvidxs");
const AtString g_subdivTypeArnoldString("subdiv_type");
const AtString g_catclarkArnoldString("catclark");
const AtString g_smoothingArnoldString("smoothing");
const AtString g_creaseIdxsArnoldString("crease_idxs");
const AtString g_creaseSharpnessArnoldString("crease_sharpness");
const AtString g_motionStartArnoldString("motion_start");
const AtString g_motionEndArnoldString("motion_end");

const char *const g_meshContext = "MeshAlgo";
const char *const g_uvContext = "ToArnoldMeshConverter::doConversion";

const Detail::ConverterRegistration<MeshPrimitive, MeshAlgo::convert, MeshAlgo::convert> g_registration;

static_assert(sizeof(Imath::V2f) == sizeof(AtVector2),
              "uv values are copied into VECTOR2 arrays in one block");

AtArray *intArray(const Tovlin::IntVectorData *data)
{
    const std::vector<int> &values = data->readable();
    return AiArrayConvert(Detail::elementCount(values.size()), 1, AI_TYPE_INT, values.data());
}

bool isFaceVertexInterpolation(PrimitiveVariable::Interpolation interpolation)
{
    return interpolation == PrimitiveVariable::Vertex || interpolation == PrimitiveVariable::Varying ||
           interpolation == PrimitiveVariable::FaceVarying;
}

// Each crease through L vertices becomes its L - 1 edges, and each corner an edge from its vertex to itself,
// every edge with the sharpness of its crease or corner. The mesh's setters guarantee at least one vertex per
// crease, as many ids as the lengths add up to, and one sharpness per crease and per corner.
void convertCreases(const MeshPrimitive *mesh, AtNode *node)
{
    const std::vector<int> &lengths = mesh->creaseLengths()->readable();
    const std::vector<int> &creaseIds = mesh->creaseIds()->readable();
    const std::vector<float> &creaseSharpnesses = mesh->creaseSharpnesses()->readable();
    const std::vector<int> &cornerIds = mesh->cornerIds()->readable();
    const std::vector<float> &cornerSharpnesses = mesh->cornerSharpnesses()->readable();

    size_t numEdges = cornerIds.size();
    for (int length : lengths)
    {
        numEdges += size_t(length - 1);
    }
    if (numEdges == 0)
    {
        return;
    }

    AtArray *idsArray = AiArrayAllocate(Detail::elementCount(2 * numEdges), 1, AI_TYPE_UINT);
    AtArray *sharpnessArray = AiArrayAllocate(Detail::elementCount(numEdges), 1, AI_TYPE_FLOAT);
    auto *edgeIds = static_cast<uint32_t *>(AiArrayMap(idsArray));
    auto *edgeSharpnesses = static_cast<float *>(AiArrayMap(sharpnessArray));

    size_t edge = 0;
    size_t position = 0;
    for (size_t crease = 0; crease < lengths.size(); ++crease)
    {
        for (int i = 1; i < lengths[crease]; ++i, ++position, ++edge)
        {
            edgeSharpnesses[edge] = creaseSharpnesses[crease];
            edgeIds[2 * edge] = static_cast<uint32_t>(creaseIds[position]);
            edgeIds[2 * edge + 1] = static_cast<uint32_t>(creaseIds[position + 1]);
        }
        ++position;
    }
    for (size_t corner = 0; corner < cornerIds.size(); ++corner, ++edge)
    {
        edgeSharpnesses[edge] = cornerSharpnesses[corner];
        edgeIds[2 * edge] = edgeIds[2 * edge + 1] = static_cast<uint32_t>(cornerIds[corner]);
    }

    AiArrayUnmap(idsArray);
    AiArrayUnmap(sharpnessArray);
    AiNodeSetArray(node, g_creaseIdxsArnoldString, idsArray);
    AiNodeSetArray(node, g_creaseSharpnessArnoldString, sharpnessArray);
}

// Why the index array of a uv set or of the normals cannot be written.
enum class IndexProblem
{
    None,
    FewerValues,
    FewerIndices,
    IndicesOutsideValues,
};

const char *description(IndexProblem problem)
{
    switch (problem)
    {
    case IndexProblem::FewerValues:
        return "fewer values than the mesh needs";
    case IndexProblem::FewerIndices:
        return "fewer indices than the mesh needs";
    default:
        return "indices outside its values";
    }
}

void warnIndexProblem(const std::string &name, IndexProblem problem, const char *item)
{
    Tovlin::msg(Tovlin::Msg::Warning, g_meshContext,
                boost::format("Variable \"%s\" has %s - not generating %s.") % name % description(problem) %
                    item);
}

// Writes index(i) to out[i] for the first `n` elements and tells whether all of them lie below `limit`;
// negative indices, read as unsigned, never do.
template<typename Index>
bool fillBelow(size_t n, size_t limit, uint32_t *out, Index index)
{
    const auto bound = static_cast<uint32_t>(std::min<size_t>(limit, std::numeric_limits<uint32_t>::max()));
    bool below = true;
    for (size_t i = 0; i < n; ++i)
    {
        const auto value = static_cast<uint32_t>(index(i));
        out[i] = value;
        below &= value < bound;
    }
    return below;
}

// Fills the index array of a variable over `numValues` values by the row of its interpolation and indexing
// (see faceVertexIndices), checking that the renderer will find every index it reads and every value an index
// points to.
IndexProblem fillFaceVertexIndices(const std::vector<int> &vertexIds,
                                   PrimitiveVariable::Interpolation interpolation,
                                   const std::vector<int> *indices, size_t numValues, uint32_t *out)
{
    const size_t numFaceVertices = vertexIds.size();
    if (interpolation == PrimitiveVariable::FaceVarying)
    {
        if (!indices)
        {
            if (numValues < numFaceVertices)
            {
                return IndexProblem::FewerValues;
            }
            std::iota(out, out + numFaceVertices, 0u);
            return IndexProblem::None;
        }
        if (indices->size() < numFaceVertices)
        {
            return IndexProblem::FewerIndices;
        }
        return fillBelow(indices->size(), numValues, out, [indices](size_t i) { return (*indices)[i]; })
                   ? IndexProblem::None
                   : IndexProblem::IndicesOutsideValues;
    }

    if (!indices)
    {
        return fillBelow(numFaceVertices, numValues, out, [&vertexIds](size_t i) { return vertexIds[i]; })
                   ? IndexProblem::None
                   : IndexProblem::FewerValues;
    }
    if (!fillBelow(numFaceVertices, indices->size(), out, [&vertexIds](size_t i) { return vertexIds[i]; }))
    {
        return IndexProblem::FewerIndices;
    }
    // `out` holds the vertex ids, each now known to have an index.
    return fillBelow(numFaceVertices, numValues, out, [indices, out](size_t i) { return (*indices)[out[i]]; })
               ? IndexProblem::None
               : IndexProblem::IndicesOutsideValues;
}

// The index array, of element type `type`, of a Vertex, Varying or FaceVarying variable of `mesh` over
// `numValues` values:
//   indexed FaceVarying        its indices as they are,
//   indexed Vertex or Varying  per face-vertex, the index of that face-vertex's vertex id,
//   plain FaceVarying          0, 1, ... per face-vertex,
//   plain Vertex or Varying    the vertex ids.
// Null, with `problem` set, when the renderer would read outside the indices or the values.
AtArray *faceVertexIndices(const MeshPrimitive *mesh, PrimitiveVariable::Interpolation interpolation,
                           const Tovlin::IntVectorData *indices, size_t numValues, uint8_t type,
                           IndexProblem &problem)
{
    const std::vector<int> &vertexIds = mesh->vertexIds()->readable();
    const std::vector<int> *indexValues = indices ? &indices->readable() : nullptr;
    const size_t size = interpolation == PrimitiveVariable::FaceVarying && indexValues ? indexValues->size()
                                                                                       : vertexIds.size();

    AtArray *array = AiArrayAllocate(Detail::elementCount(size), 1, type);
    problem = fillFaceVertexIndices(vertexIds, interpolation, indexValues, numValues,
                                    static_cast<uint32_t *>(AiArrayMap(array)));
    AiArrayUnmap(array);
    if (problem != IndexProblem::None)
    {
        AiArrayDestroy(array);
        return nullptr;
    }
    return array;
}

const Tovlin::V2fVectorData *uvSetData(const PrimitiveVariable &variable)
{
    const auto *uvs = Tovlin::runTimeCast<const Tovlin::V2fVectorData>(variable.data.get());
    return uvs && uvs->getInterpretation() == Tovlin::GeometricData::UV ? uvs : nullptr;
}

void convertUVSet(const MeshPrimitive *mesh, const std::string &name, const PrimitiveVariable &uvSet,
                  const Tovlin::V2fVectorData *data, AtNode *node)
{
    if (!isFaceVertexInterpolation(uvSet.interpolation))
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_uvContext,
                    boost::format("Variable \"%s\" has an invalid interpolation type - not generating uvs.") %
                        name);
        return;
    }

    const std::vector<Imath::V2f> &values = data->readable();
    IndexProblem problem;
    AtArray *indices = faceVertexIndices(mesh, uvSet.interpolation, uvSet.indices.get(), values.size(),
                                         AI_TYPE_UINT, problem);
    if (!indices)
    {
        warnIndexProblem(name, problem, "uvs");
        return;
    }
    AtArray *valueArray =
        AiArrayConvert(Detail::elementCount(values.size()), 1, AI_TYPE_VECTOR2, values.data());

    if (name == "uv")
    {
        AiNodeSetArray(node, g_uvlistArnoldString, valueArray);
        AiNodeSetArray(node, g_uvidxsArnoldString, indices);
        return;
    }
    // A refused declaration writes nothing: the "idxs" array could be a built-in parameter ("n" and "nidxs").
    const AtString parameter(name.c_str());
    if (!AiNodeDeclare(node, parameter, "indexed POINT2"))
    {
        Tovlin::msg(
            Tovlin::Msg::Warning, g_uvContext,
            boost::format("Variable \"%s\" cannot be declared as a user parameter (the renderer refused "
                          "\"indexed POINT2\") - not generating uvs.") %
                name);
        AiArrayDestroy(valueArray);
        AiArrayDestroy(indices);
        return;
    }
    AiNodeSetArray(node, parameter, valueArray);
    AiNodeSetArray(node, AtString((name + "idxs").c_str()), indices);
}

// The normals of `mesh`, or null (with a warning when "N" exists but cannot be used). `interpolation` is the
// interpolation the normals must have, Invalid for any; it becomes the normals' interpolation.
const Tovlin::V3fVectorData *normal(const MeshPrimitive *mesh,
                                    PrimitiveVariable::Interpolation &interpolation)
{
    const auto it = mesh->variables.find("N");
    if (it == mesh->variables.end())
    {
        return nullptr;
    }
    const PrimitiveVariable &n = it->second;
    if (!n.data)
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_meshContext,
                    "Variable \"N\" has no data - not generating normals.");
        return nullptr;
    }
    const auto *normals = Tovlin::runTimeCast<const Tovlin::V3fVectorData>(n.data.get());
    if (!normals)
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_meshContext,
                    boost::format("Variable \"N\" has unsupported type \"%s\" (expected V3fVectorData).") %
                        n.data->typeName());
        return nullptr;
    }
    if (interpolation != PrimitiveVariable::Invalid && interpolation != n.interpolation)
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_meshContext,
                    "Variable \"N\" has inconsistent interpolation types - not generating normals.");
        return nullptr;
    }
    if (!isFaceVertexInterpolation(n.interpolation))
    {
        Tovlin::msg(Tovlin::Msg::Warning, g_meshContext,
                    "Variable \"N\" has unsupported interpolation type - not generating normals.");
        return nullptr;
    }
    interpolation = n.interpolation;
    return normals;
}

// Writes "nidxs" for the "N" of `mesh` over `numNormals` normals: INT where the mesh's own indices or vertex
// ids serve as they are, UINT where indices are made or looked up. Returns false, with a warning, when the
// indices would make the renderer read outside the normals.
bool convertNormalIndices(const MeshPrimitive *mesh, AtNode *node,
                          PrimitiveVariable::Interpolation interpolation, size_t numNormals)
{
    const Tovlin::IntVectorData *indices = mesh->variables.at("N").indices.get();
    const bool asTheyAre = indices ? interpolation == PrimitiveVariable::FaceVarying
                                   : interpolation != PrimitiveVariable::FaceVarying;
    IndexProblem problem;
    AtArray *array = faceVertexIndices(mesh, interpolation, indices, numNormals,
                                       asTheyAre ? AI_TYPE_INT : AI_TYPE_UINT, problem);
    if (!array)
    {
        warnIndexProblem("N", problem, "normals");
        return false;
    }
    AiNodeSetArray(node, g_nidxsArnoldString, array);
    return true;
}

void setNormals(AtNode *node, AtArray *nlist)
{
    AiNodeSetArray(node, g_nlistArnoldString, nlist);
    AiNodeSetBool(node, g_smoothingArnoldString, true);
}

AtNode *convertCommon(const MeshPrimitive *mesh, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = AiNode(nullptr, g_polymeshArnoldString, AtString(nodeName.c_str()), parentNode);
    AiNodeSetArray(node, g_nsidesArnoldString, intArray(mesh->verticesPerFace()));
    AiNodeSetArray(node, g_vidxsArnoldString, intArray(mesh->vertexIds()));

    if (mesh->interpolation() == "catmullClark")
    {
        AiNodeSetStr(node, g_subdivTypeArnoldString, g_catclarkArnoldString);
        AiNodeSetBool(node, g_smoothingArnoldString, true);
        convertCreases(mesh, node);
    }

    // The copy shares the variables' data.
    PrimitiveVariableMap variables = mesh->variables;
    variables.erase("P");
    variables.erase("N");
    for (auto it = variables.begin(); it != variables.end();)
    {
        if (const Tovlin::V2fVectorData *uvs = uvSetData(it->second))
        {
            convertUVSet(mesh, it->first, it->second, uvs, node);
            it = variables.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (const auto &[name, variable] : variables)
    {
        ShapeAlgo::convertPrimitiveVariable(mesh, variable, node, AtString(name.c_str()));
    }
    return node;
}

} // namespace

AtNode *MeshAlgo::convert(const MeshPrimitive *mesh, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = convertCommon(mesh, nodeName, parentNode);
    ShapeAlgo::convertP(mesh, node, g_vlistArnoldString);

    PrimitiveVariable::Interpolation interpolation = PrimitiveVariable::Invalid;
    const Tovlin::V3fVectorData *normals = normal(mesh, interpolation);
    if (normals && convertNormalIndices(mesh, node, interpolation, normals->readable().size()))
    {
        setNormals(node, AiArrayConvert(Detail::elementCount(normals->readable().size()), 1, AI_TYPE_VECTOR,
                                        normals->readable().data()));
    }
    return node;
}

AtNode *MeshAlgo::convert(const std::vector<const MeshPrimitive *> &samples, float motionStart,
                          float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    if (samples.empty())
    {
        return nullptr;
    }
    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    ShapeAlgo::convertP(std::vector<const Primitive *>(samples.begin(), samples.end()), node,
                        g_vlistArnoldString);

    // Each accepted "N" fixes the interpolation the later samples' normals must have.
    PrimitiveVariable::Interpolation interpolation = PrimitiveVariable::Invalid;
    std::vector<const Tovlin::Data *> normals;
    normals.reserve(samples.size());
    for (const MeshPrimitive *sample : samples)
    {
        const Tovlin::V3fVectorData *sampleNormals = normal(sample, interpolation);
        if (!sampleNormals)
        {
            break;
        }
        normals.push_back(sampleNormals);
    }
    if (normals.size() == samples.size())
    {
        AtArray *nlist = ParameterAlgo::dataToArray(normals, AI_TYPE_VECTOR);
        if (convertNormalIndices(samples.front(), node, interpolation, AiArrayGetNumElements(nlist)))
        {
            setNormals(node, nlist);
        }
        else
        {
            AiArrayDestroy(nlist);
        }
    }

    AiNodeSetFlt(node, g_motionStartArnoldString, motionStart);
    AiNodeSetFlt(node, g_motionEndArnoldString, motionEnd);
    return node;
}
