// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Messages of the renderer's log.
//
// Every misuse of the API (an unknown node type or parameter, a value of the wrong type, an index out
// of range, a null handle, a call outside an active universe) is reported as an error message here and
// never by a crash; the call then does nothing and returns a null, zero or false result. Messages reach
// the console (stderr) when their kind is in the console flags, and every registered callback whose
// mask includes their kind. Messages may be sent and callbacks (de)registered from any thread;
// callbacks run on the thread that sends the message, and may be called from several threads at once.

#include "ai_api.h"

struct AtParamValueMap;

/// \name Kinds of message, for the console flags and callback masks
/// @{
#define AI_LOG_NONE 0x0000
#define AI_LOG_INFO 0x0001
#define AI_LOG_WARNINGS 0x0002
#define AI_LOG_ERRORS 0x0004
#define AI_LOG_DEBUG 0x0008
#define AI_LOG_ALL (AI_LOG_INFO | AI_LOG_WARNINGS | AI_LOG_ERRORS | AI_LOG_DEBUG)
/// @}

/// \name Severities given to callbacks (debug messages have AI_SEVERITY_INFO)
/// @{
#define AI_SEVERITY_INFO 0
#define AI_SEVERITY_WARNING 1
#define AI_SEVERITY_ERROR 2
/// @}

/// Receives one message: its kind (one AI_LOG_* flag), its severity, its text (without prefix or
/// newline), metadata (always null here) and the pointer given at registration.
typedef void (*AtMsgCallBack)(int logmask, int severity, const char *msg_string, AtParamValueMap *metadata,
                              void *user_ptr);

/// Chooses the kinds of message printed to stderr (AI_LOG_* flags). The default is
/// AI_LOG_WARNINGS | AI_LOG_ERRORS.
AI_API void AiMsgSetConsoleFlags(int flags);
AI_API int AiMsgGetConsoleFlags();

/// Registers `func` for the messages whose kind is in `mask`; returns its id (never 0). A message
/// sent from inside a callback reaches the console only.
AI_API unsigned AiMsgRegisterCallback(AtMsgCallBack func, int mask, void *user_ptr);
/// Removes a callback; once this returns, the callback is not running and will not be called again.
/// Must not be called from inside a callback. An unknown id is an error.
AI_API void AiMsgDeregisterCallback(unsigned id);

/// printf-style messages of each kind.
AI_API void AiMsgInfo(const char *format, ...) __attribute__((format(printf, 1, 2)));
AI_API void AiMsgWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
AI_API void AiMsgError(const char *format, ...) __attribute__((format(printf, 1, 2)));
AI_API void AiMsgDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
