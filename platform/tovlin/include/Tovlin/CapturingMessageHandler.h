// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// CapturingMessageHandler: keeps every message it receives, in order of arrival, for tests and for hosts that
// report messages later. Receiving is thread safe; read `messages` once no thread sends to the handler any
// more.

#include "Tovlin/MessageHandler.h"

#include <mutex>
#include <vector>

namespace Tovlin
{

class CapturingMessageHandler;
TOVLIN_DECLARE_PTR(CapturingMessageHandler)

class TOVLIN_API CapturingMessageHandler : public MessageHandler
{
public:
    struct Message
    {
        Level level;
        std::string context;
        std::string message;
    };

    ~CapturingMessageHandler() override;

    /// Appends the message to `messages`.
    void handle(Level level, const std::string &context, const std::string &message) override;

    std::vector<Message> messages;

private:
    std::mutex m_mutex;
};

} // namespace Tovlin
