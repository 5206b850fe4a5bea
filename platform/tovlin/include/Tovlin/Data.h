// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Data: the values carried by the object model (numbers, strings, vectors, matrices, arrays of them, maps and
// splines). The typed forms are in TypedData.h, SimpleTypedData.h, VectorTypedData.h, CompoundData.h and
// SplineData.h. size() and address() give the raw layout that bulk copies into other APIs need.

#include "Tovlin/Object.h"

#include <cstddef>

namespace Tovlin
{

class Data;
TOVLIN_DECLARE_PTR(Data)

/// The element count of `data`: the length of vector data, the number of entries of CompoundData, 1 for any
/// other data, 0 for null.
TOVLIN_API std::size_t size(const Data *data);

/// The first element of `data`: the first element of vector data (null when it is empty), the value of simple
/// data; null for BoolVectorData (whose elements are not stored contiguously), for CompoundData and
/// SplineffData (no contiguous storage) and for null. Valid until the data is written or destroyed.
TOVLIN_API const void *address(const Data *data);

/// Abstract base of every data class.
class TOVLIN_API Data : public Object
{
    TOVLIN_DECLARE_RUNTIME_TYPED(Data, Object)

public:
    ~Data() override;

protected:
    Data() = default;
    Data(const Data &) = default;

private:
    friend std::size_t size(const Data *data);
    friend const void *address(const Data *data);

    virtual std::size_t elementCount() const = 0;
    virtual const void *firstElement() const = 0;
};

} // namespace Tovlin
