// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_msg.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace
{

struct Callback
{
    // Counted up from 1, because AiMsgRegisterCallback returns 0 for failure.
    unsigned id;
    AtMsgCallBack func;
    // Bits of the AI_LOG kinds this callback wants; emit tests it against the kind of each
    // message.
    int mask;
    void *userPtr;
};

// Atomic, so emit can read it without taking the callbacks mutex.
std::atomic<int> g_consoleFlags{AI_LOG_WARNINGS | AI_LOG_ERRORS};
// Guards the list and the id counter: emit takes it shared, registering and deregistering take it
// exclusively.
std::shared_mutex g_callbacksMutex;
std::vector<Callback> g_callbacks;
unsigned g_nextCallbackId = 1;
// Set while this thread runs callbacks: messages they send go to the console only.
thread_local bool t_inCallback = false;

// Formats in two passes, first to learn the length and then to write. A null format, an empty
// result and a formatting error all give an empty string.
std::string formatMessage(const char *format, va_list args)
{
    if (!format)
    {
        return std::string();
    }
    // The measuring pass uses up the list it is given, so it works on a copy and leaves `args` for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
    {
        return std::string();
    }
    std::string text(static_cast<size_t>(size), '\0');
    // The extra one is room for the terminator: for "id 7" size is 4 and vsnprintf is allowed 5
    // bytes, the last landing on the string's own null.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

const char *kindLabel(int kind)
{
    switch (kind)
    {
    case AI_LOG_WARNINGS:
        return "WARNING";
    case AI_LOG_ERRORS:
        return "ERROR";
    case AI_LOG_DEBUG:
        return "DEBUG";
    default:
        return "INFO";
    }
}

// Debug messages have no severity of their own and are passed on as info.
int severityOf(int kind)
{
    switch (kind)
    {
    case AI_LOG_WARNINGS:
        return AI_SEVERITY_WARNING;
    case AI_LOG_ERRORS:
        return AI_SEVERITY_ERROR;
    default:
        return AI_SEVERITY_INFO;
    }
}

void emit(int kind, const char *format, va_list args)
{
    const std::string text = formatMessage(format, args);
    if (g_consoleFlags.load(std::memory_order_relaxed) & kind)
    {
        const std::string line = std::string("[ai] ") + kindLabel(kind) + " | " + text + "\n";
        std::fputs(line.c_str(), stderr);
    }
    // This return must come before the lock. The thread already holds the mutex shared, and
    // locking it again could deadlock behind a waiting writer.
    if (t_inCallback)
    {
        return;
    }
    // Held while the callbacks run, so once AiMsgDeregisterCallback has removed an entry, no
    // thread is still inside it through this list. A slow callback therefore delays registration
    // on other threads.
    std::shared_lock<std::shared_mutex> lock(g_callbacksMutex);
    t_inCallback = true;
    for (const Callback &callback : g_callbacks)
    {
        if (callback.mask & kind)
        {
            callback.func(kind, severityOf(kind), text.c_str(), nullptr, callback.userPtr);
        }
    }
    t_inCallback = false;
}

} // namespace

void AiMsgSetConsoleFlags(int flags)
{
    g_consoleFlags.store(flags);
}

int AiMsgGetConsoleFlags()
{
    return g_consoleFlags.load();
}

unsigned AiMsgRegisterCallback(AtMsgCallBack func, int mask, void *user_ptr)
{
    if (!func)
    {
        AiMsgError("AiMsgRegisterCallback: null callback");
        return 0;
    }
    // A callback runs under the shared lock, so asking for the exclusive one on the same thread
    // would wait for itself.
    if (t_inCallback)
    {
        AiMsgError("AiMsgRegisterCallback: cannot be called from inside a message callback");
        return 0;
    }
    std::unique_lock<std::shared_mutex> lock(g_callbacksMutex);
    const unsigned id = g_nextCallbackId++;
    g_callbacks.push_back({id, func, mask, user_ptr});
    return id;
}

void AiMsgDeregisterCallback(unsigned id)
{
    if (t_inCallback)
    {
        AiMsgError("AiMsgDeregisterCallback: cannot be called from inside a message callback");
        return;
    }
    std::unique_lock<std::shared_mutex> lock(g_callbacksMutex);
    for (auto it = g_callbacks.begin(); it != g_callbacks.end(); ++it)
    {
        if (it->id == id)
        {
            g_callbacks.erase(it);
            return;
        }
    }
    // The lock has to go before the error is reported, since AiMsgError ends in emit, which locks
    // the same mutex.
    lock.unlock();
    AiMsgError("AiMsgDeregisterCallback: no callback with id %u", id);
}

// Each public function needs its own va_start and va_end, so the macro repeats that frame and
// differs only in the kind passed to emit.
#define AI_DEFINE_MESSAGE_FUNCTION(function, kind)                                                           \
    void function(const char *format, ...)                                                                   \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        emit(kind, format, args);                                                                            \
        va_end(args);                                                                                        \
    }

AI_DEFINE_MESSAGE_FUNCTION(AiMsgInfo, AI_LOG_INFO)
AI_DEFINE_MESSAGE_FUNCTION(AiMsgWarning, AI_LOG_WARNINGS)
AI_DEFINE_MESSAGE_FUNCTION(AiMsgError, AI_LOG_ERRORS)
AI_DEFINE_MESSAGE_FUNCTION(AiMsgDebug, AI_LOG_DEBUG)
