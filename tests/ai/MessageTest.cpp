// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <thread>

namespace
{

// Exercises the message functions: which messages a registered callback gets, what the console
// flags let through to stderr, the error for an unknown id, and delivery from several threads. The
// first test hands receive a Received record as its user pointer and compares that record
// afterwards. The fixture saves the console flags and silences the console during a test, so a
// test that changes the flags needs no cleanup.
struct Received
{
    std::vector<int> kinds;
    std::vector<int> severities;
    std::vector<std::string> texts;
};

void receive(int kind, int severity, const char *text, AtParamValueMap *metadata, void *user)
{
    auto *received = static_cast<Received *>(user);
    received->kinds.push_back(kind);
    received->severities.push_back(severity);
    received->texts.push_back(text);
    EXPECT_EQ(metadata, nullptr);
}

class MessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_consoleFlags = AiMsgGetConsoleFlags();
        AiMsgSetConsoleFlags(AI_LOG_NONE);
    }
    void TearDown() override { AiMsgSetConsoleFlags(m_consoleFlags); }

private:
    int m_consoleFlags = 0;
};

TEST_F(MessageTest, CallbacksReceiveTheKindsOfTheirMask)
{
    Received received;
    // The mask leaves out info and debug, so only two of the four messages sent while registered
    // may arrive.
    const unsigned id = AiMsgRegisterCallback(receive, AI_LOG_WARNINGS | AI_LOG_ERRORS, &received);
    EXPECT_NE(id, 0u);
    AiMsgInfo("info %d", 1);
    AiMsgWarning("warning %s", "two");
    AiMsgError("error %.1f", 3.0);
    AiMsgDebug("debug");
    // Must come before received goes out of scope, because the callback writes through a raw
    // pointer to it. The error sent next shows that delivery has stopped.
    AiMsgDeregisterCallback(id);
    AiMsgError("after");
    EXPECT_EQ(received.kinds, (std::vector<int>{AI_LOG_WARNINGS, AI_LOG_ERRORS}));
    EXPECT_EQ(received.severities, (std::vector<int>{AI_SEVERITY_WARNING, AI_SEVERITY_ERROR}));
    EXPECT_EQ(received.texts, (std::vector<std::string>{"warning two", "error 3.0"}));
}

TEST_F(MessageTest, ConsoleFlagsChooseWhatReachesStderr)
{
    AiMsgSetConsoleFlags(AI_LOG_ERRORS);
    EXPECT_EQ(AiMsgGetConsoleFlags(), AI_LOG_ERRORS);
    ::testing::internal::CaptureStderr();
    AiMsgWarning("hidden");
    AiMsgError("shown %d", 5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ai] ERROR | shown 5\n");
}

TEST_F(MessageTest, UnknownCallbackIdsAreErrors)
{
    MessageLog log;
    AiMsgDeregisterCallback(12345);
    EXPECT_TRUE(oneErrorContaining(log, "AiMsgDeregisterCallback: no callback with id 12345"));
}

TEST_F(MessageTest, MessagesFromSeveralThreadsAllArrive)
{
    MessageLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 100; ++i)
                {
                    AiMsgWarning("message %d", i);
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    // 8 threads with 100 warnings each make 800, so one lost message fails the test.
    EXPECT_EQ(log.warnings().size(), 800u);
}

} // namespace
