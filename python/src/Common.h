// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// What the four extension modules share: the intrusive-pointer holder of every object-model class, the
// universe generation that renderer handles are checked against, and the helpers that run library calls
// without the GIL and raise the errors of Python message handlers afterwards.

#include <pybind11/pybind11.h>

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

PYBIND11_DECLARE_HOLDER_TYPE(T, boost::intrusive_ptr<T>, true)

namespace TovlinPython
{

namespace py = pybind11;

/// The renderer universe as the modules see it. `generation` grows each time a universe ends, so a handle
/// remembers the generation it was made in. Calls that use the universe without the GIL hold `mutex` shared;
/// ending the universe holds it exclusively, so it never ends under a running conversion.
struct UniverseState
{
    std::shared_mutex mutex;
    std::atomic<std::uint64_t> generation{0};
};

/// The depth of library calls made through `callWithoutGil` on a thread, and the first error that a Python
/// message handler raised during them.
struct CallState
{
    int depth = 0;
    std::unique_ptr<py::error_already_set> handlerError;
};

/// What the modules share, made by whichever module loads first: the universe state and the accessor of the
/// per-thread call state (a function of that module, so that every module sees the same thread-local).
struct SharedState
{
    UniverseState universe;
    CallState &(*callState)();
};

namespace Detail
{
inline CallState &localCallState()
{
    static thread_local CallState state;
    return state;
}

inline SharedState *&sharedState()
{
    static SharedState *state = nullptr;
    return state;
}
} // namespace Detail

/// Finds or makes the shared state; each module calls it first thing, with the GIL held.
inline void initSharedState()
{
    constexpr const char *key = "TovlinArnold.SharedState";
    auto *state = static_cast<SharedState *>(py::get_shared_data(key));
    if (!state)
    {
        state = new SharedState;
        state->callState = &Detail::localCallState;
        py::set_shared_data(key, state);
    }
    Detail::sharedState() = state;
}

inline UniverseState &universeState()
{
    return Detail::sharedState()->universe;
}

inline CallState &callState()
{
    return Detail::sharedState()->callState();
}

/// Keeps the error raised by a Python message handler (called with the GIL held) to be raised when the
/// library call that sent the message returns. Outside such a call the error cannot reach the caller and is
/// reported as unraisable.
inline void keepHandlerError(py::error_already_set &error)
{
    CallState &state = callState();
    if (state.depth == 0)
    {
        error.discard_as_unraisable("Tovlin message handler");
    }
    else if (!state.handlerError)
    {
        state.handlerError = std::make_unique<py::error_already_set>(std::move(error));
    }
}

/// Counts a library call for the duration of the scope; the outermost one raises a kept handler error.
class CallScope
{
public:
    CallScope() { ++callState().depth; }
    ~CallScope() { --callState().depth; }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    /// Raises the kept handler error, if any, once the outermost call is done. Call with the GIL held.
    void raiseHandlerError()
    {
        CallState &state = callState();
        if (state.depth == 1 && state.handlerError)
        {
            std::unique_ptr<py::error_already_set> error = std::move(state.handlerError);
            throw py::error_already_set(std::move(*error));
        }
    }

    /// Drops a kept handler error when the call itself failed: its own error wins.
    void dropHandlerError()
    {
        CallState &state = callState();
        if (state.depth == 1)
        {
            state.handlerError.reset();
        }
    }
};

/// Runs `function` with the GIL released (so other Python threads run meanwhile), then raises the first
/// error of a Python message handler called during it. With `holdUniverse`, the universe cannot end while
/// `function` runs.
template<class Function>
auto callWithoutGil(Function &&function, bool holdUniverse = true)
{
    CallScope scope;
    const auto runReleased = [&]
    {
        py::gil_scoped_release release;
        std::shared_lock<std::shared_mutex> lock(universeState().mutex, std::defer_lock);
        if (holdUniverse)
        {
            lock.lock();
        }
        return function();
    };
    try
    {
        if constexpr (std::is_void_v<decltype(function())>)
        {
            runReleased();
            scope.raiseHandlerError();
        }
        else
        {
            auto result = runReleased();
            scope.raiseHandlerError();
            return result;
        }
    }
    catch (py::error_already_set &)
    {
        throw;
    }
    catch (...)
    {
        scope.dropHandlerError();
        throw;
    }
}

/// True while this thread is inside `callWithoutGil` (a message handler running during a conversion).
inline bool insideLibraryCall()
{
    return callState().depth > 0;
}

} // namespace TovlinPython
