// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The renderer's value types as pybind11 converts them: AtRGB, AtRGBA, AtVector, AtVector2 and AtMatrix
// come from any sequence of numbers of their shape (read as Values.h reads the Imath values, with the same
// errors) and go back as tuples, a matrix as 4 rows of 4; AtString is a str. Signatures, and so the type
// stubs, name the tuple types. pybind11 wants one caster of a type in every translation unit that converts
// it: Handles.h includes this header, so every module that uses the renderer sees these.

#include "Values.h"

#include <ai.h>

namespace TovlinPython
{

template<>
struct ValueLayout<AtVector2> : ComponentLayout<float, 2, AtVector2>
{
};
template<>
struct ValueLayout<AtVector> : ComponentLayout<float, 3, AtVector>
{
};
template<>
struct ValueLayout<AtRGB> : ComponentLayout<float, 3, AtRGB>
{
};
template<>
struct ValueLayout<AtRGBA> : ComponentLayout<float, 4, AtRGBA>
{
};
template<>
struct ValueLayout<AtMatrix>
{
    using Scalar = float;
    static std::vector<py::ssize_t> shape() { return {4, 4}; }
};

/// The name of a renderer value type in signatures.
template<class T>
struct PythonTypeName;

template<>
struct PythonTypeName<AtVector2>
{
    static constexpr auto name = py::detail::const_name("Tuple[float, float]");
};
template<>
struct PythonTypeName<AtVector>
{
    static constexpr auto name = py::detail::const_name("Tuple[float, float, float]");
};
template<>
struct PythonTypeName<AtRGB> : PythonTypeName<AtVector>
{
};
template<>
struct PythonTypeName<AtRGBA>
{
    static constexpr auto name = py::detail::const_name("Tuple[float, float, float, float]");
};
template<>
struct PythonTypeName<AtMatrix>
{
    static constexpr auto row = PythonTypeName<AtRGBA>::name;
    static constexpr auto name = py::detail::const_name("Tuple[") + row + py::detail::const_name(", ") + row +
                                 py::detail::const_name(", ") + row + py::detail::const_name(", ") + row +
                                 py::detail::const_name("]");
};

/// A caster of T through valueFromPython and valueToPython. A value of another shape raises the TypeError
/// that names the shape expected, rather than letting pybind11 list the signatures; none of the functions
/// taking these types is overloaded.
template<class T>
struct ValueCaster
{
    PYBIND11_TYPE_CASTER(T, PythonTypeName<T>::name);

    bool load(py::handle source, bool)
    {
        value = valueFromPython<T>(source);
        return true;
    }

    static py::handle cast(const T &source, py::return_value_policy, py::handle)
    {
        return valueToPython(source).release();
    }
};

} // namespace TovlinPython

namespace pybind11::detail
{

template<>
struct type_caster<AtVector2> : TovlinPython::ValueCaster<AtVector2>
{
};
template<>
struct type_caster<AtVector> : TovlinPython::ValueCaster<AtVector>
{
};
template<>
struct type_caster<AtRGB> : TovlinPython::ValueCaster<AtRGB>
{
};
template<>
struct type_caster<AtRGBA> : TovlinPython::ValueCaster<AtRGBA>
{
};
template<>
struct type_caster<AtMatrix> : TovlinPython::ValueCaster<AtMatrix>
{
};

/// AtString as a str, read as std::string is (a str, or bytes).
template<>
struct type_caster<AtString>
{
    PYBIND11_TYPE_CASTER(AtString, const_name("str"));

    bool load(handle source, bool convert)
    {
        make_caster<std::string> text;
        if (!text.load(source, convert))
        {
            return false;
        }
        value = AtString(cast_op<const std::string &>(text).c_str());
        return true;
    }

    static handle cast(const AtString &source, return_value_policy policy, handle parent)
    {
        return make_caster<std::string>::cast(std::string(source.c_str()), policy, parent);
    }
};

} // namespace pybind11::detail
