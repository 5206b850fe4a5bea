// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Messages: errors, warnings, information and debug output of the object model and of the code built on it.
//
// Tovlin::msg() hands a message to the current handler of the calling thread: the innermost live
// MessageHandler::Scope of that thread, else the process-wide default handler. The default handler, unless
// replaced with setDefaultHandler(), writes "LEVEL : context : message" and a newline to stderr, with LEVEL
// one of ERROR, WARNING, INFO, DEBUG. A handler may be called from every thread that has it current (the
// default one from all threads), so handlers must be thread safe. Handlers are owned by their creators; a
// Scope only refers to its handler, which must outlive the scope (a Scope made from a MessageHandlerPtr keeps
// a reference).

#include "Tovlin/RefCounted.h"

#include <boost/format.hpp>

#include <string>

namespace Tovlin
{

class MessageHandler;
TOVLIN_DECLARE_PTR(MessageHandler)

/// Abstract receiver of messages.
class TOVLIN_API MessageHandler : public RefCounted
{
public:
    enum Level
    {
        Error = 0,
        Warning = 1,
        Info = 2,
        Debug = 3,
    };

    ~MessageHandler() override;

    /// Receives one message.
    virtual void handle(Level level, const std::string &context, const std::string &message) = 0;

    /// "ERROR", "WARNING", "INFO" or "DEBUG"; "INVALID" for any other value.
    static const char *levelAsString(Level level);

    /// The handler used by threads without a Scope.
    static MessageHandlerPtr getDefaultHandler();
    /// Replaces the handler used by threads without a Scope; null restores the one that writes to stderr.
    static void setDefaultHandler(const MessageHandlerPtr &handler);

    /// Makes a handler current for the calling thread until the scope ends; scopes nest, and the end of one
    /// restores the handler that was current before it. A null handler makes the default handler current.
    class TOVLIN_API Scope
    {
    public:
        /// Refers to `handler` without owning it.
        explicit Scope(MessageHandler *handler);
        /// Keeps a reference to `handler` for the scope's lifetime.
        explicit Scope(const MessageHandlerPtr &handler);
        ~Scope();

        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        MessageHandlerPtr m_owned;
        MessageHandler *m_previous;
    };
};

typedef MessageHandler Msg;

/// Sends a message to the calling thread's current handler.
TOVLIN_API void msg(Msg::Level level, const std::string &context, const std::string &message);
TOVLIN_API void msg(Msg::Level level, const std::string &context, const char *message);
/// Sends the text of a filled format, for example boost::format("Variable \"%s\" ...") % name.
TOVLIN_API void msg(Msg::Level level, const std::string &context, const boost::format &message);

} // namespace Tovlin
