// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Small builders shared by the object model tests.

#include "Tovlin/Exception.h"
#include "Tovlin/VectorTypedData.h"

#include <boost/intrusive_ptr.hpp>

#include <string>
#include <utility>
#include <vector>

namespace TovlinTest
{

/// A new T held by an intrusive pointer, so that temporaries in expressions are released.
template<class T, class... Args>
boost::intrusive_ptr<T> make(Args &&...args)
{
    return boost::intrusive_ptr<T>(new T(std::forward<Args>(args)...));
}

inline Tovlin::IntVectorDataPtr ints(std::vector<int> values)
{
    return make<Tovlin::IntVectorData>(std::move(values));
}

inline Tovlin::FloatVectorDataPtr floats(std::vector<float> values)
{
    return make<Tovlin::FloatVectorData>(std::move(values));
}

/// `count` points along x.
inline Tovlin::V3fVectorDataPtr points(size_t count)
{
    std::vector<Imath::V3f> values;
    for (size_t i = 0; i < count; ++i)
    {
        values.emplace_back(float(i), 0, 0);
    }
    return make<Tovlin::V3fVectorData>(std::move(values), Tovlin::GeometricData::Point);
}

/// The message of the Tovlin::Exception that `function` throws, or "no exception".
template<class F>
std::string exceptionText(F &&function)
{
    try
    {
        function();
    }
    catch (const Tovlin::Exception &e)
    {
        return e.what();
    }
    return "no exception";
}

} // namespace TovlinTest
