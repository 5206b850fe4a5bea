// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinScene/PrimitiveVariable.h"

#include "DataDispatch.h"

#include <boost/format.hpp>

using namespace Tovlin;
using namespace TovlinScene;

namespace
{

// Joins data to an interpolation and optional indices, compares such variables by content and
// flattens indexed ones. expandedData() dispatches on the concrete vector type, and expand() has
// checkIndices() approve the indices before it reads through them. Data that is not a vector, or
// an index out of range, ends in an Exception.
bool equalData(const Data *a, const Data *b)
{
    return a ? a->isEqualTo(b) : !b;
}

// Writes one value per index, so values {7, 8, 9} with indices {2, 0, 2} become {9, 7, 9}.
template<class DataType>
DataPtr expand(const DataType *data, const std::vector<int> &indices)
{
    const auto &values = data->readable();
    // Has to come before the loop, as operator[] on a vector does no bounds check.
    PrimitiveVariable::checkIndices(indices, values.size());
    std::vector<typename DataType::ValueType::value_type> expanded;
    expanded.reserve(indices.size());
    for (int index : indices)
    {
        expanded.push_back(values[index]);
    }
    return Detail::makeLike(data, std::move(expanded));
}

} // namespace

PrimitiveVariable::PrimitiveVariable() : interpolation(Invalid) {}

PrimitiveVariable::PrimitiveVariable(Interpolation interpolation, DataPtr data)
    : interpolation(interpolation), data(std::move(data))
{
}

PrimitiveVariable::PrimitiveVariable(Interpolation interpolation, DataPtr data, IntVectorDataPtr indices)
    : interpolation(interpolation), data(std::move(data)), indices(std::move(indices))
{
}

bool PrimitiveVariable::operator==(const PrimitiveVariable &other) const
{
    return interpolation == other.interpolation && equalData(data.get(), other.data.get()) &&
           equalData(indices.get(), other.indices.get());
}

DataPtr PrimitiveVariable::expandedData() const
{
    if (!indices)
    {
        // The stored data itself is returned, not a copy, so editing the result also edits this
        // variable.
        return data;
    }
    return Detail::dispatchVectorData(
        data.get(), [this](const auto *typed) { return expand(typed, indices->readable()); },
        [this]() -> DataPtr
        {
            throw Exception(
                boost::str(boost::format("PrimitiveVariable::expandedData() : indices can only be "
                                         "applied to vector data, not to %s.") %
                           (data ? data->typeName() : "no data")));
        });
}

// An empty index list passes even with no data; with 3 values, an index of 3 throws.
void PrimitiveVariable::checkIndices(const std::vector<int> &indices, std::size_t dataSize)
{
    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        if (indices[i] < 0 || std::size_t(indices[i]) >= dataSize)
        {
            throw Exception(
                boost::str(boost::format("PrimitiveVariable : index %d at position %d is outside the "
                                         "%d values of the data.") %
                           indices[i] % i % dataSize));
        }
    }
}
