// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// The Tovlin module: run-time typed objects and their content hash, typed data (DataBindings.cpp), messages
// and exceptions.
//
// Message handlers written in Python are called with the GIL acquired, from whichever thread sends the
// message. An exception raised in one cannot pass through the library: it is kept and raised when the library
// call that sent the message returns to Python (Common.h), and reported as unraisable when no such call is
// under way (a message sent from a thread of no Python call).

#include "DataBindings.h"

#include "Tovlin/CapturingMessageHandler.h"
#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"
#include "Tovlin/MurmurHash.h"
#include "Tovlin/Object.h"
#include "Tovlin/TypeIds.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace TovlinPython;

namespace
{

using Tovlin::MessageHandler;

/// Runs a Python handler, keeping the error it raises.
template<class Function>
void callPythonHandler(Function &&function)
{
    // The message may come from a library call that released the GIL or from a thread Python has
    // not seen; this works for both, and also when the thread already holds it. It is declared
    // outside the `try` so that the GIL is still held while the error is stored.
    py::gil_scoped_acquire gil;
    try
    {
        function();
    }
    catch (py::error_already_set &error)
    {
        // The error stops here, so the sender of the message sees handle() return normally.
        keepHandlerError(error);
    }
}

/// The C++ side of a MessageHandler subclass written in Python.
class PyMessageHandler : public MessageHandler
{
public:
    // Runs when C++ code sends a message to a handler whose class is written in Python. It looks
    // up the Python method on each message.
    void handle(Level level, const std::string &context, const std::string &message) override
    {
        callPythonHandler(
            [&]
            {
                // The cast gives pybind11 the registered type, MessageHandler; this class is its
                // trampoline and is not registered by itself.
                const py::function override =
                    py::get_override(static_cast<const MessageHandler *>(this), "handle");
                // The lookup is empty when the subclass defines no handle(). It is also empty when
                // the override itself calls super().handle(), where pybind11 avoids endless
                // recursion, so that call ends in NotImplementedError too.
                if (!override)
                {
                    // error_already_set takes over the error that Python currently has set, so the
                    // error must be set before the throw. It then takes the same path as an error
                    // raised by an override.
                    PyErr_SetString(PyExc_NotImplementedError, "MessageHandler.handle() is not overridden");
                    throw py::error_already_set();
                }
                // The return value of the Python method is ignored.
                override(level, context, message);
            });
    }
};

/// A handler that calls a Python callable with (level, context, message).
class FunctionMessageHandler : public MessageHandler
{
public:
    explicit FunctionMessageHandler(py::function function) : m_function(std::move(function)) {}

    // The last reference may be dropped by C++ code on a thread without the GIL, yet releasing a
    // Python object requires it.
    ~FunctionMessageHandler() override
    {
        py::gil_scoped_acquire gil;
        // Drops the callable while `gil` is in scope. The member's own destructor runs after this
        // body, when the GIL may be gone again, and by then finds nothing to release.
        m_function = py::function();
    }

    void handle(Level level, const std::string &context, const std::string &message) override
    {
        // Arguments are converted and the callable runs with the GIL held, both inside
        // callPythonHandler(), so a failing callable is kept like a failing override.
        callPythonHandler([&] { m_function(level, context, message); });
    }

private:
    // Touch only with the GIL held, as it is a counted reference to a Python object.
    py::function m_function;
};

/// A MessageHandler for `handler`: itself when it is one, else a wrapper of a callable.
Tovlin::MessageHandlerPtr toHandler(const py::object &handler)
{
    // Tested before callability, so a MessageHandler subclass that also defines `__call__` is used
    // through its handle() and not wrapped.
    if (py::isinstance<MessageHandler>(handler))
    {
        return handler.cast<Tovlin::MessageHandlerPtr>();
    }
    // None ends up here as well and raises TypeError; a caller that gives None a meaning must deal
    // with it first, as setDefaultHandler does.
    if (!PyCallable_Check(handler.ptr()))
    {
        throw py::type_error("a message handler must be a Tovlin.MessageHandler or a callable taking (level, "
                             "context, message), not " +
                             std::string(py::str(py::repr(handler))));
    }
    return new FunctionMessageHandler(handler.cast<py::function>());
}

/// MessageHandler.Scope as a context manager. Scopes of one thread must end in reverse order of their start,
/// on the thread that started them.
class PythonScope
{
public:
    // Members are initialised in the order of their declaration, so `m_object` has taken over the
    // argument before toHandler() reads it. Swapping the two declarations would break this. An
    // unsuitable handler raises here, before the `with` body starts.
    explicit PythonScope(py::object handler) : m_object(std::move(handler)), m_handler(toHandler(m_object)) {}

    // Makes the handler current and records the thread and the position among that thread's
    // scopes, which exit() checks. A scope can be entered again once it has ended.
    PythonScope &enter()
    {
        if (m_scope)
        {
            throw py::value_error("this MessageHandler.Scope is already active");
        }
        // Created before the bookkeeping: if it throws, nothing is recorded and the object stays
        // inactive.
        m_scope = std::make_unique<MessageHandler::Scope>(m_handler);
        m_thread = std::this_thread::get_id();
        activeScopes().push_back(this);
        return *this;
    }

    // The exception details from Python are ignored, and an exception raised in the `with` body
    // carries on. Each check raises before any change, so a refused exit leaves the scope active.
    void exit(const py::args &)
    {
        if (!m_scope)
        {
            throw py::value_error("this MessageHandler.Scope is not active");
        }
        // The thread is compared first for a reason: on another thread activeScopes() is a
        // different list, which may be empty, and back() must not be called on an empty vector. On
        // the right thread the list holds at least this scope. With A entered and then B, the list
        // is [A, B]; ending A finds B at the back and raises, while ending B and then A passes.
        if (m_thread != std::this_thread::get_id() || activeScopes().back() != this)
        {
            throw py::value_error(
                "a MessageHandler.Scope must end on its own thread, after the scopes started within it");
        }
        // The record and the C++ scope go together, so that the back of the list stays the
        // innermost active scope of this thread.
        activeScopes().pop_back();
        m_scope.reset();
    }

private:
    static std::vector<PythonScope *> &activeScopes()
    {
        // One list per thread, so no lock is needed. The pointers do not own the scopes; enter()
        // adds them and exit() removes them.
        static thread_local std::vector<PythonScope *> scopes;
        return scopes;
    }

    // Keeps the Python object alive alongside the C++ handler. For a subclass written in Python
    // the override is found through that object, so the C++ part alone would not be enough.
    py::object m_object;
    Tovlin::MessageHandlerPtr m_handler;
    // Null while the scope is inactive; this is the test that enter() and exit() use.
    std::unique_ptr<MessageHandler::Scope> m_scope;
    // Set by enter() and meaningful only while `m_scope` is set.
    std::thread::id m_thread;
};

/// MurmurHash::append for one Python type, chaining as in C++. The value converts from no other type, so that
/// an int is never hashed as a float or a bool, nor a float as an int.
template<class Value>
void bindAppend(py::class_<Tovlin::MurmurHash> &hash, const char *doc)
{
    // Returns the hash it was called on, not a copy, so h.append(1).append("a") changes `h` twice.
    // The C++ overload of append() follows from Value, which is why the binding is made once per
    // type.
    hash.def(
        "append",
        [](Tovlin::MurmurHash &h, const Value &value) -> Tovlin::MurmurHash & { return h.append(value); },
        py::arg("value").noconvert(), py::return_value_policy::reference_internal, doc);
}

void bindMurmurHash(py::module_ &module)
{
    using Tovlin::MurmurHash;
    py::class_<MurmurHash> hash(
        module, "MurmurHash",
        "A 128-bit hash of a stream of values (MurmurHash3_x64_128 of their bytes, seed 0), the same in "
        "every process. append() changes it, so it is not hashable: str() names it, as 32 hex digits.");
    // The copy constructor is how Python code keeps an intermediate state, since append() changes
    // the hash in place.
    hash.def(py::init<>(), "The hash of no bytes (h1() and h2() both 0).")
        .def(py::init<const MurmurHash &>(), py::arg("other"), "A copy of `other`, changed on its own.");
    // Overloads are tried in order: bool before int, which it is a subclass of; bytes before str, whose
    // conversion would take bytes too.
    bindAppend<bool>(hash, "Adds a bool as one byte, 0 or 1.");
    // An int outside the signed 64-bit range, such as 2**63, does not fit here and is not accepted
    // as a float, so it raises TypeError instead of being cut short.
    bindAppend<std::int64_t>(hash, "Adds an int as a 64-bit signed integer (8 little-endian bytes).");
    // Equal numbers of different types hash differently: the int 1 adds the bytes 01 00 00 00 00
    // 00 00 00, while 1.0 adds 00 00 00 00 00 00 F0 3F.
    bindAppend<double>(hash, "Adds a float as a 64-bit double (8 little-endian bytes).");
    hash.def(
        "append",
        [](MurmurHash &h, const py::bytes &value) -> MurmurHash &
        {
            // A view into the Python object, without a copy; `value` keeps it alive. The size is
            // passed along, so zero bytes inside the data count too. No length is added, so b"ab"
            // followed by b"c" gives the same stream as b"abc".
            const std::string_view bytes(value);
            return h.append(bytes.data(), bytes.size());
        },
        py::arg("value"), py::return_value_policy::reference_internal, "Adds the bytes as they are.");
    // The length in front keeps neighbouring strings apart: "ab" then "c" hashes differently from
    // "a" then "bc".
    bindAppend<std::string>(hash, "Adds a str: its UTF-8 length as a 64-bit integer, then its UTF-8 bytes.");
    bindAppend<MurmurHash>(hash, "Adds the digest of another hash: its h1() then its h2().");
    // For `__eq__` and `__ne__` the typed overload must be defined before the one taking a plain
    // object, which accepts anything. Comparing with an unrelated type then gives False or True
    // instead of a TypeError.
    hash.def("h1", &MurmurHash::h1, "The first 64-bit half of the hash.")
        .def("h2", &MurmurHash::h2, "The second 64-bit half of the hash.")
        .def("toString", &MurmurHash::toString, "h1() and h2() as 32 lower-case hex digits.")
        .def("__str__", &MurmurHash::toString)
        .def("__repr__", [](const MurmurHash &h) { return "<Tovlin.MurmurHash " + h.toString() + ">"; })
        .def("__eq__", [](const MurmurHash &a, const MurmurHash &b) { return a == b; })
        .def("__eq__", [](const MurmurHash &, const py::object &) { return false; })
        .def("__ne__", [](const MurmurHash &a, const MurmurHash &b) { return a != b; })
        .def("__ne__", [](const MurmurHash &, const py::object &) { return true; })
        .attr("__hash__") = py::none();
}

void bindObject(py::module_ &module)
{
    // Registered before Object, since pybind11 must know a base class before a class that derives
    // from it. The holder is the library's own counted pointer, so references from Python and from
    // C++ share one count.
    py::class_<Tovlin::RefCounted, Tovlin::RefCountedPtr>(module, "RefCounted",
                                                          "The base of every reference-counted class.")
        .def("refCount", &Tovlin::RefCounted::refCount,
             "The number of references held to the object, Python's own among them.");

    // The comparison operators follow the same pattern as those of MurmurHash: the overload for
    // objects first, then a fallback for other types. They compare content, and as content can
    // change, instances are not hashable in Python; hash() is a separate method.
    py::class_<Tovlin::Object, Tovlin::RefCounted, Tovlin::ObjectPtr>(module, "Object",
                                                                      "The root of the object model.")
        .def("typeId", &Tovlin::Object::typeId, "The id of the object's own class.")
        .def("typeName", &Tovlin::Object::typeName, "The name of the object's own class.")
        .def(
            "isInstanceOf",
            [](const Tovlin::Object &object, int typeId)
            { return object.isInstanceOf(Tovlin::TypeId(typeId)); },
            py::arg("typeId"), "True when the object's class is `typeId` or derives from it.")
        .def(
            "isInstanceOf",
            [](const Tovlin::Object &object, const std::string &typeName)
            { return object.isInstanceOf(typeName.c_str()); },
            py::arg("typeName"), "True when the object's class is named `typeName` or derives from it.")
        .def(
            "copy",
            [](const Tovlin::Object &object)
            {
                Tovlin::ObjectPtr copy = object.copy();
                // Done on the fresh copy before Python can see it, while nothing else uses it.
                unshareLentStorage(&object, copy.get());
                return copy;
            },
            "A new object of the same class with the same content; data storage is shared until written.")
        .def(
            "hash",
            [](const Tovlin::Object &object) { return callWithoutGil([&] { return object.hash(); }, false); },
            "The hash of the object's class and content, the same in every process: objects of one class "
            "whose content has the same values (to the bit) hash alike, and a change of any one value "
            "changes it.")
        .def(
            "hash",
            [](const Tovlin::Object &object, Tovlin::MurmurHash &h)
            {
                // Appended to a copy without the GIL, so that no other thread sees `h` half changed.
                Tovlin::MurmurHash appended = h;
                callWithoutGil([&] { object.hash(appended); }, false);
                // Assigned with the GIL held again. If hashing throws, this line is not reached
                // and `h` keeps its old value.
                h = appended;
            },
            py::arg("h"), "Appends the object's class and content to `h`, as hash() hashes them.")
        .def("isEqualTo", &Tovlin::Object::isEqualTo, py::arg("other"),
             "True when `other` is of the same class and holds equal content.")
        .def("__eq__", [](const Tovlin::Object &a, const Tovlin::Object *b) { return a.isEqualTo(b); })
        .def("__eq__", [](const Tovlin::Object &, const py::object &) { return false; })
        .def("__ne__", [](const Tovlin::Object &a, const Tovlin::Object *b) { return !a.isEqualTo(b); })
        .def("__ne__", [](const Tovlin::Object &, const py::object &) { return true; })
        .attr("__hash__") = py::none();
}

void bindTypeIds(py::module_ &module)
{
    // `py::arithmetic` adds ordering and bit operators. The ids also convert to int, which is how
    // the functions taking `int typeId` accept them.
    py::enum_<Tovlin::TypeId> typeIds(module, "TypeId", py::arithmetic(),
                                      "Run-time type ids of every class.");
// Builds the Python name and the C++ constant from one word: Object gives the member "Object" with
// the value Tovlin::ObjectTypeId. The list is kept by hand, so a new id needs a line here to get a
// name in Python.
#define TOVLIN_TYPE_ID(NAME) typeIds.value(#NAME, Tovlin::NAME##TypeId);
    TOVLIN_TYPE_ID(Invalid)
    TOVLIN_TYPE_ID(Object)
    TOVLIN_TYPE_ID(Data)
    TOVLIN_TYPE_ID(FloatVectorData)
    TOVLIN_TYPE_ID(DoubleVectorData)
    TOVLIN_TYPE_ID(IntVectorData)
    TOVLIN_TYPE_ID(UIntVectorData)
    TOVLIN_TYPE_ID(V2fVectorData)
    TOVLIN_TYPE_ID(V2iVectorData)
    TOVLIN_TYPE_ID(V3fVectorData)
    TOVLIN_TYPE_ID(V3iVectorData)
    TOVLIN_TYPE_ID(M44fVectorData)
    TOVLIN_TYPE_ID(M44dVectorData)
    TOVLIN_TYPE_ID(StringVectorData)
    TOVLIN_TYPE_ID(FloatData)
    TOVLIN_TYPE_ID(DoubleData)
    TOVLIN_TYPE_ID(IntData)
    TOVLIN_TYPE_ID(UIntData)
    TOVLIN_TYPE_ID(StringData)
    TOVLIN_TYPE_ID(V2fData)
    TOVLIN_TYPE_ID(V3fData)
    TOVLIN_TYPE_ID(CompoundData)
    TOVLIN_TYPE_ID(M44fData)
    TOVLIN_TYPE_ID(M44dData)
    TOVLIN_TYPE_ID(Color3fData)
    TOVLIN_TYPE_ID(Color4fData)
    TOVLIN_TYPE_ID(Color3fVectorData)
    TOVLIN_TYPE_ID(Color4fVectorData)
    TOVLIN_TYPE_ID(BlindDataHolder)
    TOVLIN_TYPE_ID(BoolData)
    TOVLIN_TYPE_ID(V2iData)
    TOVLIN_TYPE_ID(V3iData)
    TOVLIN_TYPE_ID(BoolVectorData)
    TOVLIN_TYPE_ID(V2fVectorDataBase)
    TOVLIN_TYPE_ID(V3fVectorDataBase)
    TOVLIN_TYPE_ID(SplineffData)
    TOVLIN_TYPE_ID(Renderable)
    TOVLIN_TYPE_ID(VisibleRenderable)
    TOVLIN_TYPE_ID(PointsPrimitive)
    TOVLIN_TYPE_ID(MeshPrimitive)
    TOVLIN_TYPE_ID(Primitive)
    TOVLIN_TYPE_ID(Camera)
    TOVLIN_TYPE_ID(SpherePrimitive)
    TOVLIN_TYPE_ID(CurvesPrimitive)
#undef TOVLIN_TYPE_ID
}

void bindMessages(py::module_ &module)
{
    // PyMessageHandler is the trampoline: a Python subclass is created as one, so a virtual
    // handle() call from C++ reaches the Python method.
    py::class_<MessageHandler, PyMessageHandler, Tovlin::MessageHandlerPtr> handler(
        module, "MessageHandler",
        "The receiver of messages; subclass it and override handle(level, context, message). Handlers may be "
        "called from any thread that has them current, always with the GIL held.");
    // Registered before the methods below, whose signatures mention Level.
    py::enum_<MessageHandler::Level>(handler, "Level")
        .value("Error", MessageHandler::Error)
        .value("Warning", MessageHandler::Warning)
        .value("Info", MessageHandler::Info)
        .value("Debug", MessageHandler::Debug);
    handler.def(py::init<>())
        .def("handle", &MessageHandler::handle, py::arg("level"), py::arg("context"), py::arg("message"),
             "Receives one message.")
        .def_static("levelAsString", &MessageHandler::levelAsString, py::arg("level"),
                    "\"ERROR\", \"WARNING\", \"INFO\" or \"DEBUG\".")
        .def_static(
            "setDefaultHandler",
            [module](const py::object &handler)
            {
                // The module keeps the Python object alive while the handler is in use.
                module.attr("_defaultHandler") = handler;
                // None is sorted out before toHandler(), which would refuse it, and is passed on
                // as a null handler.
                MessageHandler::setDefaultHandler(handler.is_none() ? nullptr : toHandler(handler));
            },
            py::arg("handler"),
            "Replaces the handler of threads without a Scope (a MessageHandler or a callable); None restores "
            "the one that writes to stderr.");
    // Gives the attribute a value from import on, before a handler has been set.
    module.attr("_defaultHandler") = py::none();
    // A Python default handler must not outlive the interpreter.
    py::module_::import("atexit").attr("register")(
        py::cpp_function([] { MessageHandler::setDefaultHandler(nullptr); }));

    py::class_<PythonScope>(
        handler, "Scope",
        "Makes a handler (a MessageHandler or a callable taking (level, context, message)) "
        "current for the calling thread within a `with` block.")
        .def(py::init<py::object>(), py::arg("handler"))
        .def("__enter__", &PythonScope::enter, py::return_value_policy::reference_internal)
        .def("__exit__", &PythonScope::exit);

    // A second name for the same class, not a subclass: Tovlin.Msg.Level and
    // Tovlin.MessageHandler.Level are one enum.
    module.attr("Msg") = handler;

    using Tovlin::CapturingMessageHandler;
    py::class_<CapturingMessageHandler::Message>(module, "CapturedMessage", "One message kept by a handler.")
        .def_readonly("level", &CapturingMessageHandler::Message::level)
        .def_readonly("context", &CapturingMessageHandler::Message::context)
        .def_readonly("message", &CapturingMessageHandler::Message::message)
        .def("__repr__",
             [](const CapturingMessageHandler::Message &message)
             {
                 // For example, a warning "no such node" with the context "setParameter" reads
                 // "WARNING : setParameter : no such node".
                 return std::string(MessageHandler::levelAsString(message.level)) + " : " + message.context +
                        " : " + message.message;
             });
    // MessageHandler is declared as its base, so an instance passes the isinstance test in
    // toHandler() and is used directly, without a wrapper. Reading `messages` builds a new Python
    // list, and appending to that list does not change the handler.
    py::class_<CapturingMessageHandler, MessageHandler, Tovlin::CapturingMessageHandlerPtr>(
        module, "CapturingMessageHandler",
        "Keeps every message it receives, in order of arrival; "
        "read `messages` once no thread sends any more.")
        .def(py::init<>())
        .def_readonly("messages", &CapturingMessageHandler::messages);

    // The GIL is released while the message is sent, and a handler written in Python takes it back
    // in callPythonHandler().
    module.def(
        "msg",
        [](MessageHandler::Level level, const std::string &context, const std::string &message)
        { callWithoutGil([&] { Tovlin::msg(level, context, message); }, false); },
        py::arg("level"), py::arg("context"), py::arg("message"),
        "Sends a message to the calling thread's current handler.");
}

} // namespace

PYBIND11_MODULE(Tovlin, module)
{
    // Set up before the bindings, whose functions use the shared state for kept handler errors.
    initSharedState();
    module.doc() = "The Tovlin object model: run-time typed objects, typed data with NumPy views, messages.";

    // Translators are tried latest first, so Cancelled is found before its base.
    const auto &exception = py::register_exception<Tovlin::Exception>(module, "Exception");
    // Derives from the exception above in Python too, so `except Tovlin.Exception` also catches
    // Cancelled.
    py::register_exception<Tovlin::Cancelled>(module, "Cancelled", exception.ptr());
    exception.doc() =
        "A mistake of the caller reported by the object model or the library (Tovlin::Exception).";

    // The order follows the dependencies: type ids and MurmurHash appear in the signatures of
    // Object, so they are registered before it, and Object comes before the data bindings that
    // build on it.
    bindTypeIds(module);
    bindMurmurHash(module);
    bindObject(module);
    bindData(module);
    bindMessages(module);
}
