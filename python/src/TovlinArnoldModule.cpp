// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The TovlinArnold module: the library's families (NodeAlgo, each converter, ShapeAlgo, ParameterAlgo) as
// submodules of the same names, InstancingConverter as a class, and UniverseBlock as a context manager. Nodes
// are ai.AtNode handles. Every call runs without the GIL while the universe is held, so several Python
// threads convert at once and the universe cannot end under them; ending it (leaving the writable block)
// waits for running calls and makes the handles of its nodes raise ai.UniverseEndedError from then on.

#include "Handles.h"

#include "TovlinArnold/CameraAlgo.h"
#include "TovlinArnold/CurvesAlgo.h"
#include "TovlinArnold/InstancingConverter.h"
#include "TovlinArnold/MeshAlgo.h"
#include "TovlinArnold/NodeAlgo.h"
#include "TovlinArnold/ParameterAlgo.h"
#include "TovlinArnold/PointsAlgo.h"
#include "TovlinArnold/ShapeAlgo.h"
#include "TovlinArnold/SphereAlgo.h"
#include "TovlinArnold/UniverseBlock.h"

#include "Tovlin/CompoundData.h"

#include <pybind11/stl.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

using namespace TovlinPython;
using namespace TovlinArnold;

namespace
{

/// UniverseBlock for a `with` statement.
class PythonUniverseBlock
{
public:
    // Records the mode and nothing more: the universe is not touched until enter(), so a block
    // that is built but not entered has no effect.
    explicit PythonUniverseBlock(bool writable) : m_writable(writable) {}
    // Covers a block that is dropped while still active. After a normal exit() `m_block` is
    // already empty and this does nothing.
    ~PythonUniverseBlock() { end(); }

    // Starts the universe and returns the block itself, which becomes the `as` value of the `with`
    // statement. A non-null `m_block` is what marks the block active, so entering twice raises
    // ValueError, while entering again after exit() starts a new universe block in the same mode.
    PythonUniverseBlock &enter()
    {
        if (m_block)
        {
            throw py::value_error("this UniverseBlock is already active");
        }
        // When the UniverseBlock constructor throws, for instance because another writable block
        // is alive, `m_block` stays empty. The object then still counts as inactive, and end() has
        // nothing to undo.
        m_block = callWithoutGil([&] { return std::make_unique<UniverseBlock>(m_writable); }, false);
        return *this;
    }

    // The exception details that Python passes are ignored, and returning None lets an exception
    // from the `with` body carry on.
    void exit(const py::args &)
    {
        // end() waits for running library calls. A message handler runs inside one such call on
        // this very thread, so waiting here would mean waiting for itself forever; the mistake
        // becomes a ValueError instead.
        if (insideLibraryCall())
        {
            throw py::value_error("a UniverseBlock cannot end inside a library call (in a message handler)");
        }
        end();
    }

private:
    // Ends the universe if one is active. Must be called with the GIL held, since it releases it.
    void end()
    {
        if (!m_block)
        {
            return;
        }
        // The GIL goes before the wait for the mutex. A running call may need the GIL to finish,
        // say to run a Python message handler, and would block for good if this thread kept it.
        // The locals are destroyed in reverse order, so the mutex is unlocked before the GIL is
        // taken back.
        py::gil_scoped_release release;
        UniverseState &state = universeState();
        // Exclusive ownership is granted once the other holders of the mutex have let go, so the
        // reset below cannot pull the universe from under a call that holds it.
        std::unique_lock<std::shared_mutex> lock(state.mutex);
        m_block.reset();
        if (m_writable)
        {
            // The new number marks the end of one universe: whatever remembers the old number can
            // tell that its nodes are gone. It changes while the mutex is still held, so a call
            // holding the universe reads a stable value. A read-only block leaves the number
            // alone, and handles made before it stay valid.
            ++state.generation;
        }
    }

    // Fixed for the life of the object; end() needs it after `m_block` is gone to decide whether
    // the generation moves.
    bool m_writable;
    // Null while the block is inactive.
    std::unique_ptr<UniverseBlock> m_block;
};

/// Raw pointers of the samples, kept alive by `samples` for the call.
template<class T>
std::vector<const T *> pointers(const std::vector<boost::intrusive_ptr<T>> &samples)
{
    // Order is kept and an empty list gives an empty vector. The pointers are borrowed, so a
    // caller must keep `samples` alive for as long as it uses the result.
    std::vector<const T *> result;
    for (const auto &sample : samples)
    {
        // A None in the Python list arrives as a null pointer. It is refused here, so the library
        // functions get no null sample from this binding.
        if (!sample)
        {
            throw py::type_error("motion samples must not be None");
        }
        result.push_back(sample.get());
    }
    return result;
}

/// The single-sample and motion forms of a converter taking T.
template<class T, class Single, class Motion>
void bindConvert(py::module_ &module, Single single, Motion motion, const char *singleDoc,
                 const char *motionDoc)
{
    // The object is taken by reference, so None matches neither overload and pybind11 raises
    // TypeError. `parentNode` is a pointer because None is allowed there and arrives as null.
    module.def(
        "convert",
        [single](const T &object, const std::string &nodeName, const NodeHandle *parentNode) {
            // checkedNode() and makeHandle() run inside the call, while the universe is held. With
            // the parent checked outside, the universe could end between the check and the use of
            // the node.
            return callWithoutGil([&]
                                  { return makeHandle(single(&object, nodeName, checkedNode(parentNode))); });
        },
        py::arg("object"), py::arg("nodeName"), py::arg("parentNode") = nullptr, singleDoc);
    // Shares the Python name with the form above. pybind11 tries overloads in the order of their
    // definition, and a list is not a T, so it falls through to this one.
    module.def(
        "convert",
        [motion](const std::vector<boost::intrusive_ptr<T>> &samples, float motionStart, float motionEnd,
                 const std::string &nodeName, const NodeHandle *parentNode)
        {
            // Built before the call starts, so a None sample raises TypeError before the library
            // does any work. `samples` is a parameter of the lambda and so outlives `raw`.
            const std::vector<const T *> raw = pointers(samples);
            return callWithoutGil(
                [&] {
                    return makeHandle(motion(raw, motionStart, motionEnd, nodeName, checkedNode(parentNode)));
                });
        },
        py::arg("samples"), py::arg("motionStart"), py::arg("motionEnd"), py::arg("nodeName"),
        py::arg("parentNode") = nullptr, motionDoc);
}

// The two parameters are spelled out as function pointers so that an overloaded name can be passed
// for both: given MeshAlgo::convert twice, the compiler picks the single-sample overload for the
// first and the motion overload for the second. T cannot be deduced from such a name, so each
// caller states it.
template<class T>
void bindFamily(py::module_ &parent, const char *name, const char *doc,
                AtNode *(*single)(const T *, const std::string &, const AtNode *),
                AtNode *(*motion)(const std::vector<const T *> &, float, float, const std::string &,
                                  const AtNode *))
{
    py::module_ family = parent.def_submodule(name, doc);
    bindConvert<T>(family, single, motion, "Converts one object into the node `nodeName` under `parentNode`.",
                   "Converts motion samples taken at equally spaced times from `motionStart` to `motionEnd` "
                   "into one node.");
}

void bindNodeAlgo(py::module_ &module)
{
    py::module_ nodeAlgo = module.def_submodule(
        "NodeAlgo", "The generic entry point that turns a scene object into a renderer node.");
    // bindConvert() deduces the types of its callables, and an overloaded name gives it nothing to
    // deduce from. The lambdas select the overload by their argument lists.
    bindConvert<Tovlin::Object>(
        nodeAlgo,
        [](const Tovlin::Object *o, const std::string &n, const AtNode *p)
        { return NodeAlgo::convert(o, n, p); },
        [](const std::vector<const Tovlin::Object *> &s, float a, float b, const std::string &n,
           const AtNode *p) { return NodeAlgo::convert(s, a, b, n, p); },
        "Converts one object with the converter registered for its type id; None when there is none.",
        "Converts motion samples, which must all have one type id; None for an empty set or a type id "
        "without converter. "
        "Raises Tovlin.Exception for mixed types and for more than maxMotionSamples samples.");
    nodeAlgo.def(
        "ensureUniformTimeSamples",
        [](const std::vector<float> &times)
        { callWithoutGil([&] { NodeAlgo::ensureUniformTimeSamples(times); }, false); },
        py::arg("times"),
        "Raises Tovlin.Exception for an empty list, or for times that are not equally spaced within 0.01.");
    // Python receives the number as it is at import; assigning another value to the attribute does
    // not change the limit in the library.
    nodeAlgo.attr("maxMotionSamples") = NodeAlgo::maxMotionSamples;

    // A new geometry family needs one such line, provided that its converter has the two
    // signatures bindFamily() expects.
    bindFamily<TovlinScene::MeshPrimitive>(module, "MeshAlgo", "Meshes into \"polymesh\" nodes.",
                                           MeshAlgo::convert, MeshAlgo::convert);
    bindFamily<TovlinScene::CurvesPrimitive>(module, "CurvesAlgo", "Curves into \"curves\" nodes.",
                                             CurvesAlgo::convert, CurvesAlgo::convert);
    bindFamily<TovlinScene::PointsPrimitive>(module, "PointsAlgo", "Point clouds into \"points\" nodes.",
                                             PointsAlgo::convert, PointsAlgo::convert);
    bindFamily<TovlinScene::SpherePrimitive>(module, "SphereAlgo", "Spheres into \"sphere\" nodes.",
                                             SphereAlgo::convert, SphereAlgo::convert);
    bindFamily<TovlinScene::Camera>(module, "CameraAlgo", "Cameras into camera nodes of their projection.",
                                    CameraAlgo::convert, CameraAlgo::convert);
}

/// InstancingConverter for Python. It keeps pointers to the shapes it made, so it belongs to the universe of
/// its first conversion: used after that universe has ended it raises ai.UniverseEndedError rather than
/// instance a node that is gone.
class PythonInstancingConverter
{
public:
    /// Runs `conversion(converter, parent)` without the GIL, with the universe held, and returns a handle of
    /// the node it makes.
    template<class Conversion>
    std::optional<NodeHandle> convert(const NodeHandle *parentNode, Conversion &&conversion)
    {
        if (insideLibraryCall())
        {
            // A message handler converting while its thread makes a shape could wait for that shape forever.
            throw py::value_error("an InstancingConverter cannot convert inside a library call (in a message "
                                  "handler)");
        }
        // The parent check and the universe check are both arguments of `conversion`, so if either
        // throws, no conversion takes place. A converter gets bound to its universe before the
        // conversion runs, so a call that returns None binds it too.
        return callWithoutGil(
            [&] { return makeHandle(conversion(inCurrentUniverse(), checkedNode(parentNode))); });
    }

private:
    // Call with the universe held, so that its generation stays as read.
    InstancingConverter &inCurrentUniverse()
    {
        // Read once, so that the exchange and the comparison below use the same number.
        const std::uint64_t current = universeState().generation.load();
        std::uint64_t bound = unbound;
        // Binds on first use and compares afterwards. With generation 4, the first call finds
        // `unbound`, stores 4 and passes; a later call fails the exchange, which loads 4 into
        // `bound`, and passes because 4 equals `current`. Once a writable block has ended,
        // `current` is 5, `bound` is still 4 and the call raises. The strong form matters: a
        // spurious failure would leave `bound` at `unbound` and raise on a good first call. Of two
        // threads racing to be first, the loser reads the number the winner stored, which is the
        // same one.
        if (!m_generation.compare_exchange_strong(bound, current) && bound != current)
        {
            // `m_generation` keeps its old value, so the converter goes on raising in later
            // universes as well.
            throw UniverseEnded(
                "This InstancingConverter made its shapes in a renderer universe that has ended; "
                "use a new converter in each universe");
        }
        return m_converter;
    }

    // Stands for a converter that has not converted yet.
    static constexpr std::uint64_t unbound = std::numeric_limits<std::uint64_t>::max();
    // Reached through inCurrentUniverse() alone, so that it is not used before the generation
    // check has passed.
    InstancingConverter m_converter;
    // Atomic because several threads may make the first conversion at once. It is set once and not
    // cleared.
    std::atomic<std::uint64_t> m_generation{unbound};
};

// The four overloads are told apart by argument types: an object or a list comes first, and the
// place after it (or after the motion times) holds either a MurmurHash or the node name.
void bindInstancingConverter(py::module_ &module)
{
    using Tovlin::MurmurHash;
    using Tovlin::Object;
    using Samples = std::vector<Tovlin::ObjectPtr>;
    py::class_<PythonInstancingConverter> converter(
        module, "InstancingConverter",
        "Converts each distinct object once and instances the repeats: the first object of a content (its "
        "Object.hash(), the motion times and an extra hash) becomes its node, as NodeAlgo.convert makes it, "
        "and every later equal one a \"ginstance\" of that shape, which does not inherit its matrix. "
        "Each call returns a node of its own to place with its own \"matrix\". Objects whose node is not a "
        "shape (cameras) are converted anew each time. Several threads may convert through one converter at "
        "once. A converter belongs to the universe of its first conversion: after that one ends it raises "
        "ai.UniverseEndedError.");
    converter.def(py::init<>());
    converter.def(
        "convert",
        [](PythonInstancingConverter &self, const Object &object, const std::string &nodeName,
           const NodeHandle *parentNode)
        {
            // The lambda captures the arguments by reference. That is sound because convert() runs
            // it before returning, while pybind11 still holds the arguments.
            return self.convert(parentNode, [&](InstancingConverter &c, const AtNode *parent)
                                { return c.convert(&object, nodeName, parent); });
        },
        py::arg("object"), py::arg("nodeName"), py::arg("parentNode") = nullptr,
        "Converts one object: its shape the first time, else an instance of that shape; None for a type "
        "without converter.");
    converter.def(
        "convert",
        [](PythonInstancingConverter &self, const Object &object, const MurmurHash &extraHash,
           const std::string &nodeName, const NodeHandle *parentNode)
        {
            return self.convert(parentNode, [&](InstancingConverter &c, const AtNode *parent)
                                { return c.convert(&object, extraHash, nodeName, parent); });
        },
        py::arg("object"), py::arg("extraHash"), py::arg("nodeName"), py::arg("parentNode") = nullptr,
        "As above, with `extraHash` telling apart equal objects that must give different nodes (another "
        "shader, another subdivision setting).");
    converter.def(
        "convert",
        [](PythonInstancingConverter &self, const Samples &samples, float motionStart, float motionEnd,
           const std::string &nodeName, const NodeHandle *parentNode)
        {
            // Checked for None before the converter is touched, so a bad list does not bind it to
            // a universe.
            const std::vector<const Object *> raw = pointers(samples);
            return self.convert(parentNode, [&](InstancingConverter &c, const AtNode *parent)
                                { return c.convert(raw, motionStart, motionEnd, nodeName, parent); });
        },
        py::arg("samples"), py::arg("motionStart"), py::arg("motionEnd"), py::arg("nodeName"),
        py::arg("parentNode") = nullptr,
        "Converts motion samples at equally spaced times, as NodeAlgo.convert does: the shape the first time "
        "these samples and times are seen, else an instance of it; None for an empty list.");
    converter.def(
        "convert",
        [](PythonInstancingConverter &self, const Samples &samples, float motionStart, float motionEnd,
           const MurmurHash &extraHash, const std::string &nodeName, const NodeHandle *parentNode)
        {
            const std::vector<const Object *> raw = pointers(samples);
            return self.convert(
                parentNode, [&](InstancingConverter &c, const AtNode *parent)
                { return c.convert(raw, motionStart, motionEnd, extraHash, nodeName, parent); });
        },
        py::arg("samples"), py::arg("motionStart"), py::arg("motionEnd"), py::arg("extraHash"),
        py::arg("nodeName"), py::arg("parentNode") = nullptr, "As above, with an extra hash.");
}

// These functions write into an existing node and return nothing. The node is taken by reference,
// so None is refused with TypeError, unlike the optional parent of the converters.
void bindShapeAlgo(py::module_ &module)
{
    using TovlinScene::Primitive;
    py::module_ shapeAlgo = module.def_submodule(
        "ShapeAlgo", "Conversion shared by every geometry converter: positions, radii, primitive variables.");
    shapeAlgo.def(
        "convertP",
        [](const Primitive &primitive, const NodeHandle &node, const std::string &name) {
            // checkedNode() raises if the node's universe has ended, and it does so before
            // anything is written. As in the converters, it must stay inside the call.
            callWithoutGil([&]
                           { ShapeAlgo::convertP(&primitive, checkedNode(node), AtString(name.c_str())); });
        },
        py::arg("primitive"), py::arg("node"), py::arg("name"), "Writes the positions to the array `name`.");
    shapeAlgo.def(
        "convertP",
        [](const std::vector<TovlinScene::PrimitivePtr> &samples, const NodeHandle &node,
           const std::string &name)
        {
            // Must stay a named local next to `samples`: the call below uses it by reference.
            const auto raw = pointers(samples);
            callWithoutGil([&] { ShapeAlgo::convertP(raw, checkedNode(node), AtString(name.c_str())); });
        },
        py::arg("samples"), py::arg("node"), py::arg("name"), "Writes the positions, one key per sample.");
    shapeAlgo.def(
        "convertRadius",
        [](const Primitive &primitive, const NodeHandle &node)
        { callWithoutGil([&] { ShapeAlgo::convertRadius(&primitive, checkedNode(node)); }); },
        py::arg("primitive"), py::arg("node"), "Writes \"radius\" from the radius or width variables.");
    shapeAlgo.def(
        "convertRadius",
        [](const std::vector<TovlinScene::PrimitivePtr> &samples, const NodeHandle &node)
        {
            const auto raw = pointers(samples);
            callWithoutGil([&] { ShapeAlgo::convertRadius(raw, checkedNode(node)); });
        },
        py::arg("samples"), py::arg("node"), "Writes \"radius\", one key per sample.");
    shapeAlgo.def(
        "convertPrimitiveVariable",
        [](const Primitive &primitive, const TovlinScene::PrimitiveVariable &variable, const NodeHandle &node,
           const std::string &name)
        {
            callWithoutGil(
                [&] {
                    ShapeAlgo::convertPrimitiveVariable(&primitive, variable, checkedNode(node),
                                                        AtString(name.c_str()));
                });
        },
        py::arg("primitive"), py::arg("variable"), py::arg("node"), py::arg("name"),
        "Converts one primitive variable into the user parameter `name`.");
    shapeAlgo.def(
        "convertPrimitiveVariables",
        [](const Primitive &primitive, const NodeHandle &node, const std::vector<std::string> &ignoredNames)
        {
            // Builds the null-terminated array of C strings that the library function takes: ["P",
            // "N"] becomes {"P", "N", nullptr}, and an empty list becomes {nullptr}.
            std::vector<const char *> names;
            for (const std::string &name : ignoredNames)
            {
                // The pointer refers to the characters of the string in `ignoredNames`, which
                // lives until the lambda returns. The loop variable must remain a reference, since
                // pointers into a per-iteration copy would dangle.
                names.push_back(name.c_str());
            }
            // The array is passed without a length, so this null is what ends it, also when no
            // names are given.
            names.push_back(nullptr);
            callWithoutGil(
                [&] { ShapeAlgo::convertPrimitiveVariables(&primitive, checkedNode(node), names.data()); });
        },
        py::arg("primitive"), py::arg("node"), py::arg("ignoredNames") = std::vector<std::string>(),
        "Converts every primitive variable, in name order, except the names in `ignoredNames`.");
}

void bindParameterAlgo(py::module_ &module)
{
    py::module_ parameterAlgo = module.def_submodule(
        "ParameterAlgo",
        "Data values to and from node parameters. Values that cannot be written are Tovlin.msg warnings with "
        "the context \"setParameter\"; the setters never raise for bad values.");
    // Both forms of parameterType call the library directly with the GIL held; they take no node
    // and so need no universe check.
    parameterAlgo.def(
        "parameterType",
        [](int typeId)
        {
            // An output argument in C++; Python gets it as the second item of the returned tuple.
            bool array = false;
            const int type = ParameterAlgo::parameterType(Tovlin::TypeId(typeId), array);
            return std::make_tuple(type, array);
        },
        py::arg("typeId"),
        "(renderer type code, is an array) for a data type id; (AI_TYPE_NONE, False) when unsupported.");
    parameterAlgo.def(
        "parameterType",
        [](const Tovlin::Data &data)
        {
            bool array = false;
            const int type = ParameterAlgo::parameterType(&data, array);
            return std::make_tuple(type, array);
        },
        py::arg("data"), "As above, for the type of `data`.");
    parameterAlgo.def(
        "dataToArray",
        [](const Tovlin::Data &data, int aiType) -> std::unique_ptr<ArrayHandle>
        {
            // The library returns a raw pointer, which is wrapped once the GIL is held again.
            AtArray *array = callWithoutGil([&] { return ParameterAlgo::dataToArray(&data, aiType); }, false);
            // A null unique_ptr becomes None in Python, so no handle exists without an array
            // behind it.
            return array ? std::make_unique<ArrayHandle>(array) : nullptr;
        },
        py::arg("data"), py::arg("aiType") = AI_TYPE_NONE,
        "An array of one key from vector data (or one element of type `aiType` from a single value); None "
        "when none can be made.");
    parameterAlgo.def(
        "dataToArray",
        [](const std::vector<Tovlin::DataPtr> &samples, int aiType) -> std::unique_ptr<ArrayHandle>
        {
            // Refuses None samples with TypeError, before the library compares types and lengths.
            const auto raw = pointers(samples);
            AtArray *array = callWithoutGil([&] { return ParameterAlgo::dataToArray(raw, aiType); }, false);
            return array ? std::make_unique<ArrayHandle>(array) : nullptr;
        },
        py::arg("samples"), py::arg("aiType") = AI_TYPE_NONE,
        "An array of one key per sample. Raises Tovlin.Exception for samples of different types or lengths.");
    // `value` is a pointer, so None is accepted from Python and reaches the library as null.
    parameterAlgo.def(
        "setParameter",
        [](const NodeHandle &node, const std::string &name, const Tovlin::Data *value)
        { callWithoutGil([&] { ParameterAlgo::setParameter(checkedNode(node), name.c_str(), value); }); },
        py::arg("node"), py::arg("name"), py::arg("value"),
        "Writes `value` to the parameter `name`, or to a user parameter declared from its type.");
    parameterAlgo.def(
        "setParameters",
        [](const NodeHandle &node, const Tovlin::CompoundData &values)
        { callWithoutGil([&] { ParameterAlgo::setParameters(checkedNode(node), values.readable()); }); },
        py::arg("node"), py::arg("values"), "Writes every entry of `values`, in name order.");
    // The data is created without the GIL, and pybind11 converts the returned pointer to a Python
    // object after the GIL is back; a null pointer becomes None.
    parameterAlgo.def(
        "getParameter",
        [](const NodeHandle &node, const std::string &name) {
            return callWithoutGil([&]
                                  { return ParameterAlgo::getParameter(checkedNode(node), name.c_str()); });
        },
        py::arg("node"), py::arg("name"),
        "The parameter `name` as new data; None when the node has none or its type is not read.");
    parameterAlgo.def(
        "getParameters",
        [](const NodeHandle &node)
        {
            // Owned by a smart pointer from the start, so it is freed if the call throws. It is
            // returned whatever the node holds, so the result is a CompoundData and not None even
            // for a node without user parameters.
            Tovlin::CompoundDataPtr values = new Tovlin::CompoundData;
            callWithoutGil([&] { ParameterAlgo::getParameters(checkedNode(node), values->writable()); });
            return values;
        },
        py::arg("node"), "Every user parameter that can be read, as CompoundData.");
}

} // namespace

// The name given here must match the name of the extension module that Python imports.
PYBIND11_MODULE(TovlinArnold, module)
{
    // Comes first, as the bindings below rely on the shared state, such as the generation counter.
    initSharedState();
    // These modules register the types that the functions below take and return: objects,
    // primitives and node handles. Importing them first lets pybind11 convert those types and name
    // them properly in the generated signatures.
    py::module_::import("Tovlin");
    py::module_::import("TovlinScene");
    py::module_::import("ai");
    module.doc() = "The TovlinArnold library: scene objects into renderer nodes, and parameters both ways.";

    // The block is held by its Python object. `reference_internal` makes `__enter__` hand back
    // that same object instead of trying to copy it.
    py::class_<PythonUniverseBlock>(
        module, "UniverseBlock",
        "Keeps the renderer universe active within a `with` block. At most one writable block lives at once "
        "(another raises Tovlin.Exception \"Arnold is already in use\"); leaving it ends the universe.")
        .def(py::init<bool>(), py::arg("writable"))
        .def("__enter__", &PythonUniverseBlock::enter, py::return_value_policy::reference_internal)
        .def("__exit__", &PythonUniverseBlock::exit);

    bindNodeAlgo(module);
    bindInstancingConverter(module);
    bindShapeAlgo(module);
    bindParameterAlgo(module);
}
