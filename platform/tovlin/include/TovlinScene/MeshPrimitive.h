// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// MeshPrimitive: a polygon mesh, optionally to be rendered as a subdivision surface ("catmullClark"), with
// creases and corners for subdivision.
//
// Topology: verticesPerFace() holds the corner count of each face, vertexIds() the vertex of each
// face-corner, face after face. Interpolation sizes: Constant 1, Uniform the face count, Vertex and Varying
// the largest vertex id + 1, FaceVarying the face-corner count. The constructor and setters take copies of
// their arrays (sharing storage until written) and throw Tovlin::Exception, leaving the mesh unchanged, for
// inconsistent topology.

#include "TovlinScene/Primitive.h"

#include <string>

namespace TovlinScene
{

class MeshPrimitive;
TOVLIN_DECLARE_PTR(MeshPrimitive)

class TOVLINSCENE_API MeshPrimitive : public Primitive
{
    TOVLIN_DECLARE_RUNTIME_TYPED(MeshPrimitive, Primitive)

public:
    /// A mesh without faces, of interpolation "linear".
    MeshPrimitive();
    /// A mesh of the given faces. A non-null `p` becomes the Vertex variable "P". Throws Tovlin::Exception
    /// when an array is null, a count or id is negative, or the face-corner count (the sum of
    /// `verticesPerFace`) differs from the number of `vertexIds`.
    MeshPrimitive(Tovlin::ConstIntVectorDataPtr verticesPerFace, Tovlin::ConstIntVectorDataPtr vertexIds,
                  const std::string &interpolation = "linear", Tovlin::ConstV3fVectorDataPtr p = nullptr);
    ~MeshPrimitive() override;

    const Tovlin::IntVectorData *verticesPerFace() const { return m_verticesPerFace.get(); }
    const Tovlin::IntVectorData *vertexIds() const { return m_vertexIds.get(); }
    std::size_t numFaces() const { return m_verticesPerFace->readable().size(); }

    /// "linear" for a polygon mesh, "catmullClark" for a subdivision surface; any other text is kept as
    /// given.
    const std::string &interpolation() const { return m_interpolation; }
    void setInterpolation(const std::string &interpolation) { m_interpolation = interpolation; }

    /// Sets the creases: `lengths` holds the vertex count of each crease (at least 1), `ids` the vertices of
    /// all creases, crease after crease, and `sharpnesses` one sharpness per crease. Throws Tovlin::Exception
    /// when an array is null, a length is below 1, the lengths do not add up to the number of ids, the
    /// sharpness count differs from the crease count, or an id is not a vertex of the mesh.
    void setCreases(Tovlin::ConstIntVectorDataPtr lengths, Tovlin::ConstIntVectorDataPtr ids,
                    Tovlin::ConstFloatVectorDataPtr sharpnesses);
    /// Empty unless set.
    const Tovlin::IntVectorData *creaseLengths() const { return m_creaseLengths.get(); }
    const Tovlin::IntVectorData *creaseIds() const { return m_creaseIds.get(); }
    const Tovlin::FloatVectorData *creaseSharpnesses() const { return m_creaseSharpnesses.get(); }

    /// Sets the corners: one vertex and one sharpness each. Throws Tovlin::Exception when an array is null,
    /// the counts differ, or an id is not a vertex of the mesh.
    void setCorners(Tovlin::ConstIntVectorDataPtr ids, Tovlin::ConstFloatVectorDataPtr sharpnesses);
    /// Empty unless set.
    const Tovlin::IntVectorData *cornerIds() const { return m_cornerIds.get(); }
    const Tovlin::FloatVectorData *cornerSharpnesses() const { return m_cornerSharpnesses.get(); }

    std::size_t interpolationSize(PrimitiveVariable::Interpolation interpolation) const override;

    /// Same variables, topology, interpolation, creases and corners.
    bool isEqualTo(const Tovlin::Object *other) const override;
    /// After the primitive's: the hashes of verticesPerFace() and vertexIds(), the interpolation as a string,
    /// then those of the crease lengths, ids and sharpnesses and of the corner ids and sharpnesses.
    void hash(Tovlin::MurmurHash &h) const override;

protected:
    MeshPrimitive(const MeshPrimitive &other) = default;

    Tovlin::ObjectPtr doCopy() const override;

private:
    Tovlin::ConstIntVectorDataPtr m_verticesPerFace;
    Tovlin::ConstIntVectorDataPtr m_vertexIds;
    std::size_t m_numVertices;
    std::string m_interpolation;
    Tovlin::ConstIntVectorDataPtr m_creaseLengths;
    Tovlin::ConstIntVectorDataPtr m_creaseIds;
    Tovlin::ConstFloatVectorDataPtr m_creaseSharpnesses;
    Tovlin::ConstIntVectorDataPtr m_cornerIds;
    Tovlin::ConstFloatVectorDataPtr m_cornerSharpnesses;
};

} // namespace TovlinScene
