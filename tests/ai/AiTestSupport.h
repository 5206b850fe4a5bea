// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Helpers shared by the renderer tests: a message recorder and a fixture with an active universe.

#include <ai.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

/// Records the renderer's messages while it lives.
class MessageLog
{
public:
    struct Message
    {
        int kind;
        std::string text;
    };

    MessageLog() : m_id(AiMsgRegisterCallback(&MessageLog::receive, AI_LOG_ALL, this)) {}
    ~MessageLog() { AiMsgDeregisterCallback(m_id); }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    std::vector<Message> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    /// The texts of the messages of one kind, in order.
    std::vector<std::string> texts(int kind) const
    {
        std::vector<std::string> result;
        for (const Message &message : messages())
        {
            if (message.kind == kind)
            {
                result.push_back(message.text);
            }
        }
        return result;
    }
    std::vector<std::string> errors() const { return texts(AI_LOG_ERRORS); }
    std::vector<std::string> warnings() const { return texts(AI_LOG_WARNINGS); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

private:
    static void receive(int kind, int, const char *text, AtParamValueMap *, void *self)
    {
        auto *log = static_cast<MessageLog *>(self);
        std::lock_guard<std::mutex> lock(log->m_mutex);
        log->m_messages.push_back({kind, text});
    }

    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    unsigned m_id;
};

/// Whether exactly one error was logged and it contains `part`.
inline ::testing::AssertionResult oneErrorContaining(const MessageLog &log, const std::string &part)
{
    const std::vector<std::string> errors = log.errors();
    if (errors.size() == 1 && errors[0].find(part) != std::string::npos)
    {
        return ::testing::AssertionSuccess();
    }
    auto result = ::testing::AssertionFailure()
                  << errors.size() << " errors, expected one containing \"" << part << "\":";
    for (const std::string &error : errors)
    {
        result << "\n  " << error;
    }
    return result;
}

/// A test with a quiet console and a message log, that ends the universe if it is left active.
class QuietRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_consoleFlags = AiMsgGetConsoleFlags();
        AiMsgSetConsoleFlags(AI_LOG_NONE);
    }
    void TearDown() override
    {
        if (AiUniverseIsActive())
        {
            AiEnd();
        }
        AiMsgSetConsoleFlags(m_consoleFlags);
    }

    MessageLog log;

private:
    int m_consoleFlags = 0;
};

/// A test with an active universe, a quiet console and a message log.
class UniverseTest : public QuietRendererTest
{
protected:
    void SetUp() override
    {
        QuietRendererTest::SetUp();
        AiBegin();
        log.clear();
    }
};
