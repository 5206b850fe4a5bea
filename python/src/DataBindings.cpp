// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The typed data of the Tovlin module. Single values are built from numbers, strings and sequences; vector
// data from any buffer of the element's scalar type and shape (one copy) or from a sequence of values, and
// their storage is lent to NumPy without a copy:
//
// - readable() gives a read-only array that pins the storage it shows through a private copy() of the data,
//   so a later writable() of the data, which then finds the storage shared, writes to a new copy and the
//   array keeps showing the values it was made from;
// - writable() first makes the storage the data's own (copy on write), then gives a writable array over it.
//   While such an array lives the data is registered as lent out, and whatever would share the lent storage
//   with another holder gives that holder its own elements instead: copy() here, and the copies of
//   primitives, cameras and compound data (unshareLentStorage).

#include "DataBindings.h"

#include "Values.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/SplineData.h"
#include "Tovlin/VectorTypedData.h"

#include "TovlinScene/Camera.h"
#include "TovlinScene/Primitive.h"

#include <pybind11/numpy.h>
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace TovlinPython
{

namespace
{

/// Data whose storage a writable NumPy array refers to, with the number of such arrays.
std::mutex g_lentMutex;
// The keys are bare addresses. They stay valid because the StoragePin behind each count also holds
// a reference to the data, so the object cannot be freed, and its address reused, while it is
// listed. An entry's count is at least 1 between calls; data that is not lent has no entry at all,
// which is what isLent() tests.
std::unordered_map<const Tovlin::Data *, int> g_lent;

bool isLent(const Tovlin::Data *data)
{
    // Lookups and changes take the same lock, so a reader cannot meet the map halfway through a
    // rehash.
    std::lock_guard<std::mutex> lock(g_lentMutex);
    return g_lent.count(data) != 0;
}

void changeLent(const Tovlin::Data *data, int change)
{
    std::lock_guard<std::mutex> lock(g_lentMutex);
    // operator[] starts a missing entry at 0, so the first array gives 0 + 1 = 1 and a second
    // gives 2. As the arrays die, the count goes 2, 1, 0, and the entry is erased at 0. Leaving it
    // there would make isLent() report the data as lent for good, since that function looks for
    // the key and not at the number.
    if ((g_lent[data] += change) == 0)
    {
        g_lent.erase(data);
    }
}

/// The storage of `data` for modification: its own, without a copy while it is lent to a writable array
/// (which refers to the storage that copy on write would replace).
template<class D>
typename D::ValueType &writableStorage(D &data)
{
    // While an array is alive, its StoragePin holds a copy that shares the storage, so
    // data.writable() would see a shared storage and replace it. The data and the array would then
    // part ways, and a value set through one would no longer show in the other.
    if (isLent(&data))
    {
        // Casting the const away bypasses copy on write. It relies on the first writable() call
        // having made the storage the data's own before the data was registered as lent.
        return const_cast<typename D::ValueType &>(data.readable());
    }
    return data.writable();
}

/// What a NumPy array over a data object's storage keeps alive: the data and a copy sharing the storage.
struct StoragePin
{
    // Keeps the object, and with it the key in g_lent, alive for as long as the array, even if
    // Python drops its own reference to the data.
    Tovlin::DataPtr data;
    // Nothing reads this copy; it exists to be counted as a second holder of the storage. That
    // makes a later data.writable() move the data to new storage, while the memory the array
    // points into stays allocated.
    Tovlin::DataPtr sharer;
    // Remembers whether this pin added to the count in g_lent, so that the destructor takes back
    // exactly what was added.
    bool lent;
};

// The capsule becomes the base object of the NumPy array. Slices and other views hold a reference
// to that base in turn, so the destructor below runs once the last of them is gone, not when the
// first array is deleted.
py::capsule pinCapsule(const Tovlin::DataPtr &data, bool lent)
{
    if (lent)
    {
        changeLent(data.get(), 1);
    }
    auto *pin = new StoragePin{data, boost::static_pointer_cast<Tovlin::Data>(data->copy()), lent};
    return py::capsule(pin,
                       [](void *pointer)
                       {
                           auto *pin = static_cast<StoragePin *>(pointer);
                           if (pin->lent)
                           {
                               // The count is lowered while the pin still holds its reference.
                               // After the delete below, the data may be gone and its address free
                               // for another object.
                               changeLent(pin->data.get(), -1);
                           }
                           delete pin;
                       });
}

/// True when a buffer's format names the scalar type S (any spelling of the same size and kind).
template<class S>
bool formatMatches(const py::buffer_info &info)
{
    std::string format = info.format;
    // Native and little-endian marks are dropped, so "<f" and "f" compare alike. A big-endian ">f"
    // keeps its mark, is still two characters long and fails the length test below, because the
    // bytes are later copied without swapping.
    if (!format.empty() && std::strchr("@=<", format[0]))
    {
        format.erase(0, 1);
    }
    // A format longer than one letter, such as a struct or a repeat count like "3f", is refused
    // here. Components have to come as array dimensions instead.
    if (format.size() != 1 || info.itemsize != py::ssize_t(sizeof(S)))
    {
        return false;
    }
    const char code = format[0];
    if constexpr (std::is_same_v<S, bool>)
    {
        return code == '?';
    }
    else if constexpr (std::is_floating_point_v<S>)
    {
        return std::strchr("efdg", code) != nullptr;
    }
    else if constexpr (std::is_signed_v<S>)
    {
        // The item size was compared above, so the letter has to settle just the kind. This
        // matters for 'l', which is 8 bytes on 64-bit Linux but 4 on Windows: it matches a 32-bit
        // int on the second and not on the first.
        return std::strchr("bhilq", code) != nullptr;
    }
    else
    {
        return std::strchr("BHILQ", code) != nullptr;
    }
}

template<class S>
std::string dtypeName()
{
    // Goes through NumPy's own dtype, so error messages use the names a Python user knows, for
    // example "float32" for float.
    return py::str(py::dtype::of<S>());
}

/// The elements of a buffer of E's scalar type and of shape (n, E's shape...), in one copy.
template<class E>
std::vector<E> vectorFromBuffer(const py::buffer &buffer, const char *typeName)
{
    using Scalar = typename ValueLayout<E>::Scalar;
    // The buffer_info holds the exporter's buffer view until this function returns, which keeps
    // info.ptr valid for the whole copy.
    const py::buffer_info info = buffer.request();
    const std::vector<py::ssize_t> elementShape = ValueLayout<E>::shape();
    bool shapeMatches = info.ndim == py::ssize_t(elementShape.size() + 1);
    // The number of dimensions is compared first and the loop stops at the first mismatch, so
    // shape[i + 1] is not read past the end. For a three-component E the buffer must have shape
    // (n, 3); n may be 0.
    for (std::size_t i = 0; shapeMatches && i < elementShape.size(); ++i)
    {
        shapeMatches = info.shape[i + 1] == elementShape[i];
    }
    if (!formatMatches<Scalar>(info) || !shapeMatches)
    {
        std::vector<py::ssize_t> shape(info.shape.begin(), info.shape.end());
        throw py::type_error(std::string(typeName) + " needs a buffer of " + dtypeName<Scalar>() +
                             " of shape " + shapeText(elementShape, true) + ", not of format '" +
                             info.format + "' and shape " + shapeText(shape, false));
    }

    const std::size_t count = std::size_t(info.shape[0]);
    bool contiguous = true;
    py::ssize_t expected = sizeof(Scalar);
    // Walks from the last axis to the first and compares each stride with that of a packed array.
    // Floats of shape (2, 3) need strides (12, 4): expected is 4 at axis 1, then 4 * 3 = 12 at
    // axis 0. Taking every other row gives strides (24, 4), so axis 0 fails. The stride of an axis
    // of length 1 is ignored, as no step is ever made along it.
    for (py::ssize_t axis = info.ndim - 1; axis >= 0; --axis)
    {
        contiguous = contiguous && (info.shape[axis] == 1 || info.strides[axis] == expected);
        expected *= info.shape[axis];
    }
    // The fast path reads the memory through an E pointer, so the address has to suit E. A
    // misaligned buffer goes through memcpy, which has no such need.
    const bool aligned = reinterpret_cast<std::uintptr_t>(info.ptr) % alignof(E) == 0;
    std::vector<E> result;
    // The lambda uses the raw pointer, shape and strides held in info and touches no Python
    // object, so it has no need of the GIL. Keep it that way when changing it.
    const auto copy = [&]
    {
        if (contiguous && aligned)
        {
            // One pass: the elements are copied as the vector is made, with no zero fill first.
            const auto *first = static_cast<const E *>(info.ptr);
            result.assign(first, first + count);
            return;
        }
        result.resize(count);
        auto *target = reinterpret_cast<Scalar *>(result.data());
        const std::size_t scalarsPerItem = scalarsPerElement<E>();
        for (std::size_t index = 0; index < count * scalarsPerItem; ++index)
        {
            // Splits the flat index into one position per axis, last axis first, and adds up the
            // byte offsets. With shape (2, 3) and strides (24, 4), index 4 gives 4 % 3 = 1 on axis
            // 1, or 4 bytes, then 4 / 3 = 1 on axis 0, or 24 bytes: offset 28. The strides are
            // signed, so a reversed array works as well. An axis of length 0 is not divided by,
            // because the outer loop then has nothing to visit.
            std::size_t rest = index;
            py::ssize_t offset = 0;
            for (py::ssize_t axis = info.ndim - 1; axis >= 0; --axis)
            {
                offset += py::ssize_t(rest % std::size_t(info.shape[axis])) * info.strides[axis];
                rest /= std::size_t(info.shape[axis]);
            }
            std::memcpy(target + index, static_cast<const char *>(info.ptr) + offset, sizeof(Scalar));
        }
    };
    callWithoutGil(copy, false);
    return result;
}

/// std::vector<bool> has no element storage: the buffer is read one element at a time.
template<>
std::vector<bool> vectorFromBuffer<bool>(const py::buffer &buffer, const char *typeName)
{
    const py::array_t<bool> array = py::array::ensure(buffer);
    const py::buffer_info info = buffer.request();
    // The format is tested on the original buffer, because array_t<bool> converts other element
    // types. Without the test, an array of ints would be accepted and silently turned into true
    // and false.
    if (!formatMatches<bool>(info) || info.ndim != 1 || !array)
    {
        throw py::type_error(std::string(typeName) +
                             " needs a buffer of bool of shape (n,), not of format '" + info.format +
                             "' and " + std::to_string(info.ndim) + " dimensions");
    }
    const auto values = array.unchecked<1>();
    std::vector<bool> result(std::size_t(values.shape(0)));
    for (py::ssize_t i = 0; i < values.shape(0); ++i)
    {
        result[std::size_t(i)] = values(i);
    }
    return result;
}

/// The elements of a buffer (see vectorFromBuffer) or of a sequence of values (a str is not one).
template<class E>
std::vector<E> vectorFromPython(py::handle values, const char *typeName)
{
    // For strings the buffer route is left out at compile time, as std::string has no scalar
    // layout to compare a buffer with. A NumPy array of strings is therefore read as a sequence.
    if constexpr (!std::is_same_v<E, std::string>)
    {
        if (PyObject_CheckBuffer(values.ptr()))
        {
            return vectorFromBuffer<E>(py::reinterpret_borrow<py::buffer>(values), typeName);
        }
    }
    // A str is itself a sequence of one-letter strings, so without this test "abc" would become
    // three elements. Generators and sets are no sequences and are refused too.
    if (py::isinstance<py::str>(values) || !py::isinstance<py::sequence>(values))
    {
        throw py::type_error(std::string(typeName) + " needs a buffer or a sequence of values, not " +
                             std::string(py::str(py::repr(values))));
    }
    std::vector<E> result;
    result.reserve(py::len(values));
    for (py::handle value : values)
    {
        // A value that cannot be converted throws out of the loop and the partly filled vector is
        // dropped, so no data object is made from half of the input.
        result.push_back(valueFromPython<E>(value));
    }
    return result;
}

/// A NumPy array over the storage of vector data: read-only, or writable after making the storage the
/// data's own.
template<class D>
py::array arrayOfStorage(const boost::intrusive_ptr<D> &data, bool writable)
{
    using E = typename D::ValueType::value_type;
    using Scalar = typename ValueLayout<E>::Scalar;
    if (writable)
    {
        // Has to come before the storage address is read below: copy on write may move the
        // elements, and an earlier pointer would show the old storage. It also has to come before
        // pinCapsule(), whose registration as lent stops further copying.
        writableStorage(*data);
    }
    std::vector<py::ssize_t> shape{py::ssize_t(data->readable().size())};
    const std::vector<py::ssize_t> elementShape = ValueLayout<E>::shape();
    // The element's shape follows the count, so 5 three-component elements give (5, 3) and 5
    // matrices give (5, 4, 4).
    shape.insert(shape.end(), elementShape.begin(), elementShape.end());
    const auto *pointer = reinterpret_cast<const Scalar *>(data->readable().data());
    // Passing a base object makes pybind11 wrap the pointer instead of copying the elements. The
    // empty strides stand for a packed array in C order, which is how std::vector lays out its
    // elements.
    py::array array(py::dtype::of<Scalar>(), shape, {}, pointer, pinCapsule(data, writable));
    if (!writable)
    {
        // pybind11 marks an array over a capsule as writable, so the flag has to be cleared by
        // hand.
        py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    }
    return array;
}

/// Bools and strings are not stored as NumPy elements: readable() gives a copy (a read-only bool array, or a
/// list of str).
template<class D>
py::object copyOfElements(const D &data)
{
    using E = typename D::ValueType::value_type;
    if constexpr (std::is_same_v<E, bool>)
    {
        const std::vector<bool> &values = data.readable();
        py::array_t<bool> array(py::ssize_t(values.size()));
        auto target = array.mutable_unchecked<1>();
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            target(py::ssize_t(i)) = values[i];
        }
        // The array is a copy, so a write to it could not reach the data. With the flag cleared,
        // NumPy raises an error instead of accepting such a write.
        py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
        return std::move(array);
    }
    else
    {
        return py::cast(data.readable());
    }
}

// Decides which readable() a vector class gets, and whether it has a writable() at all.
// std::vector<bool> may pack its values into bits, and a std::string is an object, so neither can
// be shown to NumPy in place.
template<class E>
constexpr bool hasElementStorage()
{
    return !std::is_same_v<E, bool> && !std::is_same_v<E, std::string>;
}

std::size_t elementIndex(py::ssize_t index, std::size_t size)
{
    // Negative indices count from the end, as in Python: with 5 elements, -1 becomes 4, while -6
    // becomes -1 and is refused. The size is cast first so that the sum stays signed.
    const py::ssize_t resolved = index < 0 ? index + py::ssize_t(size) : index;
    if (resolved < 0 || resolved >= py::ssize_t(size))
    {
        // The IndexError does more than report a mistake. The vector classes define no __iter__,
        // so Python iterates them by calling __getitem__ with 0, 1, 2 and so on until this error
        // ends the loop.
        throw py::index_error("index " + std::to_string(index) + " is outside " + std::to_string(size) +
                              " elements");
    }
    return std::size_t(resolved);
}

// The holder is an intrusive pointer, so Python and C++ share the one reference count inside the
// object, and a raw pointer can be wrapped again without starting a second count.
template<class D, class Base>
using DataClass = py::class_<D, Base, boost::intrusive_ptr<D>>;

template<class D, class Base = Tovlin::Data>
DataClass<D, Base> bindSimpleData(py::module_ &module, const char *doc)
{
    using T = typename D::ValueType;
    DataClass<D, Base> cls(module, D::staticTypeName(), doc);
    // The value setter can use writable() directly, since these classes offer no arrays over their
    // storage. The new value is converted before writable() is called, so a bad value raises and
    // leaves the storage as it was.
    cls.def(py::init<>())
        .def(py::init([](py::handle value) { return new D(valueFromPython<T>(value)); }), py::arg("value"))
        .def_property(
            "value", [](const D &data) { return valueToPython(data.readable()); },
            [](D &data, py::handle value) { data.writable() = valueFromPython<T>(value); },
            "The value; setting it makes the storage this object's own first (copy on write).")
        .def("__repr__",
             [](const D &data)
             {
                 return std::string(D::staticTypeName()) + "(" +
                        std::string(py::repr(valueToPython(data.readable()))) + ")";
             });
    return cls;
}

template<class D, class Base = Tovlin::Data>
DataClass<D, Base> bindVectorData(py::module_ &module, const char *doc)
{
    using E = typename D::ValueType::value_type;
    DataClass<D, Base> cls(module, D::staticTypeName(), doc);
    cls.def(py::init<>())
        .def(
            py::init([](py::handle values)
                     { return new D(vectorFromPython<E>(values, D::staticTypeName())); }),
            py::arg("values"),
            "Copies the values once from a buffer of the element's scalar type and shape (a NumPy array), or "
            "from a sequence of values.")
        .def("__len__", [](const D &data) { return data.readable().size(); })
        .def("__getitem__", [](const D &data, py::ssize_t index)
             { return valueToPython<E>(data.readable()[elementIndex(index, data.readable().size())]); })
        .def("__setitem__",
             [](D &data, py::ssize_t index, py::handle value)
             {
                 // Converted before the storage is touched, so a value of the wrong type causes
                 // neither a copy nor a change.
                 const E element = valueFromPython<E>(value);
                 // Uses writableStorage() and not writable(), so that an item set here also shows
                 // in a writable array that is still alive.
                 writableStorage(data)[elementIndex(index, data.readable().size())] = element;
             })
        .def("__repr__",
             [](const D &data) {
                 return std::string(D::staticTypeName()) + " of " + std::to_string(data.readable().size()) +
                        " elements";
             });
    if constexpr (hasElementStorage<E>())
    {
        cls.def(
               "readable", [](const boost::intrusive_ptr<D> &data) { return arrayOfStorage(data, false); },
               "A read-only NumPy array over the storage, without a copy; it keeps showing these values when "
               "the data is written later.")
            .def(
                "writable", [](const boost::intrusive_ptr<D> &data) { return arrayOfStorage(data, true); },
                "A writable NumPy array over the storage, which is first made this object's own (copy on "
                "write). Writing through the array changes this object only.");
    }
    else
    {
        cls.def(
            "readable", [](const D &data) { return copyOfElements(data); },
            "A copy of the values: a read-only bool array, or a list of str "
            "(these elements have no NumPy storage).");
    }
    return cls;
}

// The parameter type is deduced only if D::BaseClass is the very Base that bindVectorData() was
// given; another base makes the call fail to compile.
template<class D>
void bindGeometric(DataClass<D, typename D::BaseClass> &cls)
{
    using T = typename D::ValueType;
    // Adds a second constructor beside the one-argument form from bindVectorData(). The two differ
    // in their number of arguments, so pybind11 can tell them apart.
    cls.def(py::init(
                [](py::handle values, Tovlin::GeometricData::Interpretation interpretation)
                {
                    using E = typename T::value_type;
                    return new D(vectorFromPython<E>(values, D::staticTypeName()), interpretation);
                }),
            py::arg("values"), py::arg("interpretation"))
        .def("getInterpretation", &D::getInterpretation)
        .def("setInterpretation", &D::setInterpretation);
}

py::dict compoundToDict(const Tovlin::CompoundDataMap &map)
{
    py::dict result;
    for (const auto &[name, value] : map)
    {
        // The dict is new but its values are the same data objects, not copies. Adding a key to it
        // leaves the compound data alone, while changing one of the values changes it there too.
        result[py::str(name.string())] = py::cast(value);
    }
    return result;
}

void bindCompoundData(py::module_ &module)
{
    using Tovlin::CompoundData;
    DataClass<CompoundData, Tovlin::Data>(module, "CompoundData",
                                          "Data holding named data, iterated in name order (byte-wise).")
        .def(py::init<>())
        .def(py::init(
                 [](const py::dict &values)
                 {
                     Tovlin::CompoundDataMap map;
                     for (const auto &[name, value] : values)
                     {
                         map[name.cast<std::string>()] = value.cast<Tovlin::DataPtr>();
                     }
                     return new CompoundData(map);
                 }),
             py::arg("values"))
        .def("__len__", [](const CompoundData &data) { return data.readable().size(); })
        .def("__contains__", [](const CompoundData &data, const std::string &name)
             { return data.readable().count(name) != 0; })
        .def("__getitem__",
             [](const CompoundData &data, const std::string &name)
             {
                 // Uses find() because readable() is const, and a lookup must not add an entry for
                 // a missing name. The object found is returned itself, so edits made to it from
                 // Python show in the compound data.
                 const auto it = data.readable().find(name);
                 if (it == data.readable().end())
                 {
                     throw py::key_error(name);
                 }
                 return it->second;
             })
        .def("__setitem__", [](CompoundData &data, const std::string &name, const Tovlin::DataPtr &value)
             { data.writable()[name] = value; })
        .def("__delitem__",
             [](CompoundData &data, const std::string &name)
             {
                 if (!data.writable().erase(name))
                 {
                     throw py::key_error(name);
                 }
             })
        .def("keys",
             [](const CompoundData &data)
             {
                 std::vector<std::string> names;
                 for (const auto &entry : data.readable())
                 {
                     names.push_back(entry.first.string());
                 }
                 return names;
             })
        .def("items",
             [](const CompoundData &data) { return compoundToDict(data.readable()).attr("items")(); });
}

void bindSplines(py::module_ &module)
{
    using Tovlin::CubicBasisf;
    // Registered before SplineffData, whose constructor signature names this type. Defining ==
    // without a hash makes pybind11 mark the class as unhashable, so a basis cannot serve as a
    // dict key.
    py::class_<CubicBasisf>(module, "CubicBasisf",
                            "A cubic basis: a 4x4 matrix of coefficients and the step between segments.")
        .def(py::init([](py::handle matrix, unsigned step)
                      { return CubicBasisf(valueFromPython<Imath::M44f>(matrix), step); }),
             py::arg("matrix"), py::arg("step"))
        .def_property_readonly("matrix", [](const CubicBasisf &basis) { return valueToPython(basis.matrix); })
        .def_readonly("step", &CubicBasisf::step)
        .def("numCoefficients", &CubicBasisf::numCoefficients)
        .def_static("linear", &CubicBasisf::linear)
        .def_static("bezier", &CubicBasisf::bezier)
        .def_static("bSpline", &CubicBasisf::bSpline)
        .def_static("catmullRom", &CubicBasisf::catmullRom)
        .def(py::self == py::self);

    using Tovlin::SplineffData;
    DataClass<SplineffData, Tovlin::Data>(module, "SplineffData",
                                          "A float spline: a basis and (x, y) points in x order.")
        .def(py::init<>())
        .def(py::init(
                 [](const CubicBasisf &basis, const std::vector<std::pair<float, float>> &points)
                 {
                     Tovlin::Splineff spline(basis);
                     // The points are stored in the container's order, so the points property may
                     // list them in another order than they were given. Both properties return
                     // copies and have no setter.
                     spline.points.insert(points.begin(), points.end());
                     return new SplineffData(spline);
                 }),
             py::arg("basis"), py::arg("points"))
        .def_property_readonly("basis", [](const SplineffData &data) { return data.readable().basis; })
        .def_property_readonly("points",
                               [](const SplineffData &data)
                               {
                                   return std::vector<std::pair<float, float>>(data.readable().points.begin(),
                                                                               data.readable().points.end());
                               });
}

/// Gives `copy` storage of its own when it is one of the types D (a writable() of shared storage copies it).
template<class... D>
void unshareAs(Tovlin::Object *copy)
{
    (
        [&]
        {
            // Tries the types one after another; the cast gives null for those that do not fit.
            // The copy is a new object that is not itself lent, so plain writable() is right here:
            // it finds the storage shared with the source and replaces it.
            if (auto *typed = Tovlin::runTimeCast<D>(copy))
            {
                typed->writable();
            }
        }(),
        ...);
}

void unshareMap(const Tovlin::CompoundDataMap &source, Tovlin::CompoundDataMap &copy)
{
    for (const auto &[name, value] : source)
    {
        // Expects the copy to have every name of the source, as it does right after copy();
        // operator[] would add an empty entry for a missing one. The call recurses, so compound
        // data nested in compound data is covered at any depth.
        unshareLentStorage(value.get(), copy[name].get());
    }
}

} // namespace

void unshareLentStorage(const Tovlin::Object *source, Tovlin::Object *copy)
{
    if (auto *compound = Tovlin::runTimeCast<const Tovlin::CompoundData>(source))
    {
        // The static casts in these branches rely on the copy having the same type as the source,
        // which holds when it came from source->copy().
        unshareMap(compound->readable(), static_cast<Tovlin::CompoundData *>(copy)->writable());
    }
    else if (auto *primitive = Tovlin::runTimeCast<const TovlinScene::Primitive>(source))
    {
        auto &copies = static_cast<TovlinScene::Primitive *>(copy)->variables;
        for (const auto &[name, variable] : primitive->variables)
        {
            // Values and indices are separate data objects and can be lent independently, so both
            // are checked.
            unshareLentStorage(variable.data.get(), copies[name].data.get());
            unshareLentStorage(variable.indices.get(), copies[name].indices.get());
        }
    }
    else if (auto *camera = Tovlin::runTimeCast<const TovlinScene::Camera>(source))
    {
        unshareMap(camera->parameters(), static_cast<TovlinScene::Camera *>(copy)->parameters());
    }
    else if (source && copy && isLent(static_cast<const Tovlin::Data *>(source)))
    {
        // Reached just for lent data; other copies go on sharing storage until one side is
        // written. The geometric V2f and V3f classes are covered by their bases. Bool and string
        // vectors are absent because they have no writable(). A new vector class that offers
        // writable() has to be added here, or its copies would change along with the array.
        unshareAs<Tovlin::IntVectorData, Tovlin::UIntVectorData, Tovlin::FloatVectorData,
                  Tovlin::DoubleVectorData, Tovlin::V2iVectorData, Tovlin::V3iVectorData,
                  Tovlin::Color3fVectorData, Tovlin::Color4fVectorData, Tovlin::M44fVectorData,
                  Tovlin::M44dVectorData, Tovlin::V2fVectorDataBase, Tovlin::V3fVectorDataBase>(copy);
    }
}

void bindData(py::module_ &module)
{
    // Registered before the geometric classes, so that their signatures can show the Python name
    // of this type. The first value ends in an underscore because None is a keyword in Python.
    py::enum_<Tovlin::GeometricData::Interpretation>(module, "Interpretation",
                                                     "How geometric values are to be read.")
        .value("None_", Tovlin::GeometricData::None)
        .value("Point", Tovlin::GeometricData::Point)
        .value("Normal", Tovlin::GeometricData::Normal)
        .value("Vector", Tovlin::GeometricData::Vector)
        .value("Color", Tovlin::GeometricData::Color)
        .value("UV", Tovlin::GeometricData::UV);

    // pybind11 requires a base to be registered before the classes derived from it, so this comes
    // ahead of all the others. It has no constructor, so Python cannot create a bare Data.
    py::class_<Tovlin::Data, Tovlin::Object, Tovlin::DataPtr>(module, "Data",
                                                              "The base of every data class.");

    bindSimpleData<Tovlin::BoolData>(module, "One bool.");
    bindSimpleData<Tovlin::IntData>(module, "One 32-bit int.");
    bindSimpleData<Tovlin::UIntData>(module, "One 32-bit unsigned int.");
    bindSimpleData<Tovlin::FloatData>(module, "One float.");
    bindSimpleData<Tovlin::DoubleData>(module, "One double.");
    bindSimpleData<Tovlin::StringData>(module, "One string.");
    bindSimpleData<Tovlin::V2fData>(module, "One Imath V2f, from a sequence of 2 floats.");
    bindSimpleData<Tovlin::V2iData>(module, "One Imath V2i, from a sequence of 2 ints.");
    bindSimpleData<Tovlin::V3fData>(module, "One Imath V3f, from a sequence of 3 floats.");
    bindSimpleData<Tovlin::V3iData>(module, "One Imath V3i, from a sequence of 3 ints.");
    bindSimpleData<Tovlin::Color3fData>(module, "One Imath Color3f, from a sequence of 3 floats.");
    bindSimpleData<Tovlin::Color4fData>(module, "One Imath Color4f, from a sequence of 4 floats.");
    bindSimpleData<Tovlin::M44fData>(module, "One Imath M44f, from 4 rows of 4 floats.");
    bindSimpleData<Tovlin::M44dData>(module, "One Imath M44d, from 4 rows of 4 doubles.");

    bindVectorData<Tovlin::BoolVectorData>(module, "A vector of bools (dtype bool).");
    bindVectorData<Tovlin::IntVectorData>(module, "A vector of ints (dtype int32).");
    bindVectorData<Tovlin::UIntVectorData>(module, "A vector of unsigned ints (dtype uint32).");
    bindVectorData<Tovlin::FloatVectorData>(module, "A vector of floats (dtype float32).");
    bindVectorData<Tovlin::DoubleVectorData>(module, "A vector of doubles (dtype float64).");
    bindVectorData<Tovlin::StringVectorData>(module, "A vector of strings.");
    bindVectorData<Tovlin::V2iVectorData>(module, "A vector of V2i (int32, shape (n, 2)).");
    bindVectorData<Tovlin::V3iVectorData>(module, "A vector of V3i (int32, shape (n, 3)).");
    bindVectorData<Tovlin::Color3fVectorData>(module, "A vector of Color3f (float32, shape (n, 3)).");
    bindVectorData<Tovlin::Color4fVectorData>(module, "A vector of Color4f (float32, shape (n, 4)).");
    bindVectorData<Tovlin::M44fVectorData>(module, "A vector of M44f (float32, shape (n, 4, 4)).");
    bindVectorData<Tovlin::M44dVectorData>(module, "A vector of M44d (float64, shape (n, 4, 4)).");
    // Has to precede V2fVectorData below, which names it as its base; the same goes for the V3f
    // pair.
    bindVectorData<Tovlin::V2fVectorDataBase>(module,
                                              "A vector of V2f (float32, shape (n, 2)), not geometric.");
    bindVectorData<Tovlin::V3fVectorDataBase>(module,
                                              "A vector of V3f (float32, shape (n, 3)), not geometric.");
    // The class object is kept so that bindGeometric() can add the interpretation members to the
    // same Python class.
    auto v2f = bindVectorData<Tovlin::V2fVectorData, Tovlin::V2fVectorDataBase>(
        module, "A vector of V2f (float32, shape (n, 2)) with a geometric interpretation.");
    bindGeometric(v2f);
    auto v3f = bindVectorData<Tovlin::V3fVectorData, Tovlin::V3fVectorDataBase>(
        module, "A vector of V3f (float32, shape (n, 3)) with a geometric interpretation.");
    bindGeometric(v3f);

    bindCompoundData(module);
    bindSplines(module);
}

} // namespace TovlinPython
