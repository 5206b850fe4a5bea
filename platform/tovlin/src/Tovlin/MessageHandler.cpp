// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/MessageHandler.h"

#include <cstdio>
#include <mutex>

using namespace Tovlin;

namespace
{

/// Writes each message as one line to stderr.
class StandardErrorHandler : public MessageHandler
{
public:
    // Joining the parts first means each message reaches stderr through a single call, not in
    // pieces that output from other threads could separate.
    void handle(Level level, const std::string &context, const std::string &message) override
    {
        const std::string line = std::string(levelAsString(level)) + " : " + context + " : " + message + "\n";
        std::fputs(line.c_str(), stderr);
    }
};

// The mutex guards `current`, which both accessors touch from any thread. `standardError` must
// stay declared before `current`, since members are initialised in declaration order and `current`
// starts as a copy of it.
struct DefaultHandler
{
    std::mutex mutex;
    MessageHandlerPtr standardError = new StandardErrorHandler;
    MessageHandlerPtr current = standardError;
};

/// Never destroyed, so that messages sent while other libraries unload still find a handler.
DefaultHandler &defaultHandler()
{
    static DefaultHandler *handler = new DefaultHandler;
    return *handler;
}

/// The handler of the innermost Scope of this thread; null for the default handler.
thread_local MessageHandler *t_scopedHandler = nullptr;

} // namespace

MessageHandler::~MessageHandler() = default;

const char *MessageHandler::levelAsString(Level level)
{
    switch (level)
    {
    case Error:
        return "ERROR";
    case Warning:
        return "WARNING";
    case Info:
        return "INFO";
    case Debug:
        return "DEBUG";
    }
    // Reached only by a value outside the enumerators above, such as an integer cast to Level.
    return "INVALID";
}

MessageHandlerPtr MessageHandler::getDefaultHandler()
{
    DefaultHandler &handler = defaultHandler();
    // The lock is held until the returned pointer has been made, so a concurrent
    // setDefaultHandler() cannot drop the handler in between.
    std::lock_guard<std::mutex> lock(handler.mutex);
    return handler.current;
}

void MessageHandler::setDefaultHandler(const MessageHandlerPtr &newHandler)
{
    DefaultHandler &handler = defaultHandler();
    std::lock_guard<std::mutex> lock(handler.mutex);
    // Null brings back the stderr handler, so `current` is never null and msg() can call through
    // it unchecked.
    handler.current = newHandler ? newHandler : handler.standardError;
}

// Takes no ownership: the handler must outlive the scope. A null handler sends this thread's
// messages to the default handler while the scope lasts.
MessageHandler::Scope::Scope(MessageHandler *handler) : m_previous(t_scopedHandler)
{
    t_scopedHandler = handler;
}

MessageHandler::Scope::Scope(const MessageHandlerPtr &handler) : m_owned(handler), m_previous(t_scopedHandler)
{
    t_scopedHandler = handler.get();
}

MessageHandler::Scope::~Scope()
{
    // Scopes form a stack through `m_previous`, so they must end in reverse order and on the
    // thread that opened them.
    t_scopedHandler = m_previous;
}

void Tovlin::msg(Msg::Level level, const std::string &context, const std::string &message)
{
    if (t_scopedHandler)
    {
        t_scopedHandler->handle(level, context, message);
        return;
    }
    // The mutex is already released here, so a handler may itself call setDefaultHandler() without
    // deadlock; the temporary pointer refers to the handler until handle() returns.
    MessageHandler::getDefaultHandler()->handle(level, context, message);
}

void Tovlin::msg(Msg::Level level, const std::string &context, const char *message)
{
    // Constructing a std::string from a null pointer is undefined, so null becomes an empty
    // message.
    msg(level, context, std::string(message ? message : ""));
}

void Tovlin::msg(Msg::Level level, const std::string &context, const boost::format &message)
{
    msg(level, context, message.str());
}
