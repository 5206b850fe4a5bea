// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The ai module: the renderer calls a script needs, named as in the C API. The universe argument is None (the
// default universe). Nodes, node entries and parameter entries are opaque handles checked on every use: one
// whose universe has ended raises ai.UniverseEndedError. Arrays read from nodes are copies owned by Python;
// an array handed to AiNodeSetArray belongs to the node from then on and its Python object is spent. Vectors,
// colours and matrices are tuples (a matrix: 4 rows of 4); a C out-parameter comes back in a tuple with the
// result, when asked for (AiNodeGetLink's component). The GIL is released while the scene is written.
//
// A new call is one `module.def` in the bind function of its kind: scene files in bindScene, rendering in a
// bindRender of its own, each running the renderer through callWithoutGil as bindSceneFile does.

#include "Handles.h"

#include <pybind11/stl.h>

#include <tuple>
#include <variant>

using namespace TovlinPython;

namespace
{

/// A node entry or parameter entry with the universe generation it was found in.
template<class T>
struct EntryHandle
{
    // Borrowed from the renderer: the handle has no destructor and does not free it.
    const T *entry;
    // The counter grows when a universe ends, so a stored value that differs from the current one
    // marks the entry as stale.
    std::uint64_t generation;
};

// A null entry becomes an empty optional, which Python sees as None. Call it while the universe is
// held, as the bindings below do, so that the generation read here is the one the entry was found
// in.
template<class T>
std::optional<EntryHandle<T>> makeEntryHandle(const T *entry)
{
    if (!entry)
    {
        return std::nullopt;
    }
    return EntryHandle<T>{entry, universeState().generation.load()};
}

// Checks before handing out the pointer: an entry found at generation 2 raises once the counter
// reaches 3, and raises too while no universe is active. Call it inside callWithoutGil; otherwise
// the universe could end between this check and the use of the entry.
template<class T>
const T *checkedEntry(const EntryHandle<T> &handle)
{
    if (handle.generation != universeState().generation.load() || !AiUniverseIsActive())
    {
        throw UniverseEnded("The entry belongs to a renderer universe that has ended");
    }
    return handle.entry;
}

/// The default universe: the only one, named by None.
AtUniverse *universeArgument(const py::object &universe)
{
    // The bindings call this before callWithoutGil, because it looks at a Python object and needs
    // the GIL. The null pointer returned below is what the renderer calls receive as the universe.
    if (!universe.is_none())
    {
        throw py::type_error("the universe argument must be None (the default universe)");
    }
    return nullptr;
}

/// Runs `function` on the node of `handle`, the universe held and the GIL released.
template<class Function>
auto onNode(const NodeHandle &handle, Function &&function)
{
    // The handle is checked inside the callback, after the lock is taken. Checked outside, the
    // node could pass and then lose its universe before `function` ran.
    return callWithoutGil([&] { return function(checkedNode(handle)); });
}

// This and the three setters after it adapt calls that take separate components to the (node,
// name, value) shape that bindValueAccess expects.
void setRGB(AtNode *node, const AtString name, AtRGB value)
{
    AiNodeSetRGB(node, name, value.r, value.g, value.b);
}
void setRGBA(AtNode *node, const AtString name, AtRGBA value)
{
    AiNodeSetRGBA(node, name, value.r, value.g, value.b, value.a);
}
void setVec(AtNode *node, const AtString name, AtVector value)
{
    AiNodeSetVec(node, name, value.x, value.y, value.z);
}
void setVec2(AtNode *node, const AtString name, AtVector2 value)
{
    AiNodeSetVec2(node, name, value.x, value.y);
}

/// Binds AiNodeSet<nodeKind>, AiNodeGet<nodeKind>, AiArraySet<arrayKind> and AiArrayGet<arrayKind> for
/// values of T. The node functions run on the node with the universe held and the GIL released; the array
/// functions report this file as the caller of an element outside the array.
template<class T>
void bindValueAccess(py::module_ &module, const std::string &nodeKind,
                     void (*setOnNode)(AtNode *, AtString, T), T (*getFromNode)(const AtNode *, AtString),
                     const std::string &arrayKind,
                     bool (*setInArray)(AtArray *, std::uint32_t, T, const char *, int),
                     T (*getFromArray)(const AtArray *, std::uint32_t, const char *, int))
{
    // The function pointer is captured by value, because the bound lambda is called long after
    // bindValueAccess has returned. The inner lambda may capture by reference, since onNode runs
    // it before returning.
    module.def(("AiNodeSet" + nodeKind).c_str(),
               [setOnNode](const NodeHandle &node, AtString name, T value)
               { onNode(node, [&](AtNode *n) { setOnNode(n, name, value); }); },
               py::arg("node"), py::arg("name"), py::arg("value"));
    module.def(("AiNodeGet" + nodeKind).c_str(),
               [getFromNode](const NodeHandle &node, AtString name)
               { return onNode(node, [&](AtNode *n) { return getFromNode(n, name); }); },
               py::arg("node"), py::arg("name"));
    // Array elements are reached through the array handle alone, so no node is checked, the
    // universe is not held and the GIL stays with the caller. The renderer's bool result goes back
    // to Python.
    module.def(("AiArraySet" + arrayKind).c_str(),
               [setInArray](const ArrayHandle &array, std::uint32_t i, T value)
               { return setInArray(array.get(), i, value, __FILE__, __LINE__); },
               py::arg("array"), py::arg("i"), py::arg("value"));
    module.def(("AiArrayGet" + arrayKind).c_str(),
               [getFromArray](const ArrayHandle &array, std::uint32_t i)
               { return getFromArray(array.get(), i, __FILE__, __LINE__); },
               py::arg("array"), py::arg("i"));
}

/// The setters and getters of every value type on nodes and array elements: numbers, str, and tuples for
/// vectors, colours and matrices.
void bindValues(py::module_ &module)
{
    // T is spelled out so that each function pointer must match it exactly; a setter and getter of
    // different types do not compile together.
    bindValueAccess<std::uint8_t>(module, "Byte", AiNodeSetByte, AiNodeGetByte, "Byte", AiArraySetByteFunc,
                                  AiArrayGetByteFunc);
    bindValueAccess<int>(module, "Int", AiNodeSetInt, AiNodeGetInt, "Int", AiArraySetIntFunc,
                         AiArrayGetIntFunc);
    bindValueAccess<unsigned>(module, "UInt", AiNodeSetUInt, AiNodeGetUInt, "UInt", AiArraySetUIntFunc,
                              AiArrayGetUIntFunc);
    bindValueAccess<bool>(module, "Bool", AiNodeSetBool, AiNodeGetBool, "Bool", AiArraySetBoolFunc,
                          AiArrayGetBoolFunc);
    bindValueAccess<float>(module, "Flt", AiNodeSetFlt, AiNodeGetFlt, "Flt", AiArraySetFltFunc,
                           AiArrayGetFltFunc);
    // The colour and vector types use the adapters above for setting only; their getters already
    // return one whole value and are bound directly.
    bindValueAccess<AtRGB>(module, "RGB", setRGB, AiNodeGetRGB, "RGB", AiArraySetRGBFunc, AiArrayGetRGBFunc);
    bindValueAccess<AtRGBA>(module, "RGBA", setRGBA, AiNodeGetRGBA, "RGBA", AiArraySetRGBAFunc,
                            AiArrayGetRGBAFunc);
    bindValueAccess<AtVector>(module, "Vec", setVec, AiNodeGetVec, "Vec", AiArraySetVecFunc,
                              AiArrayGetVecFunc);
    bindValueAccess<AtVector2>(module, "Vec2", setVec2, AiNodeGetVec2, "Vec2", AiArraySetVec2Func,
                               AiArrayGetVec2Func);
    bindValueAccess<AtString>(module, "Str", AiNodeSetStr, AiNodeGetStr, "Str", AiArraySetStrFunc,
                              AiArrayGetStrFunc);
    // Matrices are the one type whose two names differ: Python gets AiNodeSetMatrix for nodes but
    // AiArraySetMtx for array elements.
    bindValueAccess<AtMatrix>(module, "Matrix", AiNodeSetMatrix, AiNodeGetMatrix, "Mtx", AiArraySetMtxFunc,
                              AiArrayGetMtxFunc);
}

void bindConstants(py::module_ &module)
{
// The # operator takes the argument's spelling before any macro expansion, so the attribute keeps
// the constant's name even if the constant is itself a macro. The semicolon is part of the macro,
// which is why the list below has none.
#define AI_CONSTANT(NAME) module.attr(#NAME) = NAME;
    AI_CONSTANT(AI_TYPE_BYTE)
    AI_CONSTANT(AI_TYPE_INT)
    AI_CONSTANT(AI_TYPE_UINT)
    AI_CONSTANT(AI_TYPE_BOOLEAN)
    AI_CONSTANT(AI_TYPE_FLOAT)
    AI_CONSTANT(AI_TYPE_RGB)
    AI_CONSTANT(AI_TYPE_RGBA)
    AI_CONSTANT(AI_TYPE_VECTOR)
    AI_CONSTANT(AI_TYPE_VECTOR2)
    AI_CONSTANT(AI_TYPE_STRING)
    AI_CONSTANT(AI_TYPE_POINTER)
    AI_CONSTANT(AI_TYPE_NODE)
    AI_CONSTANT(AI_TYPE_ARRAY)
    AI_CONSTANT(AI_TYPE_MATRIX)
    AI_CONSTANT(AI_TYPE_ENUM)
    AI_CONSTANT(AI_TYPE_NONE)
    AI_CONSTANT(AI_LOG_NONE)
    AI_CONSTANT(AI_LOG_INFO)
    AI_CONSTANT(AI_LOG_WARNINGS)
    AI_CONSTANT(AI_LOG_ERRORS)
    AI_CONSTANT(AI_LOG_DEBUG)
    AI_CONSTANT(AI_LOG_ALL)
    AI_CONSTANT(AI_NODE_ALL)
    AI_CONSTANT(AI_NODE_OPTIONS)
    AI_CONSTANT(AI_NODE_CAMERA)
    AI_CONSTANT(AI_NODE_LIGHT)
    AI_CONSTANT(AI_NODE_SHAPE)
    AI_CONSTANT(AI_NODE_SHADER)
    AI_CONSTANT(AI_USERDEF_UNDEFINED)
    AI_CONSTANT(AI_USERDEF_CONSTANT)
    AI_CONSTANT(AI_USERDEF_UNIFORM)
    AI_CONSTANT(AI_USERDEF_VARYING)
    AI_CONSTANT(AI_USERDEF_INDEXED)
    AI_CONSTANT(AI_SUCCESS)
    AI_CONSTANT(AI_ERROR_WRONG_OUTPUT)
    AI_CONSTANT(AI_ERROR_NO_CAMERA)
    AI_CONSTANT(AI_ERROR_BAD_CAMERA)
    AI_CONSTANT(AI_ERROR_VALIDATION)
    AI_CONSTANT(AI_ERROR_RENDER_REGION)
    AI_CONSTANT(AI_INTERRUPT)
    AI_CONSTANT(AI_ERROR_NO_OUTPUTS)
    AI_CONSTANT(AI_ERROR_UNAVAILABLE_DEVICE)
    AI_CONSTANT(AI_ERROR)
#undef AI_CONSTANT
}

void bindHandles(py::module_ &module)
{
    // Equality and hash both use the node pointer, so two handles to one node are equal and find
    // the same dict entry. None of these three methods checks the universe, so a handle can still
    // be compared and printed after its universe has ended; the printed name is the one stored in
    // the handle.
    py::class_<NodeHandle>(module, "AtNode", "A renderer node, valid while its universe lives.")
        .def("__eq__", [](const NodeHandle &a, const NodeHandle &b) { return a.node == b.node; })
        .def("__hash__", [](const NodeHandle &h) { return std::hash<const void *>()(h.node); })
        .def("__repr__", [](const NodeHandle &h) { return "<ai.AtNode \"" + h.name + "\">"; });
    // Each kind of entry is a class of its own, so passing a parameter entry where a node entry is
    // expected raises TypeError. No constructor is bound on any handle class, so scripts obtain
    // handles only from calls.
    py::class_<EntryHandle<AtNodeEntry>>(module, "AtNodeEntry", "A node type.");
    py::class_<EntryHandle<AtParamEntry>>(module, "AtParamEntry", "A parameter of a node type.");
    py::class_<EntryHandle<AtUserParamEntry>>(module, "AtUserParamEntry", "A user parameter of a node.");
    // pybind11 holds this class by std::unique_ptr unless told otherwise, which lets the functions
    // below return a std::unique_ptr<ArrayHandle> and pass ownership to Python.
    py::class_<ArrayHandle>(module, "AtArray", "A renderer array, owned by Python until given to a node.");
}

void bindNodes(py::module_ &module)
{
    module.def(
        "AiNode",
        [](const py::object &universe, AtString type, AtString name, const NodeHandle *parent)
        {
            // Done while the GIL is still held, so a wrong argument raises TypeError before the
            // renderer is called.
            AtUniverse *u = universeArgument(universe);
            // The parent is checked, the node made and its handle built in one callback, so all
            // three happen in the same universe. An omitted parent arrives as a null pointer.
            return callWithoutGil([&] { return makeHandle(AiNode(u, type, name, checkedNode(parent))); });
        },
        py::arg("universe"), py::arg("type"), py::arg("name") = "", py::arg("parent") = nullptr,
        "Makes a node of `type`; None when the type is unknown or no universe is active.");
    module.def(
        "AiNodeLookUpByName",
        [](const py::object &universe, AtString name, const NodeHandle *parent)
        {
            AtUniverse *u = universeArgument(universe);
            return callWithoutGil([&]
                                  { return makeHandle(AiNodeLookUpByName(u, name, checkedNode(parent))); });
        },
        py::arg("universe"), py::arg("name"), py::arg("parent") = nullptr, "The node named `name`, or None.");
    // The name is copied into a std::string while the universe is held, so the result does not
    // depend on renderer memory after the lock is dropped.
    module.def(
        "AiNodeGetName",
        [](const NodeHandle &node)
        { return onNode(node, [](AtNode *n) { return std::string(AiNodeGetName(n)); }); },
        py::arg("node"));
    module.def(
        "AiNodeGetParent",
        [](const NodeHandle &node)
        { return onNode(node, [](AtNode *n) { return makeHandle(AiNodeGetParent(n)); }); },
        py::arg("node"));
    module.def(
        "AiNodeGetNodeEntry",
        [](const NodeHandle &node)
        { return onNode(node, [](AtNode *n) { return makeEntryHandle(AiNodeGetNodeEntry(n)); }); },
        py::arg("node"));
    module.def(
        "AiNodeDeclare",
        [](const NodeHandle &node, AtString name, const std::string &declaration)
        { return onNode(node, [&](AtNode *n) { return AiNodeDeclare(n, name, declaration.c_str()); }); },
        py::arg("node"), py::arg("name"), py::arg("declaration"),
        "Declares a user parameter, as \"constant ARRAY FLOAT\"; "
        "False (and an error in the log) when refused.");
    // User parameters are looked up on the node itself, not on its node entry, and come back as an
    // AtUserParamEntry. A null result becomes None.
    module.def(
        "AiNodeLookUpUserParameter",
        [](const NodeHandle &node, AtString name) {
            return onNode(node,
                          [&](AtNode *n) { return makeEntryHandle(AiNodeLookUpUserParameter(n, name)); });
        },
        py::arg("node"), py::arg("name"));

    module.def(
        "AiNodeSetArray",
        [](const NodeHandle &node, AtString name, ArrayHandle &array)
        {
            AtArray *owned = array.get();
            onNode(node, [&](AtNode *n) { AiNodeSetArray(n, name, owned); });
            array.release();
        },
        py::arg("node"), py::arg("name"), py::arg("array"),
        "Hands the array to the node, which owns it from then on.");
    module.def(
        "AiNodeGetArray",
        [](const NodeHandle &node, AtString name) -> std::unique_ptr<ArrayHandle>
        {
            // The array found belongs to the node, so it is copied before the callback ends and
            // the universe is let go. Changing the copy from Python leaves the node as it was.
            AtArray *copy = onNode(node,
                                   [&](AtNode *n)
                                   {
                                       const AtArray *array = AiNodeGetArray(n, name);
                                       return array ? AiArrayCopy(array) : nullptr;
                                   });
            // An empty unique_ptr reaches Python as None, which is how a missing array is
            // reported.
            return copy ? std::make_unique<ArrayHandle>(copy) : nullptr;
        },
        py::arg("node"), py::arg("name"), "A copy of the array parameter `name`, or None.");
}

void bindEntries(py::module_ &module)
{
    // Entry calls have no node to check, so they use callWithoutGil directly instead of onNode.
    // Those that take an entry call checkedEntry inside the callback, for the same reason that
    // onNode checks its node there.
    module.def(
        "AiNodeEntryLookUp",
        [](AtString name)
        { return callWithoutGil([&] { return makeEntryHandle(AiNodeEntryLookUp(name)); }); },
        py::arg("name"), "The node type `name`, or None.");
    module.def(
        "AiNodeEntryGetName",
        [](const EntryHandle<AtNodeEntry> &entry)
        { return callWithoutGil([&] { return std::string(AiNodeEntryGetName(checkedEntry(entry))); }); },
        py::arg("entry"));
    module.def(
        "AiNodeEntryGetNumParams",
        [](const EntryHandle<AtNodeEntry> &entry)
        { return callWithoutGil([&] { return AiNodeEntryGetNumParams(checkedEntry(entry)); }); },
        py::arg("entry"));
    // The index goes to the renderer unchanged; a null answer becomes None.
    module.def(
        "AiNodeEntryGetParameter",
        [](const EntryHandle<AtNodeEntry> &entry, int i) {
            return callWithoutGil(
                [&] { return makeEntryHandle(AiNodeEntryGetParameter(checkedEntry(entry), i)); });
        },
        py::arg("entry"), py::arg("i"));
    module.def(
        "AiNodeEntryLookUpParameter",
        [](const EntryHandle<AtNodeEntry> &entry, AtString name)
        {
            return callWithoutGil(
                [&] { return makeEntryHandle(AiNodeEntryLookUpParameter(checkedEntry(entry), name)); });
        },
        py::arg("entry"), py::arg("name"));
    module.def(
        "AiParamGetName",
        [](const EntryHandle<AtParamEntry> &param)
        { return callWithoutGil([&] { return AiParamGetName(checkedEntry(param)); }); },
        py::arg("param"));
    // The code is returned as an int, to be compared with the AI_TYPE_* constants or passed to
    // AiParamGetTypeName.
    module.def(
        "AiParamGetType",
        [](const EntryHandle<AtParamEntry> &param)
        { return callWithoutGil([&] { return int(AiParamGetType(checkedEntry(param))); }); },
        py::arg("param"));
    module.def(
        "AiUserParamGetName",
        [](const EntryHandle<AtUserParamEntry> &param)
        { return callWithoutGil([&] { return std::string(AiUserParamGetName(checkedEntry(param))); }); },
        py::arg("param"));
    using UserParamGetter = std::uint8_t (*)(const AtUserParamEntry *);
    // The three getters share one signature, so one lambda serves them all. The first pair names
    // its type because the element type of the list is deduced from it; the bare braces after it
    // give the compiler nothing to deduce from.
    for (const auto &[name, get] :
         {std::pair<const char *, UserParamGetter>{"AiUserParamGetType", AiUserParamGetType},
          {"AiUserParamGetArrayType", AiUserParamGetArrayType},
          {"AiUserParamGetCategory", AiUserParamGetCategory}})
    {
        // `get = get` copies the pointer into the lambda. The copy is needed because the list ends
        // with the loop, and the explicit form because C++17 does not allow a structured binding
        // to be captured by its bare name.
        module.def(
            name,
            [get = get](const EntryHandle<AtUserParamEntry> &param)
            { return callWithoutGil([&] { return int(get(checkedEntry(param))); }); },
            py::arg("param"));
    }
    module.def(
        "AiParamGetTypeName", [](int type) { return std::string(AiParamGetTypeName(std::uint8_t(type))); },
        py::arg("type"), "The name of a type code, as \"FLOAT\".");
}

/// The elements of an array as Python values, checked by the renderer (an out-of-range index logs an error
/// and reads a zero value).
void bindArrays(py::module_ &module)
{
    // pybind11 checks integer ranges, so a key count or type of 256 raises TypeError instead of
    // wrapping to 0.
    module.def(
        "AiArrayAllocate",
        [](std::uint32_t elements, std::uint8_t keys, std::uint8_t type)
        {
            AtArray *array = AiArrayAllocate(elements, keys, type);
            // From here the handle owns the array. A null result is returned as None, not as a
            // handle around nothing.
            return array ? std::make_unique<ArrayHandle>(array) : nullptr;
        },
        py::arg("nelements"), py::arg("nkeys"), py::arg("type"),
        "A new array, or None when it cannot be made.");
    // These three queries read only the array behind the handle, so they neither release the GIL
    // nor hold the universe.
    module.def(
        "AiArrayGetNumElements", [](const ArrayHandle &a) { return AiArrayGetNumElements(a.get()); },
        py::arg("array"));
    module.def(
        "AiArrayGetNumKeys", [](const ArrayHandle &a) { return int(AiArrayGetNumKeys(a.get())); },
        py::arg("array"));
    module.def(
        "AiArrayGetType", [](const ArrayHandle &a) { return int(AiArrayGetType(a.get())); },
        py::arg("array"));
}

void bindUniverse(py::module_ &module)
{
    // Bound directly, so it can be asked when no universe is active, without raising.
    module.def("AiUniverseIsActive", &AiUniverseIsActive, "True while a renderer universe is active.");
    module.def(
        "AiUniverseGetNodes",
        [](const py::object &universe, unsigned mask)
        {
            AtUniverse *u = universeArgument(universe);
            return callWithoutGil(
                [&]
                {
                    // The whole walk runs in one callback, so the universe cannot end between two
                    // steps of the iterator. The handles are gathered in a C++ vector because no
                    // Python list may be built without the GIL; pybind11 converts the vector
                    // afterwards.
                    std::vector<NodeHandle> nodes;
                    AtNodeIterator *iterator = AiUniverseGetNodeIterator(u, mask);
                    while (!AiNodeIteratorFinished(iterator))
                    {
                        // An iterator step that gives no node adds nothing to the list.
                        if (auto handle = makeHandle(AiNodeIteratorGetNext(iterator)))
                        {
                            nodes.push_back(*handle);
                        }
                    }
                    AiNodeIteratorDestroy(iterator);
                    return nodes;
                });
        },
        py::arg("universe"), py::arg("mask") = AI_NODE_ALL,
        "The nodes whose type is in `mask`, as a list: AiUniverseGetNodeIterator and "
        "AiNodeIteratorGetNext in one call.");
    module.def("AiMsgSetConsoleFlags", &AiMsgSetConsoleFlags, py::arg("flags"),
               "Chooses which renderer messages reach stderr (AI_LOG_* flags).");
    module.def("AiMsgGetConsoleFlags", &AiMsgGetConsoleFlags);
}

/// The options of AiSceneWrite and AiSceneLoad from a dict of bools ("binary"), or none for None.
std::unique_ptr<AtParamValueMap, void (*)(AtParamValueMap *)> sceneParams(const py::object &params)
{
    // The deleter is a function pointer, so it must be supplied at construction. The pointer
    // starts null, and a unique_ptr does not call its deleter on null; for None the renderer is
    // therefore passed a null options pointer.
    std::unique_ptr<AtParamValueMap, void (*)(AtParamValueMap *)> map(nullptr, AiParamValueMapDestroy);
    if (params.is_none())
    {
        return map;
    }
    if (!py::isinstance<py::dict>(params))
    {
        throw py::type_error("scene options must be a dict of bools, such as {\"binary\": True}, or None");
    }
    // The map is owned before the loop starts, so a TypeError for a later entry still destroys it.
    map.reset(AiParamValueMap());
    for (const auto &[key, value] : params.cast<py::dict>())
    {
        // Only real bools are accepted: {"binary": 1} raises TypeError, because a Python int is
        // not a bool.
        if (!py::isinstance<py::str>(key) || !py::isinstance<py::bool_>(value))
        {
            throw py::type_error(
                "scene options must be a dict of bools, such as {\"binary\": True}, or None");
        }
        // Key names are not compared with a list here; each string key is passed on as it is.
        AiParamValueMapSetBool(map.get(), AtString(key.cast<std::string>().c_str()), value.cast<bool>());
    }
    return map;
}

/// Binds a scene file call, AiSceneWrite or AiSceneLoad: (universe, filename, params = None), the options
/// made by sceneParams and the renderer run through callWithoutGil.
void bindSceneFile(py::module_ &module, const char *name,
                   bool (*sceneFile)(AtUniverse *, const char *, const AtParamValueMap *), const char *doc)
{
    module.def(
        name,
        [sceneFile](const py::object &universe, const std::string &filename, const py::object &params)
        {
            AtUniverse *u = universeArgument(universe);
            // Built before the GIL is released, because it reads a Python dict. The local keeps
            // the map alive until the renderer call has returned, as the call itself gets only a
            // raw pointer.
            const auto options = sceneParams(params);
            return callWithoutGil([&] { return sceneFile(u, filename.c_str(), options.get()); });
        },
        py::arg("universe"), py::arg("filename"), py::arg("params") = py::none(), doc);
}

void bindScene(py::module_ &module)
{
    bindSceneFile(module, "AiSceneWrite", AiSceneWrite,
                  "Writes the universe as scene text to `filename` (\"-\" for stdout); `params` may be "
                  "{\"binary\": True} for b85 arrays. False when it cannot be written.");
    bindSceneFile(
        module, "AiSceneLoad", AiSceneLoad,
        "Reads scene text from `filename` (\"-\" for stdin) into the universe; False, with an error naming "
        "the file, line and column, when the text cannot be read, and then nothing of it is loaded.");
}

void bindRender(py::module_ &module)
{
    // The enums must be registered before the functions below, since pybind11 converts default
    // arguments such as AI_RENDER_MODE_CAMERA while `def` runs, and an unregistered type would
    // make the import fail. export_values also puts the names on the module, as in C.
    py::enum_<AtRenderMode>(module, "AtRenderMode")
        .value("AI_RENDER_MODE_CAMERA", AI_RENDER_MODE_CAMERA)
        .value("AI_RENDER_MODE_FREE", AI_RENDER_MODE_FREE)
        .export_values();
    py::enum_<AtBlockingCall>(module, "AtBlockingCall")
        .value("AI_BLOCKING", AI_BLOCKING)
        .value("AI_NON_BLOCKING", AI_NON_BLOCKING)
        .export_values();
    // The universe is held for as long as AiRender runs, so a thread that wants to end it waits
    // until the render has returned.
    module.def(
        "AiRender", [](AtRenderMode mode) { return callWithoutGil([&] { return AiRender(mode); }); },
        py::arg("mode") = AI_RENDER_MODE_CAMERA,
        "Renders the default universe to the drivers of the options' \"outputs\" and returns AI_SUCCESS or "
        "an error code (AI_ERROR_NO_CAMERA, AI_ERROR_BAD_CAMERA, AI_ERROR_NO_OUTPUTS, AI_INTERRUPT, "
        "AI_ERROR). The GIL is released meanwhile, so another Python thread may call AiRenderInterrupt.");
    // The false argument means that the universe lock is not taken. Taking it could leave the
    // interrupt queued behind a thread waiting to end the universe, which itself waits for the
    // render that should be interrupted.
    module.def(
        "AiRenderInterrupt",
        [](AtBlockingCall blocking) { callWithoutGil([&] { AiRenderInterrupt(blocking); }, false); },
        py::arg("blocking") = AI_NON_BLOCKING,
        "Asks a running render to stop; AiRender then returns AI_INTERRUPT.");
    // Takes no universe lock either, so polling does not wait for a thread that is ending the
    // universe.
    module.def(
        "AiRendering", [] { return callWithoutGil([] { return AiRendering(); }, false); },
        "Whether a render is running.");
    // Two handles are involved, so this calls callWithoutGil itself instead of onNode, and checks
    // both nodes under the same lock.
    module.def(
        "AiNodeLink",
        [](const NodeHandle &source, const std::string &input, const NodeHandle &target)
        {
            return callWithoutGil(
                [&] { return AiNodeLink(checkedNode(source), input.c_str(), checkedNode(target)); });
        },
        py::arg("src"), py::arg("input"), py::arg("target"),
        "Links the output of `src` to the parameter `input` of `target`; False when it cannot be linked.");
    module.def(
        "AiNodeLinkOutput",
        [](const NodeHandle &source, const std::string &output, const NodeHandle &target,
           const std::string &input)
        {
            return callWithoutGil(
                [&] {
                    return AiNodeLinkOutput(checkedNode(source), output.c_str(), checkedNode(target),
                                            input.c_str());
                });
        },
        py::arg("src"), py::arg("output"), py::arg("target"), py::arg("input"),
        "Links one component of the output of `src` (\"r\", \"g\", \"b\", \"a\", \"x\", \"y\", \"z\", or "
        "\"\" "
        "for the whole) to the parameter `input` of `target`; False when it cannot be linked.");
    module.def(
        "AiNodeUnlink",
        [](const NodeHandle &node, const std::string &input)
        { return onNode(node, [&](AtNode *n) { return AiNodeUnlink(n, input.c_str()); }); },
        py::arg("node"), py::arg("input"), "Removes the link into the parameter `input` of `node`.");
    // The node linked into a parameter and the output component it links, as the C function gives them.
    using LinkedNode = std::optional<NodeHandle>;
    // Shared by the two AiNodeGetLink overloads below, which differ only in how much of the result
    // they return.
    const auto link = [](const NodeHandle &node, const std::string &input)
    {
        // Starts at -1, so that value is reported if the renderer writes no component.
        int component = -1;
        LinkedNode source =
            onNode(node, [&](AtNode *n) { return makeHandle(AiNodeGetLink(n, input.c_str(), &component)); });
        return std::make_tuple(source, component);
    };
    // pybind11 tries functions of the same name in the order they were bound. A call with two
    // arguments matches this one; the next has no default for `component`, so it is chosen only
    // when that argument is given.
    module.def(
        "AiNodeGetLink",
        [link](const NodeHandle &node, const std::string &input) { return std::get<0>(link(node, input)); },
        py::arg("node"), py::arg("input"), "The node linked into the parameter `input` of `node`, or None.");
    // The shape of the result depends on a run-time value, hence the variant; pybind11 converts
    // whichever alternative it holds. For a link from the green output, True gives (node, 1) and
    // False gives the node.
    module.def(
        "AiNodeGetLink",
        [link](const NodeHandle &node, const std::string &input,
               bool component) -> std::variant<LinkedNode, std::tuple<LinkedNode, int>>
        {
            const auto linked = link(node, input);
            if (component)
            {
                return linked;
            }
            return std::get<0>(linked);
        },
        py::arg("node"), py::arg("input"), py::arg("component"),
        "With `component` True, the C function's out-parameter too: (the node linked into `input` or None, "
        "the output component it links: 0 to 3 for r, g, b, a; 0 to 2 for x, y, z; -1 for the whole output "
        "or no link). With False, the node alone.");
}

} // namespace

PYBIND11_MODULE(ai, module)
{
    // Must come first: universeState and callState go through the pointer set here, which is null
    // until then.
    initSharedState();
    module.doc() = "The renderer's C API, named as in C, with handles checked against their universe.";
    // A UniverseEnded thrown in any binding reaches Python as this class. It derives from
    // RuntimeError, so handlers for that catch it too.
    py::register_exception<UniverseEnded>(module, "UniverseEndedError", PyExc_RuntimeError);
    bindConstants(module);
    // The handle classes are registered before the functions that use them, so that pybind11 can
    // write their Python names into the function signatures instead of the C++ type names.
    bindHandles(module);
    bindNodes(module);
    bindValues(module);
    bindEntries(module);
    bindArrays(module);
    bindUniverse(module);
    bindScene(module);
    bindRender(module);
}
