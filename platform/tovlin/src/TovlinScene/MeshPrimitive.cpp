// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/MeshPrimitive.h"

#include <boost/format.hpp>

#include <algorithm>
#include <numeric>

using namespace Tovlin;
using namespace TovlinScene;

namespace
{

// Stores a polygon mesh as a vertex count per face and one flat list of vertex ids, with optional
// creases and corners that carry sharpnesses. The constructor checks the topology and derives the
// number of vertices from the ids; setCreases() and setCorners() then check their own ids against
// that number. Inputs are checked before they are stored as copies, and a failed check throws with
// the name of the calling context. Each array member starts as an empty object, so comparison and
// hashing can use them without null tests.
const char *const g_constructorContext = "MeshPrimitive";
const char *const g_setCreasesContext = "MeshPrimitive::setCreases";
const char *const g_setCornersContext = "MeshPrimitive::setCorners";

/// The values of `data`; throws when it is null.
template<class DataPtrType>
const auto &nonNull(const DataPtrType &data, const char *context, const char *arrayName)
{
    if (!data)
    {
        throw Exception(boost::str(boost::format("%s: %s is null.") % context % arrayName));
    }
    // The result refers to the values inside the data object, so it is good only while the
    // caller's pointer keeps that object alive.
    return data->readable();
}

/// Throws for the first value below `minimum`; `rule` says what the values are, as in "crease lengths".
void checkMinimum(const std::vector<int> &values, int minimum, const char *context, const char *arrayName,
                  const char *rule)
{
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        if (values[i] < minimum)
        {
            throw Exception(boost::str(boost::format("%s: %s[%d] is %d; %s must be at least %d.") % context %
                                       arrayName % i % values[i] % rule % minimum));
        }
    }
}

/// Throws for the first id that is not a vertex of a mesh of `numVertices` vertices.
void checkVertexIds(const std::vector<int> &ids, std::size_t numVertices, const char *context)
{
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i] < 0 || std::size_t(ids[i]) >= numVertices)
        {
            throw Exception(
                boost::str(boost::format("%s: ids[%d] is %d, which is not a vertex of the mesh (it has "
                                         "%d vertices).") %
                           context % i % ids[i] % numVertices));
        }
    }
}

/// Throws when two arrays that hold one entry per item differ in size.
void checkSameSize(std::size_t size, std::size_t otherSize, const char *context, const char *arrayName,
                   const char *otherArrayName)
{
    if (size != otherSize)
    {
        throw Exception(boost::str(boost::format("%s: the sizes of %s (%d) and %s (%d) differ.") % context %
                                   arrayName % size % otherArrayName % otherSize));
    }
}

// Adds up in std::size_t, so a large mesh does not overflow int. A negative value would wrap to a
// huge one, which is why callers run checkMinimum() on the values first.
std::size_t sum(const std::vector<int> &values)
{
    return std::accumulate(values.begin(), values.end(), std::size_t(0),
                           [](std::size_t total, int value) { return total + std::size_t(value); });
}

} // namespace

MeshPrimitive::MeshPrimitive()
    : m_verticesPerFace(new IntVectorData), m_vertexIds(new IntVectorData), m_numVertices(0),
      m_interpolation("linear"), m_creaseLengths(new IntVectorData), m_creaseIds(new IntVectorData),
      m_creaseSharpnesses(new FloatVectorData), m_cornerIds(new IntVectorData),
      m_cornerSharpnesses(new FloatVectorData)
{
}

// Delegates to the default constructor so that the crease and corner arrays exist, empty, even
// though this constructor never assigns them.
MeshPrimitive::MeshPrimitive(ConstIntVectorDataPtr verticesPerFace, ConstIntVectorDataPtr vertexIds,
                             const std::string &interpolation, ConstV3fVectorDataPtr p)
    : MeshPrimitive()
{
    const auto &counts = nonNull(verticesPerFace, g_constructorContext, "verticesPerFace");
    const auto &ids = nonNull(vertexIds, g_constructorContext, "vertexIds");
    // A face of 0 vertices is accepted and simply takes no ids.
    checkMinimum(counts, 0, g_constructorContext, "verticesPerFace", "face vertex counts");
    checkMinimum(ids, 0, g_constructorContext, "vertexIds", "vertex ids");
    // The ids of all faces lie end to end, so counts of 3 and 4 need exactly 7 ids.
    if (sum(counts) != ids.size())
    {
        throw Exception(
            boost::str(boost::format("%s: verticesPerFace adds up to %d face-corners but vertexIds "
                                     "holds %d.") %
                       g_constructorContext % sum(counts) % ids.size()));
    }
    m_verticesPerFace = verticesPerFace->copy();
    m_vertexIds = vertexIds->copy();
    // The highest id decides the count, whether or not the lower ones are used: ids 0, 1, 5 give 6
    // vertices. The empty case is separate because max_element() would return end(), which must
    // not be dereferenced. Converting before adding 1 keeps the largest int from overflowing.
    m_numVertices = ids.empty() ? 0 : std::size_t(*std::max_element(ids.begin(), ids.end())) + 1;
    m_interpolation = interpolation;
    if (p)
    {
        variables["P"] = PrimitiveVariable(PrimitiveVariable::Vertex, p->copy());
    }
}

MeshPrimitive::~MeshPrimitive() = default;

// Replaces all creases at once. The ids of the creases lie end to end while sharpnesses hold one
// value per crease: lengths 3 and 2 need 5 ids and 2 sharpnesses. Three empty arrays pass the
// checks and so remove the creases.
void MeshPrimitive::setCreases(ConstIntVectorDataPtr lengths, ConstIntVectorDataPtr ids,
                               ConstFloatVectorDataPtr sharpnesses)
{
    const auto &lengthValues = nonNull(lengths, g_setCreasesContext, "lengths");
    const auto &idValues = nonNull(ids, g_setCreasesContext, "ids");
    const auto &sharpnessValues = nonNull(sharpnesses, g_setCreasesContext, "sharpnesses");
    checkMinimum(lengthValues, 1, g_setCreasesContext, "lengths", "crease lengths");
    if (sum(lengthValues) != idValues.size())
    {
        throw Exception(
            boost::str(boost::format("%s: lengths add up to %d crease vertices but ids holds %d.") %
                       g_setCreasesContext % sum(lengthValues) % idValues.size()));
    }
    checkSameSize(lengthValues.size(), sharpnessValues.size(), g_setCreasesContext, "lengths", "sharpnesses");
    checkVertexIds(idValues, m_numVertices, g_setCreasesContext);
    // Assignment starts only after the last check, so rejected input leaves the previous creases
    // as they were.
    m_creaseLengths = lengths->copy();
    m_creaseIds = ids->copy();
    m_creaseSharpnesses = sharpnesses->copy();
}

// Corners need no lengths: each id is a corner of its own, paired by position with its sharpness.
// As with creases, nothing is replaced until both arrays have passed.
void MeshPrimitive::setCorners(ConstIntVectorDataPtr ids, ConstFloatVectorDataPtr sharpnesses)
{
    const auto &idValues = nonNull(ids, g_setCornersContext, "ids");
    const auto &sharpnessValues = nonNull(sharpnesses, g_setCornersContext, "sharpnesses");
    checkSameSize(idValues.size(), sharpnessValues.size(), g_setCornersContext, "ids", "sharpnesses");
    checkVertexIds(idValues, m_numVertices, g_setCornersContext);
    m_cornerIds = ids->copy();
    m_cornerSharpnesses = sharpnesses->copy();
}

std::size_t MeshPrimitive::interpolationSize(PrimitiveVariable::Interpolation interpolation) const
{
    // Two quads sharing an edge have counts 4 and 4, 8 ids and 6 distinct vertices numbered 0 to
    // 5: Uniform is 2, Vertex and Varying are 6, and FaceVarying is 8, since a shared vertex has a
    // separate value in each face.
    switch (interpolation)
    {
    case PrimitiveVariable::Constant:
        return 1;
    case PrimitiveVariable::Uniform:
        return numFaces();
    case PrimitiveVariable::Vertex:
    case PrimitiveVariable::Varying:
        return m_numVertices;
    case PrimitiveVariable::FaceVarying:
        return m_vertexIds->readable().size();
    default:
        return 0;
    }
}

bool MeshPrimitive::isEqualTo(const Object *other) const
{
    if (!Primitive::isEqualTo(other))
    {
        return false;
    }
    const auto *mesh = static_cast<const MeshPrimitive *>(other);
    // The number of vertices is not compared, as equal vertex ids imply it. Creases and corners
    // compare as stored, so the same creases listed in another order make the meshes unequal.
    return m_interpolation == mesh->m_interpolation &&
           m_verticesPerFace->isEqualTo(mesh->verticesPerFace()) &&
           m_vertexIds->isEqualTo(mesh->vertexIds()) && m_creaseLengths->isEqualTo(mesh->creaseLengths()) &&
           m_creaseIds->isEqualTo(mesh->creaseIds()) &&
           m_creaseSharpnesses->isEqualTo(mesh->creaseSharpnesses()) &&
           m_cornerIds->isEqualTo(mesh->cornerIds()) &&
           m_cornerSharpnesses->isEqualTo(mesh->cornerSharpnesses());
}

void MeshPrimitive::hash(MurmurHash &h) const
{
    Primitive::hash(h);
    m_verticesPerFace->hash(h);
    m_vertexIds->hash(h);
    h.append(m_interpolation);
    // The order of this list is part of the hash; changing it changes the hash of existing meshes.
    for (const Data *data : std::initializer_list<const Data *>{m_creaseLengths.get(), m_creaseIds.get(),
                                                                m_creaseSharpnesses.get(), m_cornerIds.get(),
                                                                m_cornerSharpnesses.get()})
    {
        data->hash(h);
    }
}

ObjectPtr MeshPrimitive::doCopy() const
{
    return new MeshPrimitive(*this);
}
