// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/MeshAlgo.h"

#include "Arrays.h"
#include "ConverterRegistration.h"
#include "MessageContexts.h"
#include "Motion.h"
#include "VariableFit.h"

#include "TovlinArnold/ParameterAlgo.h"
#include "TovlinArnold/ShapeAlgo.h"

#include "Tovlin/MessageHandler.h"
#include "Tovlin/VectorTypedData.h"

#include <boost/format.hpp>

#include <cstdint>
#include <memory>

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

// The same name appears twice because the template's parameter types pick the overload: the first
// takes one mesh, the second a vector of samples.
const Detail::ConverterRegistration<MeshPrimitive, MeshAlgo::convert, MeshAlgo::convert> g_registration;

static_assert(sizeof(Imath::V2f) == sizeof(AtVector2), "uv values are VECTOR2 elements as they are");

// Constant and Uniform are left out because they hold no value per vertex or face-vertex, which is
// what faceVertexIndices builds its indices from. Both uv sets and normals must pass this test.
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
    // For example, one crease of length 3 with ids 4, 5, 6 and sharpness 2, plus a corner at
    // vertex 9 with sharpness 3, gives three edges: the ids 4, 5, 5, 6, 9, 9 and the sharpnesses
    // 2, 2, 3.
    const std::vector<int> &lengths = mesh->creaseLengths()->readable();
    const std::vector<int> &creaseIds = mesh->creaseIds()->readable();
    const std::vector<float> &creaseSharpnesses = mesh->creaseSharpnesses()->readable();
    const std::vector<int> &cornerIds = mesh->cornerIds()->readable();
    const std::vector<float> &cornerSharpnesses = mesh->cornerSharpnesses()->readable();

    size_t numEdges = cornerIds.size();
    for (int length : lengths)
    {
        // A length of 1 adds no edge. The cast relies on lengths of at least 1, since a length of
        // 0 would turn -1 into a huge count.
        numEdges += size_t(length - 1);
    }
    // Also reached when there are creases but each has a single vertex; both parameters then keep
    // their defaults.
    if (numEdges == 0)
    {
        return;
    }

    // Held by a unique_ptr because the allocation after it can throw, which would otherwise leak
    // this array. The second array needs no holder, as nothing between its allocation and its
    // hand-over to the node throws.
    std::unique_ptr<AtArray, decltype(&AiArrayDestroy)> idsArray(
        Detail::allocateArray("crease_idxs", 2 * numEdges, 1, AI_TYPE_UINT), &AiArrayDestroy);
    AtArray *sharpnessArray = Detail::allocateArray("crease_sharpness", numEdges, 1, AI_TYPE_FLOAT);
    auto *edgeIds = static_cast<uint32_t *>(AiArrayMap(idsArray.get()));
    auto *edgeSharpnesses = static_cast<float *>(AiArrayMap(sharpnessArray));

    size_t edge = 0;
    size_t position = 0;
    for (size_t crease = 0; crease < lengths.size(); ++crease)
    {
        // `position` walks creaseIds and `edge` walks the output. They drift apart by one with
        // each crease, because a crease has one more vertex than it has edges.
        for (int i = 1; i < lengths[crease]; ++i, ++position, ++edge)
        {
            edgeSharpnesses[edge] = creaseSharpnesses[crease];
            edgeIds[2 * edge] = static_cast<uint32_t>(creaseIds[position]);
            edgeIds[2 * edge + 1] = static_cast<uint32_t>(creaseIds[position + 1]);
        }
        // The inner loop stops on the crease's last vertex, and this steps over it to the first
        // vertex of the next crease. After a crease of length 3 starting at 0, position goes from
        // 2 to 3. Without it the next crease would begin with an edge joining the two.
        ++position;
    }
    // `edge` is not reset, so the corners fill the slots left after the last crease edge, and
    // numEdges covers both.
    for (size_t corner = 0; corner < cornerIds.size(); ++corner, ++edge)
    {
        edgeSharpnesses[edge] = cornerSharpnesses[corner];
        edgeIds[2 * edge] = edgeIds[2 * edge + 1] = static_cast<uint32_t>(cornerIds[corner]);
    }

    AiArrayUnmap(idsArray.get());
    AiArrayUnmap(sharpnessArray);
    // The node owns the arrays from here on, so the holder must release its array or it would be
    // destroyed twice.
    AiNodeSetArray(node, g_creaseIdxsArnoldString, idsArray.release());
    AiNodeSetArray(node, g_creaseSharpnessArnoldString, sharpnessArray);
}

const char *description(Detail::VariableFit fit)
{
    switch (fit)
    {
    case Detail::VariableFit::FewerValues:
        return "fewer values than the mesh needs";
    case Detail::VariableFit::FewerIndices:
        return "fewer indices than the mesh needs";
    // Only asked about variables that do not fit, so this stands for the remaining misfit. An
    // enumerator added to VariableFit would be reported with this text until it gets a case of its
    // own.
    default:
        return "indices outside its values";
    }
}

// True when the uv set or normals `variable` fits the mesh (Detail::variableFit); warns otherwise that `item`
// are not generated.
bool fits(const MeshPrimitive *mesh, const std::string &name, const PrimitiveVariable &variable,
          const char *item)
{
    // Must run before faceVertexIndices, which looks up indices without checking their range.
    const Detail::VariableFit fit = Detail::variableFit(mesh, variable);
    if (fit == Detail::VariableFit::Fits)
    {
        return true;
    }
    Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::mesh,
                boost::format("Variable \"%s\" has %s - not generating %s.") % name % description(fit) %
                    item);
    return false;
}

// The index array, of element type `type`, for the parameter `parameter`, of a Vertex, Varying or FaceVarying
// variable that fits `mesh`:
//   indexed FaceVarying        its indices as they are,
//   indexed Vertex or Varying  per face-vertex, the index of that face-vertex's vertex id,
//   plain FaceVarying          0, 1, ... per face-vertex,
//   plain Vertex or Varying    the vertex ids.
// The variable fits, so every vertex id has an index and every index a value.
AtArray *faceVertexIndices(const MeshPrimitive *mesh, const PrimitiveVariable &variable, uint8_t type,
                           const char *parameter)
{
    const std::vector<int> &vertexIds = mesh->vertexIds()->readable();
    const bool faceVarying = variable.interpolation == PrimitiveVariable::FaceVarying;
    // Indexed FaceVarying data already has one index per face-vertex, so there is nothing to look
    // up, and the array can share the mesh's storage when sharing is on.
    if (variable.indices && faceVarying)
    {
        return Detail::dataArray(parameter, variable.indices.get(), type);
    }
    // A plain Vertex or Varying value is found by its vertex id, so the ids of the mesh are the
    // indices wanted.
    if (!variable.indices && !faceVarying)
    {
        return Detail::dataArray(parameter, mesh->vertexIds(), type);
    }
    // The two remaining cases need numbers that are stored nowhere. With vertex ids 0, 1, 2, 2, 1,
    // 3 and indices 5, 5, 7, 8, an indexed Vertex variable gives 5, 5, 7, 7, 5, 8; a plain
    // FaceVarying one gives 0, 1, 2, 3, 4, 5.
    return Detail::computedArray<uint32_t>(parameter, vertexIds.size(), 1, type,
                                           [&](uint32_t *out)
                                           {
                                               if (faceVarying)
                                               {
                                                   Detail::writeIdentity(out, vertexIds.size());
                                                   return;
                                               }
                                               const std::vector<int> &indices = variable.indices->readable();
                                               for (size_t i = 0; i < vertexIds.size(); ++i)
                                               {
                                                   out[i] = static_cast<uint32_t>(
                                                       indices[static_cast<size_t>(vertexIds[i])]);
                                               }
                                           });
}

// The interpretation decides, not the name: V2f data not marked as UV is left to the generic
// conversion in convertCommon, even when the variable is called "uv".
const Tovlin::V2fVectorData *uvSetData(const PrimitiveVariable &variable)
{
    const auto *uvs = Tovlin::runTimeCast<const Tovlin::V2fVectorData>(variable.data.get());
    return uvs && uvs->getInterpretation() == Tovlin::GeometricData::UV ? uvs : nullptr;
}

void convertUVSet(const MeshPrimitive *mesh, const std::string &name, const PrimitiveVariable &uvSet,
                  const Tovlin::V2fVectorData *data, AtNode *node)
{
    // Tested before the fit, so that faceVertexIndices only ever sees the three interpolations it
    // handles.
    if (!isFaceVertexInterpolation(uvSet.interpolation))
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::meshUVSet,
                    boost::format("Variable \"%s\" has an invalid interpolation type - not generating uvs.") %
                        name);
        return;
    }

    if (!fits(mesh, name, uvSet, "uvs"))
    {
        return;
    }
    // The set named "uv" goes to the built-in pair "uvidxs" and "uvlist". Another set becomes an
    // indexed user parameter with its indices under the same name plus "idxs", so "map1" writes
    // "map1" and "map1idxs".
    if (name == "uv")
    {
        AiNodeSetArray(node, g_uvidxsArnoldString, faceVertexIndices(mesh, uvSet, AI_TYPE_UINT, "uvidxs"));
        AiNodeSetArray(node, g_uvlistArnoldString, Detail::dataArray("uvlist", data, AI_TYPE_VECTOR2));
        return;
    }
    // A refused declaration writes nothing: the "idxs" array could be a built-in parameter ("n" and "nidxs").
    const AtString parameter(name.c_str());
    if (!AiNodeDeclare(node, parameter, "indexed POINT2"))
    {
        Tovlin::msg(
            Tovlin::Msg::Warning, Detail::Contexts::meshUVSet,
            boost::format("Variable \"%s\" cannot be declared as a user parameter (the renderer refused "
                          "\"indexed POINT2\") - not generating uvs.") %
                name);
        return;
    }
    // Arnold pairs an indexed user parameter with an index array of this name, so the suffix
    // cannot be chosen freely.
    const std::string indicesName = name + "idxs";
    AiNodeSetArray(node, parameter, Detail::dataArray(name.c_str(), data, AI_TYPE_VECTOR2));
    AiNodeSetArray(node, AtString(indicesName.c_str()),
                   faceVertexIndices(mesh, uvSet, AI_TYPE_UINT, indicesName.c_str()));
}

// The normals of `mesh`, or null (with a warning when "N" exists but cannot be used). `interpolation` is the
// interpolation the normals must have, Invalid for any; it becomes the normals' interpolation.
const Tovlin::V3fVectorData *normal(const MeshPrimitive *mesh,
                                    PrimitiveVariable::Interpolation &interpolation)
{
    // A mesh without "N" is ordinary and gives null without a warning. `interpolation` is changed
    // only when the normals are accepted, so a rejected sample leaves the caller's requirement as
    // it was.
    const auto it = mesh->variables.find("N");
    if (it == mesh->variables.end())
    {
        return nullptr;
    }
    const PrimitiveVariable &n = it->second;
    if (!n.data)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::mesh,
                    "Variable \"N\" has no data - not generating normals.");
        return nullptr;
    }
    const auto *normals = Tovlin::runTimeCast<const Tovlin::V3fVectorData>(n.data.get());
    if (!normals)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::mesh,
                    boost::format("Variable \"N\" has unsupported type \"%s\" (expected V3fVectorData).") %
                        n.data->typeName());
        return nullptr;
    }
    // Invalid accepts whatever the first mesh has. If that is Vertex, a later sample with
    // FaceVarying normals stops here, since one set of indices could not serve both.
    if (interpolation != PrimitiveVariable::Invalid && interpolation != n.interpolation)
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::mesh,
                    "Variable \"N\" has inconsistent interpolation types - not generating normals.");
        return nullptr;
    }
    if (!isFaceVertexInterpolation(n.interpolation))
    {
        Tovlin::msg(Tovlin::Msg::Warning, Detail::Contexts::mesh,
                    "Variable \"N\" has unsupported interpolation type - not generating normals.");
        return nullptr;
    }
    interpolation = n.interpolation;
    return normals;
}

// Writes "nidxs" for the "N" of `mesh`: INT where the mesh's own indices or vertex ids serve as they are,
// UINT where indices are made or looked up. Returns false, with a warning, when "N" does not fit the mesh.
bool convertNormalIndices(const MeshPrimitive *mesh, AtNode *node)
{
    // at() throws when "N" is missing, so call this only after normal() has returned normals for
    // the same mesh.
    const PrimitiveVariable &n = mesh->variables.at("N");
    if (!fits(mesh, "N", n, "normals"))
    {
        return false;
    }
    const bool faceVarying = n.interpolation == PrimitiveVariable::FaceVarying;
    // Mirrors the first two branches of faceVertexIndices: indexed FaceVarying and plain Vertex or
    // Varying are INT, the other two combinations UINT. A change to those branches has to be made
    // here too, or the element type no longer matches where the indices come from.
    const bool asTheyAre = n.indices ? faceVarying : !faceVarying;
    AiNodeSetArray(node, g_nidxsArnoldString,
                   faceVertexIndices(mesh, n, asTheyAre ? AI_TYPE_INT : AI_TYPE_UINT, "nidxs"));
    return true;
}

void setNormals(AtNode *node, AtArray *nlist)
{
    // Takes ownership of `nlist`. The polymesh shades with these normals only while smoothing is
    // on, so the two are set together.
    AiNodeSetArray(node, g_nlistArnoldString, nlist);
    AiNodeSetBool(node, g_smoothingArnoldString, true);
}

// Writes what is taken from a single mesh. Positions and normals are left to the callers, because
// they may take one key per motion sample.
AtNode *convertCommon(const MeshPrimitive *mesh, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = AiNode(nullptr, g_polymeshArnoldString, AtString(nodeName.c_str()), parentNode);
    if (!node)
    {
        return nullptr;
    }
    AiNodeSetArray(node, g_nsidesArnoldString,
                   Detail::dataArray("nsides", mesh->verticesPerFace(), AI_TYPE_INT));
    AiNodeSetArray(node, g_vidxsArnoldString, Detail::dataArray("vidxs", mesh->vertexIds(), AI_TYPE_INT));

    // With any other interpolation the node keeps its default subdivision type, and creases and
    // corners are not written.
    if (mesh->interpolation() == "catmullClark")
    {
        AiNodeSetStr(node, g_subdivTypeArnoldString, g_catclarkArnoldString);
        AiNodeSetBool(node, g_smoothingArnoldString, true);
        convertCreases(mesh, node);
    }

    // The copy shares the variables' data.
    PrimitiveVariableMap variables = mesh->variables;
    // Positions and normals have writers of their own, so they must not reach the generic
    // conversion below. Erasing them from the copy leaves the mesh unchanged.
    variables.erase("P");
    variables.erase("N");
    // A uv set is erased whether or not convertUVSet accepted it, so one that was refused with a
    // warning is not tried again as an ordinary variable. erase() returns the next element, which
    // is why only the other branch advances the iterator.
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

AtNode *convertSamples(const std::vector<const MeshPrimitive *> &samples, const std::string &nodeName,
                       const AtNode *parentNode)
{
    // Topology, creases, uv sets and other variables come from the first sample; the rest supply
    // only positions and normals.
    AtNode *node = convertCommon(samples.front(), nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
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
            // One sample without usable normals is enough to drop them for the whole motion. If
            // the second of three has none, the vector ends with one entry, the size test below
            // fails, and the mesh is returned without normals.
            break;
        }
        normals.push_back(sampleNormals);
    }
    if (normals.size() == samples.size())
    {
        // Held because convertNormalIndices can throw or return false, and the array is then
        // destroyed rather than leaked. Building it first also means that a failed allocation
        // throws before "nidxs" is written.
        std::unique_ptr<AtArray, decltype(&AiArrayDestroy)> nlist(
            Detail::ensureAllocated(ParameterAlgo::dataToArray(normals, AI_TYPE_VECTOR), "nlist",
                                    Tovlin::size(normals.front()), normals.size()),
            &AiArrayDestroy);
        // One "nidxs" array serves every key, which is why all samples had to agree on the
        // interpolation.
        if (convertNormalIndices(samples.front(), node))
        {
            setNormals(node, nlist.release());
        }
    }
    return node;
}

} // namespace

AtNode *MeshAlgo::convert(const MeshPrimitive *mesh, const std::string &nodeName, const AtNode *parentNode)
{
    AtNode *node = convertCommon(mesh, nodeName, parentNode);
    if (!node)
    {
        return nullptr;
    }
    ShapeAlgo::convertP(mesh, node, g_vlistArnoldString);

    // Invalid lets the single mesh use any of the supported interpolations; the value normal()
    // writes back is not needed here.
    PrimitiveVariable::Interpolation interpolation = PrimitiveVariable::Invalid;
    const Tovlin::V3fVectorData *normals = normal(mesh, interpolation);
    // The order matters: convertNormalIndices relies on "N" being present, and the normals are
    // written only once their indices are known to fit.
    if (normals && convertNormalIndices(mesh, node))
    {
        setNormals(node, Detail::dataArray("nlist", normals, AI_TYPE_VECTOR));
    }
    return node;
}

AtNode *MeshAlgo::convert(const std::vector<const MeshPrimitive *> &samples, float motionStart,
                          float motionEnd, const std::string &nodeName, const AtNode *parentNode)
{
    // The lambda refers to this call's arguments and must not outlive it. The vector of typed
    // samples is the same one convertMotion receives, so key order follows sample order.
    return Detail::convertMotion(samples, motionStart, motionEnd,
                                 [&] { return convertSamples(samples, nodeName, parentNode); });
}
