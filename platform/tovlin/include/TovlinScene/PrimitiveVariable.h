// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// PrimitiveVariable: one named value set of a primitive (positions, normals, colours, ...), with the
// interpolation that says how many values it holds and how they spread over the primitive (Primitive.h), its
// data and optional indices. An indexed variable holds a smaller value set and one index per element: element
// i is data[indices[i]].
//
// Copies of a PrimitiveVariable share its data and indices objects; Primitive::copy() copies them. Errors are
// reported by throwing Tovlin::Exception.

#include "TovlinScene/Export.h"

#include "Tovlin/Exception.h"
#include "Tovlin/VectorTypedData.h"

#include <map>
#include <string>
#include <vector>

namespace TovlinScene
{

struct TOVLINSCENE_API PrimitiveVariable
{
    enum Interpolation
    {
        Invalid = 0,
        Constant,
        Uniform,
        Vertex,
        Varying,
        FaceVarying,
    };

    /// Interpolation Invalid, no data, no indices.
    PrimitiveVariable();
    PrimitiveVariable(Interpolation interpolation, Tovlin::DataPtr data);
    PrimitiveVariable(Interpolation interpolation, Tovlin::DataPtr data, Tovlin::IntVectorDataPtr indices);

    /// Same interpolation, data equal by isEqualTo() (or both null), indices likewise.
    bool operator==(const PrimitiveVariable &other) const;
    bool operator!=(const PrimitiveVariable &other) const { return !(*this == other); }

    /// The data with the indices applied: a new data object of the same type (and interpretation) holding
    /// data[indices[i]] for each i, or the data object itself when there are no indices. Throws
    /// Tovlin::Exception when an index is outside the data, or when indexed data is not vector data.
    Tovlin::DataPtr expandedData() const;

    /// Read access to a variable holding TypedData<std::vector<T>> (or a class derived from it, such as
    /// V3fVectorData for T = Imath::V3f), through its indices when it has them. The view refers to the
    /// variable's data and indices, which must outlive it unchanged.
    template<typename T>
    class IndexedView
    {
    public:
        typedef Tovlin::TypedData<std::vector<T>> DataType;

        /// The values of `variable`, without its indices. Throws Tovlin::Exception "PrimitiveVariable does
        /// not contain " followed by the type name of the vector data of T (for example "V2fVectorData") when
        /// the variable has no such data.
        static const std::vector<T> &data(const PrimitiveVariable &variable)
        {
            const DataType *typed = Tovlin::runTimeCast<const DataType>(variable.data.get());
            if (!typed)
            {
                throw Tovlin::Exception(std::string("PrimitiveVariable does not contain ") +
                                        Tovlin::VectorDataType<T>::Type::staticTypeName());
            }
            return typed->readable();
        }

        /// Throws as data(), and Tovlin::Exception when an index is outside the values.
        explicit IndexedView(const PrimitiveVariable &variable)
            : m_data(&data(variable)), m_indices(variable.indices ? &variable.indices->readable() : nullptr)
        {
            if (m_indices)
            {
                checkIndices(*m_indices, m_data->size());
            }
        }

        /// The element count: the number of indices, or of values when not indexed.
        std::size_t size() const { return m_indices ? m_indices->size() : m_data->size(); }
        /// Element i (i < size()).
        const T &operator[](std::size_t i) const
        {
            return m_indices ? (*m_data)[(*m_indices)[i]] : (*m_data)[i];
        }
        /// The indices, or null when the variable is not indexed.
        const std::vector<int> *indices() const { return m_indices; }

    private:
        const std::vector<T> *m_data;
        const std::vector<int> *m_indices;
    };

    Interpolation interpolation;
    Tovlin::DataPtr data;
    /// Null when the variable is not indexed.
    Tovlin::IntVectorDataPtr indices;

    /// Throws Tovlin::Exception naming the first index that is negative or not below `dataSize`.
    static void checkIndices(const std::vector<int> &indices, std::size_t dataSize);
};

typedef std::map<std::string, PrimitiveVariable> PrimitiveVariableMap;

} // namespace TovlinScene
