// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Single values between Python and C++: numbers, strings, and the Imath vectors, colours and matrices, which
// come from any sequence of numbers (tuples, lists, Imath's own Python objects, NumPy arrays) and go back as
// tuples. ValueLayout gives each element type's scalar type and shape, for the buffer protocol.

#include "Common.h"

#include <Imath/ImathColor.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <array>
#include <string>
#include <vector>

namespace TovlinPython
{

/// The scalar type of T and its shape inside one element (empty for a scalar).
template<class T>
struct ValueLayout
{
    using Scalar = T;
    static std::vector<py::ssize_t> shape() { return {}; }
};

template<class S, int N, class Value>
struct ComponentLayout
{
    using Scalar = S;
    static std::vector<py::ssize_t> shape() { return {N}; }
};

template<class S>
struct ValueLayout<Imath::Vec2<S>> : ComponentLayout<S, 2, Imath::Vec2<S>>
{
};
template<class S>
struct ValueLayout<Imath::Vec3<S>> : ComponentLayout<S, 3, Imath::Vec3<S>>
{
};
template<class S>
struct ValueLayout<Imath::Color3<S>> : ComponentLayout<S, 3, Imath::Color3<S>>
{
};
template<class S>
struct ValueLayout<Imath::Color4<S>> : ComponentLayout<S, 4, Imath::Color4<S>>
{
};
template<class S>
struct ValueLayout<Imath::Matrix44<S>>
{
    using Scalar = S;
    static std::vector<py::ssize_t> shape() { return {4, 4}; }
};

/// The number of scalars in one element of T.
template<class T>
constexpr std::size_t scalarsPerElement()
{
    return sizeof(T) / sizeof(typename ValueLayout<T>::Scalar);
}

/// A readable name of a shape, as "(n, 3)".
inline std::string shapeText(const std::vector<py::ssize_t> &shape, bool leadingN)
{
    std::string text = "(";
    if (leadingN)
    {
        text += "n";
    }
    for (std::size_t i = 0; i < shape.size(); ++i)
    {
        text += (i || leadingN ? ", " : "") + std::to_string(shape[i]);
    }
    return text + (shape.size() + (leadingN ? 1 : 0) == 1 ? ",)" : ")");
}

/// Reads a scalar; TypeError for another kind of object.
template<class S>
S scalarFromPython(py::handle value)
{
    if constexpr (std::is_same_v<S, bool>)
    {
        if (!py::isinstance<py::bool_>(value) && !py::hasattr(value, "__index__"))
        {
            throw py::type_error("expected a bool, not " + std::string(py::str(py::type::of(value))));
        }
        return value.cast<bool>();
    }
    else
    {
        try
        {
            return value.cast<S>();
        }
        catch (const py::cast_error &)
        {
            throw py::type_error("expected " +
                                 std::string(std::is_floating_point_v<S> ? "a number" : "an integer") +
                                 ", not " + std::string(py::str(py::repr(value))));
        }
    }
}

/// Reads a value of T from a Python object.
template<class T>
T valueFromPython(py::handle value)
{
    if constexpr (std::is_same_v<T, std::string>)
    {
        if (!py::isinstance<py::str>(value))
        {
            throw py::type_error("expected a str, not " + std::string(py::str(py::repr(value))));
        }
        return value.cast<std::string>();
    }
    else if constexpr (std::is_arithmetic_v<T>)
    {
        return scalarFromPython<T>(value);
    }
    else
    {
        using Scalar = typename ValueLayout<T>::Scalar;
        const std::vector<py::ssize_t> shape = ValueLayout<T>::shape();
        const auto wrongShape = [&]
        {
            return py::type_error("expected a sequence of shape " + shapeText(shape, false) + ", not " +
                                  std::string(py::str(py::repr(value))));
        };
        if (!py::isinstance<py::sequence>(value) && !py::hasattr(value, "__getitem__"))
        {
            throw wrongShape();
        }
        T result;
        Scalar *scalars = reinterpret_cast<Scalar *>(&result);
        const py::ssize_t rows = shape[0];
        const py::ssize_t columns = shape.size() > 1 ? shape[1] : 0;
        if (py::len(value) != std::size_t(rows))
        {
            throw wrongShape();
        }
        for (py::ssize_t row = 0; row < rows; ++row)
        {
            const py::object item = value[py::int_(row)];
            if (!columns)
            {
                scalars[row] = scalarFromPython<Scalar>(item);
                continue;
            }
            if (py::len(item) != std::size_t(columns))
            {
                throw wrongShape();
            }
            for (py::ssize_t column = 0; column < columns; ++column)
            {
                scalars[row * columns + column] = scalarFromPython<Scalar>(item[py::int_(column)]);
            }
        }
        return result;
    }
}

/// A Python object for a value of T: a number, a str, or a tuple (of tuples, for a matrix).
template<class T>
py::object valueToPython(const T &value)
{
    if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>)
    {
        return py::cast(value);
    }
    else
    {
        using Scalar = typename ValueLayout<T>::Scalar;
        const std::vector<py::ssize_t> shape = ValueLayout<T>::shape();
        const Scalar *scalars = reinterpret_cast<const Scalar *>(&value);
        const py::ssize_t rows = shape[0];
        const py::ssize_t columns = shape.size() > 1 ? shape[1] : 0;
        py::tuple result(rows);
        for (py::ssize_t row = 0; row < rows; ++row)
        {
            if (!columns)
            {
                result[row] = py::cast(scalars[row]);
                continue;
            }
            py::tuple items(columns);
            for (py::ssize_t column = 0; column < columns; ++column)
            {
                items[column] = py::cast(scalars[row * columns + column]);
            }
            result[row] = items;
        }
        return std::move(result);
    }
}

} // namespace TovlinPython
