// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The TovlinScene module: primitive variables, the mesh, curves, points and sphere primitives, the camera,
// and curve resampling. Wherever a class takes data, a NumPy array or a sequence is accepted too and made
// into the data class the argument names (one copy). Topology getters return copies that share the
// primitive's storage, so writing to them never changes the primitive.

#include "Common.h"

#include "Tovlin/SimpleTypedData.h"
#include "Tovlin/VectorTypedData.h"
#include "TovlinScene/Camera.h"
#include "TovlinScene/CurvesAlgo.h"
#include "TovlinScene/CurvesPrimitive.h"
#include "TovlinScene/MeshPrimitive.h"
#include "TovlinScene/PointsPrimitive.h"
#include "TovlinScene/SpherePrimitive.h"

#include <pybind11/operators.h>
#include <pybind11/stl.h>

using namespace TovlinPython;
using TovlinScene::PrimitiveVariable;

namespace
{

/// `value` as data of class D: itself, or D made from it by the Tovlin module (None gives null).
template<class D>
boost::intrusive_ptr<D> asData(const py::handle &value)
{
    // The test for None has to come first. None is no instance of D, so it would otherwise reach
    // the Python constructor below instead of giving the null pointer by which optional arguments
    // such as P and indices say "not given".
    if (value.is_none())
    {
        return nullptr;
    }
    if (py::isinstance<D>(value))
    {
        // An object that is already a D is passed on as it is: the pointer refers to the caller's
        // own object and adds a reference to it, and nothing is converted or copied here.
        return value.cast<boost::intrusive_ptr<D>>();
    }
    // The Python class is looked up in the Tovlin module under D's static type name and called
    // with the value, so a list such as [4, 4] passed for IntVectorData becomes a new object of
    // that class. If the constructor rejects the value, its Python error passes through to the
    // caller. The temporary Python object goes away at the end of the statement, and the returned
    // pointer keeps the data alive.
    return py::module_::import("Tovlin")
        .attr(D::staticTypeName())(value)
        .template cast<boost::intrusive_ptr<D>>();
}

/// A copy of topology data, sharing its storage until written (null stays None).
template<class D>
boost::intrusive_ptr<D> shareOf(const D *data)
{
    // The getters supply a pointer to const, and Python has no const, so a separate object is
    // handed out instead of the primitive's own. The null test must stay, as copy() cannot be
    // called through a null pointer.
    return data ? data->copy() : nullptr;
}

// Builds Python floats, so it must be called with the GIL held. frustum uses it for both corners
// of its box.
std::tuple<py::float_, py::float_> pair(const Imath::V2f &value)
{
    return {value.x, value.y};
}

void bindPrimitiveVariable(py::module_ &module)
{
    // No holder type is named, so Python objects own their PrimitiveVariable outright, and
    // returning one by value from a binding gives Python an independent copy. The data and indices
    // inside are pointers, which such copies share.
    py::class_<PrimitiveVariable> variable(module, "PrimitiveVariable",
                                           "A primitive variable: interpolation, data and optional indices.");
    // The enum is nested in the class, and export_values() also puts its values on the class
    // itself, so both PrimitiveVariable.Vertex and PrimitiveVariable.Interpolation.Vertex work.
    py::enum_<PrimitiveVariable::Interpolation>(variable, "Interpolation")
        .value("Invalid", PrimitiveVariable::Invalid)
        .value("Constant", PrimitiveVariable::Constant)
        .value("Uniform", PrimitiveVariable::Uniform)
        .value("Vertex", PrimitiveVariable::Vertex)
        .value("Varying", PrimitiveVariable::Varying)
        .value("FaceVarying", PrimitiveVariable::FaceVarying)
        .export_values();
    // Indices go through asData because their class is fixed, so [0, 1, 4, 3] is enough. The data
    // argument has no such conversion: a bare list would not tell which data class to make. The
    // indices property further down assigns a pointer directly and does not go through asData
    // either.
    variable.def(py::init<>())
        .def(py::init(
                 [](PrimitiveVariable::Interpolation interpolation, const Tovlin::DataPtr &data,
                    const py::object &indices)
                 { return PrimitiveVariable(interpolation, data, asData<Tovlin::IntVectorData>(indices)); }),
             py::arg("interpolation"), py::arg("data"), py::arg("indices") = py::none())
        .def_readwrite("interpolation", &PrimitiveVariable::interpolation)
        .def_readwrite("data", &PrimitiveVariable::data)
        .def_readwrite("indices", &PrimitiveVariable::indices, "The indices into the data, or None.")
        .def("expandedData", &PrimitiveVariable::expandedData,
             "The data with the indices applied, or the data itself when there are none.")
        .def(py::self == py::self)
        .def(py::self != py::self);
}

void bindPrimitive(py::module_ &module)
{
    using TovlinScene::Primitive;
    // No constructor is bound, so Python can use this class through the derived primitives but
    // cannot create a bare Primitive. The holder is the intrusive pointer type, whose count lives
    // in the object, so C++ and Python owners share one count.
    py::class_<Primitive, Tovlin::Object, TovlinScene::PrimitivePtr>(
        module, "Primitive", "The base of the geometric primitives; holds the primitive variables by name.")
        .def("__getitem__",
             [](const Primitive &primitive, const std::string &name)
             {
                 // A lookup with find leaves the map as it is; operator[] would add an empty
                 // variable for an unknown name, and does not compile on a const primitive.
                 const auto it = primitive.variables.find(name);
                 if (it == primitive.variables.end())
                 {
                     throw py::key_error(name);
                 }
                 // The lambda returns by value, so Python gets a copy. Setting
                 // mesh["P"].interpolation changes that copy alone, and the variable must be
                 // assigned back through __setitem__ to take effect. The data pointer is shared,
                 // however, so changing the data object itself does reach the primitive.
                 return it->second;
             })
        .def("__setitem__", [](Primitive &primitive, const std::string &name,
                               const PrimitiveVariable &variable) { primitive.variables[name] = variable; })
        .def("__delitem__",
             [](Primitive &primitive, const std::string &name)
             {
                 // Erasing by key returns the number of entries removed, 0 or 1, so one lookup
                 // both deletes the variable and detects an unknown name, which raises KeyError as
                 // a Python dict does.
                 if (!primitive.variables.erase(name))
                 {
                     throw py::key_error(name);
                 }
             })
        .def("__contains__", [](const Primitive &primitive, const std::string &name)
             { return primitive.variables.count(name) != 0; })
        .def(
            "keys",
            [](const Primitive &primitive)
            {
                // The names are copied into a list of their own, so Python code may delete or add
                // variables while it loops over the result.
                std::vector<std::string> names;
                for (const auto &entry : primitive.variables)
                {
                    names.push_back(entry.first);
                }
                return names;
            },
            "The variable names, in order.")
        .def("interpolationSize", &Primitive::interpolationSize, py::arg("interpolation"),
             "The number of values a variable of `interpolation` holds on this primitive.")
        .def("isPrimitiveVariableValid", &Primitive::isPrimitiveVariableValid, py::arg("variable"),
             "True when the variable has data, indices inside it and a size matching its interpolation.");
}

void bindMesh(py::module_ &module)
{
    using TovlinScene::MeshPrimitive;
    py::class_<MeshPrimitive, TovlinScene::Primitive, TovlinScene::MeshPrimitivePtr>(
        module, "MeshPrimitive", "A polygon or subdivision mesh, with creases and corners.")
        .def(py::init<>())
        .def(py::init(
                 [](const py::object &verticesPerFace, const py::object &vertexIds,
                    const std::string &interpolation, const py::object &p)
                 {
                     // With counts [4, 4] and ids [0, 1, 4, 3, 1, 2, 5, 4], the first face takes
                     // 0, 1, 4, 3 and the second 1, 2, 5, 4, so the ids number 4 + 4 = 8 and the
                     // faces share the edge from 1 to 4. A P of None arrives as a null pointer.
                     // pybind11 takes ownership of the new object, and if the constructor throws,
                     // the language frees its memory.
                     return new MeshPrimitive(asData<Tovlin::IntVectorData>(verticesPerFace),
                                              asData<Tovlin::IntVectorData>(vertexIds), interpolation,
                                              asData<Tovlin::V3fVectorData>(p));
                 }),
             py::arg("verticesPerFace"), py::arg("vertexIds"), py::arg("interpolation") = "linear",
             py::arg("P") = py::none(),
             "A mesh of the given faces; a P becomes the Vertex variable \"P\". Raises Tovlin.Exception for "
             "inconsistent topology.")
        .def(
            "verticesPerFace", [](const MeshPrimitive &mesh) { return shareOf(mesh.verticesPerFace()); },
            "The vertex count of each face.")
        .def(
            "vertexIds", [](const MeshPrimitive &mesh) { return shareOf(mesh.vertexIds()); },
            "The vertices of every face, face after face.")
        .def("numFaces", &MeshPrimitive::numFaces, "The number of faces.")
        .def("interpolation", &MeshPrimitive::interpolation,
             "\"linear\" for a polygon mesh, \"catmullClark\" for a subdivision surface.")
        .def("setInterpolation", &MeshPrimitive::setInterpolation, py::arg("interpolation"))
        .def(
            "setCreases",
            [](MeshPrimitive &mesh, const py::object &lengths, const py::object &ids,
               const py::object &sharpnesses)
            {
                // Lengths [2], ids [1, 4] and sharpnesses [2.5] describe one crease along the edge
                // from vertex 1 to vertex 4; a second crease would append its vertices to the same
                // ids. All three arguments are converted before setCreases runs, so a failed
                // conversion leaves the mesh untouched.
                mesh.setCreases(asData<Tovlin::IntVectorData>(lengths), asData<Tovlin::IntVectorData>(ids),
                                asData<Tovlin::FloatVectorData>(sharpnesses));
            },
            py::arg("lengths"), py::arg("ids"), py::arg("sharpnesses"),
            "Sets the creases: the vertex count of each, their vertices, and one sharpness each.")
        .def("creaseLengths", [](const MeshPrimitive &mesh) { return shareOf(mesh.creaseLengths()); })
        .def("creaseIds", [](const MeshPrimitive &mesh) { return shareOf(mesh.creaseIds()); })
        .def("creaseSharpnesses", [](const MeshPrimitive &mesh) { return shareOf(mesh.creaseSharpnesses()); })
        .def(
            "setCorners",
            [](MeshPrimitive &mesh, const py::object &ids, const py::object &sharpnesses) {
                // Ids and sharpnesses run in parallel, with no lengths: [0] with [4.0] gives
                // vertex 0 a sharpness of 4. As with the creases, both are converted before the
                // mesh is changed.
                mesh.setCorners(asData<Tovlin::IntVectorData>(ids),
                                asData<Tovlin::FloatVectorData>(sharpnesses));
            },
            py::arg("ids"), py::arg("sharpnesses"), "Sets the corners: one vertex and one sharpness each.")
        .def("cornerIds", [](const MeshPrimitive &mesh) { return shareOf(mesh.cornerIds()); })
        .def("cornerSharpnesses",
             [](const MeshPrimitive &mesh) { return shareOf(mesh.cornerSharpnesses()); });
}

void bindCurves(py::module_ &module)
{
    using TovlinScene::CurvesPrimitive;
    // pybind11 turns a default argument into a Python object when the constructor is defined, not
    // when it is called. The type of the linear basis must therefore be registered before this
    // function runs.
    py::class_<CurvesPrimitive, TovlinScene::Primitive, TovlinScene::CurvesPrimitivePtr>(
        module, "CurvesPrimitive", "Curves of one cubic basis, open or periodic.")
        .def(py::init<>())
        .def(py::init(
                 [](const py::object &verticesPerCurve, const Tovlin::CubicBasisf &basis, bool periodic,
                    const py::object &p)
                 {
                     // Counts [4, 4] with an open bezier basis make two curves of one segment
                     // each, and P then holds 8 positions, the first curve's four before the
                     // second's.
                     return new CurvesPrimitive(asData<Tovlin::IntVectorData>(verticesPerCurve), basis,
                                                periodic, asData<Tovlin::V3fVectorData>(p));
                 }),
             py::arg("verticesPerCurve"), py::arg("basis") = Tovlin::CubicBasisf::linear(),
             py::arg("periodic") = false, py::arg("P") = py::none(),
             "Curves of the given vertex counts; a P becomes the Vertex variable \"P\". Raises "
             "Tovlin.Exception for vertex counts the basis cannot form into whole segments.")
        .def("verticesPerCurve",
             [](const CurvesPrimitive &curves) { return shareOf(curves.verticesPerCurve()); })
        .def("basis", &CurvesPrimitive::basis, "The cubic basis of every curve.")
        .def("periodic", &CurvesPrimitive::periodic, "True when the curves are closed.")
        .def("numCurves", &CurvesPrimitive::numCurves, "The number of curves.")
        .def("numSegments", &CurvesPrimitive::numSegments, py::arg("curveIndex"),
             "The segment count of curve `curveIndex`; raises Tovlin.Exception when there is no such curve.");
}

void bindPointsAndSphere(py::module_ &module)
{
    using TovlinScene::PointsPrimitive;
    // The order of the two constructors matters, because pybind11 tries overloads in the order
    // they are defined. The py::object overload accepts anything, so placed first it would also
    // take PointsPrimitive(3) and treat the 3 as positions. As it stands, an integer gives a point
    // count, a list fails that conversion and falls through to P, and no argument gives zero
    // points.
    py::class_<PointsPrimitive, TovlinScene::Primitive, TovlinScene::PointsPrimitivePtr>(
        module, "PointsPrimitive", "A point cloud.")
        .def(py::init<std::size_t>(), py::arg("numPoints") = 0)
        .def(py::init([](const py::object &p)
                      { return new PointsPrimitive(asData<Tovlin::V3fVectorData>(p)); }),
             py::arg("P"), "Points at the positions P (the Vertex variable \"P\").")
        .def("getNumPoints", &PointsPrimitive::getNumPoints)
        .def("setNumPoints", &PointsPrimitive::setNumPoints, py::arg("numPoints"));

    using TovlinScene::SpherePrimitive;
    py::class_<SpherePrimitive, TovlinScene::Primitive, TovlinScene::SpherePrimitivePtr>(
        module, "SpherePrimitive", "A sphere.")
        .def(py::init<float, float, float, float>(), py::arg("radius") = 1.0f, py::arg("zMin") = -1.0f,
             py::arg("zMax") = 1.0f, py::arg("thetaMax") = 360.0f)
        .def("radius", &SpherePrimitive::radius)
        .def("zMin", &SpherePrimitive::zMin)
        .def("zMax", &SpherePrimitive::zMax)
        .def("thetaMax", &SpherePrimitive::thetaMax)
        .def("setRadius", &SpherePrimitive::setRadius, py::arg("radius"))
        .def("setZMin", &SpherePrimitive::setZMin, py::arg("zMin"))
        .def("setZMax", &SpherePrimitive::setZMax, py::arg("zMax"))
        .def("setThetaMax", &SpherePrimitive::setThetaMax, py::arg("thetaMax"));
}

/// A pair of floats or ints from a sequence of two.
template<class V>
V vec2(const py::sequence &value)
{
    // The length is checked before indexing, so a sequence of three is refused instead of losing
    // its last number.
    if (py::len(value) != 2)
    {
        throw py::type_error("expected a sequence of 2 numbers");
    }
    // The component type of V decides what is accepted: V2f takes ints as well as floats, while
    // V2i refuses a Python float instead of rounding it.
    return V(value[0].cast<typename V::BaseType>(), value[1].cast<typename V::BaseType>());
}

void bindCamera(py::module_ &module)
{
    using TovlinScene::Camera;
    // The class object is kept in a variable because the macros below are separate statements that
    // go on adding methods to it.
    py::class_<Camera, Tovlin::Object, TovlinScene::CameraPtr> camera(
        module, "Camera",
        "A camera: projection, film back, lens, clipping, shutter and extra parameters. Pairs are tuples.");
    camera.def(py::init<>())
        .def("getProjection", &Camera::getProjection)
        .def("setProjection", &Camera::setProjection, py::arg("projection"));
// The name is pasted into both the Python names and the C++ members: FStop binds getFStop and
// setFStop straight to the Camera methods of those names. The macro ends in its own semicolon, so
// its uses have none.
#define TOVLIN_CAMERA_FLOAT(NAME)                                                                            \
    camera.def("get" #NAME, &Camera::get##NAME).def("set" #NAME, &Camera::set##NAME, py::arg("value"));
// Pairs need lambdas, because Python sees tuples where Camera uses Imath vectors. V matters to the
// setter alone, where vec2 checks and converts the whole sequence before the camera is touched, so
// a bad value leaves the old pair in place.
#define TOVLIN_CAMERA_PAIR(NAME, V)                                                                          \
    camera                                                                                                   \
        .def("get" #NAME, [](const Camera &c) { return std::make_tuple(c.get##NAME().x, c.get##NAME().y); }) \
        .def(                                                                                                \
            "set" #NAME, [](Camera &c, const py::sequence &value) { c.set##NAME(vec2<V>(value)); },          \
            py::arg("value"));
    // V must match the type the C++ setter takes. Resolution is the one integer pair here, so
    // setResolution((1920, 1080)) goes through vec2<Imath::V2i>.
    TOVLIN_CAMERA_PAIR(Aperture, Imath::V2f)
    TOVLIN_CAMERA_PAIR(ApertureOffset, Imath::V2f)
    TOVLIN_CAMERA_PAIR(Resolution, Imath::V2i)
    TOVLIN_CAMERA_PAIR(ClippingPlanes, Imath::V2f)
    TOVLIN_CAMERA_PAIR(Shutter, Imath::V2f)
    TOVLIN_CAMERA_FLOAT(FocalLength)
    TOVLIN_CAMERA_FLOAT(PixelAspectRatio)
    TOVLIN_CAMERA_FLOAT(FStop)
    TOVLIN_CAMERA_FLOAT(FocusDistance)
    TOVLIN_CAMERA_FLOAT(FocalLengthWorldScale)
#undef TOVLIN_CAMERA_FLOAT
#undef TOVLIN_CAMERA_PAIR
    camera
        .def(
            "parameters",
            [](const Camera &c)
            {
                // The dict is built anew on each call, so adding or removing its entries does not
                // affect the camera; setParameter and removeParameter do that.
                std::map<std::string, Tovlin::DataPtr> result;
                for (const auto &[name, value] : c.parameters())
                {
                    // The camera's keys are not plain strings; string() gives the std::string that
                    // becomes a Python str.
                    result[name.string()] = value;
                }
                return result;
            },
            "The extra parameters, as a dict of name to data (the data objects themselves).")
        .def(
            "setParameter",
            [](Camera &c, const std::string &name, const Tovlin::DataPtr &value)
            { c.parameters()[name] = value; },
            py::arg("name"), py::arg("value"), "Sets the extra parameter `name`.")
        .def(
            "removeParameter",
            [](Camera &c, const std::string &name)
            {
                // As in Primitive's __delitem__, a count of 0 means the name was not there, and
                // the caller gets KeyError.
                if (!c.parameters().erase(name))
                {
                    throw py::key_error(name);
                }
            },
            py::arg("name"))
        .def(
            "frustum",
            [](const Camera &c)
            {
                const Imath::Box2f box = c.frustum();
                // A box from (-1, -0.75) to (1, 0.75) comes out as ((-1.0, -0.75), (1.0, 0.75)),
                // minimum corner first.
                return std::make_tuple(pair(box.min), pair(box.max));
            },
            "The screen region seen by the camera, as ((minX, minY), (maxX, maxY)).");
}

void bindCurvesAlgo(py::module_ &module)
{
    py::module_ curvesAlgo = module.def_submodule("CurvesAlgo", "Algorithms on curves.");
    curvesAlgo.def(
        "resamplePrimitiveVariable",
        [](const TovlinScene::CurvesPrimitive &curves, PrimitiveVariable variable,
           PrimitiveVariable::Interpolation interpolation)
        {
            // The variable parameter is taken by value, and the algorithm rewrites this local copy
            // in place, so the caller's object keeps its own interpolation and pointers. The
            // closure captures by reference and must finish before the lambda returns. It uses C++
            // objects alone; a pybind11 call added inside it would need the GIL.
            callWithoutGil(
                [&] { TovlinScene::CurvesAlgo::resamplePrimitiveVariable(&curves, variable, interpolation); },
                false);
            return variable;
        },
        py::arg("curves"), py::arg("variable"), py::arg("interpolation"),
        "The variable resampled to `interpolation` (a new PrimitiveVariable; the one given is unchanged). "
        "Raises Tovlin.Exception for a variable that cannot be resampled.");
}

} // namespace

// The name given here must match the file name of the extension module, since Python looks for an
// init function built from it.
PYBIND11_MODULE(TovlinScene, module)
{
    initSharedState();
    // This import must come before the bindings. Primitive and Camera name Tovlin::Object as their
    // base, and pybind11 throws if a base class is not yet registered. If the import fails,
    // importing TovlinScene fails with the same error.
    py::module_::import("Tovlin");
    module.doc() = "The TovlinScene object model: primitive variables, primitives and cameras.";
    // PrimitiveVariable is bound before the functions that take or return it, so that the
    // signatures pybind11 writes into their docstrings show its Python name.
    bindPrimitiveVariable(module);
    // Primitive must be registered before the mesh, curves, points and sphere, which name it as
    // their base; moving any of them above this line makes the import fail.
    bindPrimitive(module);
    bindMesh(module);
    bindCurves(module);
    bindPointsAndSphere(module);
    bindCamera(module);
    bindCurvesAlgo(module);
}
