// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/CapturingMessageHandler.h"

using namespace Tovlin;

CapturingMessageHandler::~CapturingMessageHandler() = default;

void CapturingMessageHandler::handle(Level level, const std::string &context, const std::string &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    messages.push_back({level, context, message});
}
