// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Tovlin/CapturingMessageHandler.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tovlin;

namespace
{

// Checks where messages go and what they carry. msg() sends to the handler of the innermost Scope
// on the calling thread, or else to the default handler shared by all threads, which writes to
// standard error when none has been set. The tests install a handler that records messages and
// then compare its list. Those that set a default handler reset it to null before they end,
// because it would otherwise stay in place for the tests that follow.
void expectMessage(const CapturingMessageHandler::Message &m, Msg::Level level, const std::string &context,
                   const std::string &text)
{
    EXPECT_EQ(m.level, level);
    EXPECT_EQ(m.context, context);
    EXPECT_EQ(m.message, text);
}

} // namespace

TEST(MessageHandlerTest, MessageForms)
{
    CapturingMessageHandler handler;
    // The handler is declared before the scope, so it is destroyed after it and the scope never
    // refers to a dead object.
    MessageHandler::Scope scope(&handler);
    msg(Msg::Warning, "context", std::string("text"));
    msg(Msg::Debug, "context", "literal");
    msg(Msg::Error, "setParameter", boost::format("Unable to set \"%s\" (%i)") % "fov" % 3);

    // The size is asserted first because the lines below index the list.
    ASSERT_EQ(handler.messages.size(), 3u);
    expectMessage(handler.messages[0], Msg::Warning, "context", "text");
    expectMessage(handler.messages[1], Msg::Debug, "context", "literal");
    expectMessage(handler.messages[2], Msg::Error, "setParameter", "Unable to set \"fov\" (3)");
}

TEST(MessageHandlerTest, ScopesNestAndRestore)
{
    CapturingMessageHandler outer;
    const CapturingMessageHandlerPtr inner = new CapturingMessageHandler;
    {
        MessageHandler::Scope outerScope(&outer);
        {
            MessageHandler::Scope innerScope(inner);
            msg(Msg::Info, "c", "to inner");
        }
        // The inner scope has ended here, so the outer handler must be current again.
        msg(Msg::Info, "c", "to outer");
    }
    ASSERT_EQ(inner->messages.size(), 1u);
    EXPECT_EQ(inner->messages[0].message, "to inner");
    ASSERT_EQ(outer.messages.size(), 1u);
    EXPECT_EQ(outer.messages[0].message, "to outer");
    // Only the local pointer is left: a scope that failed to give back its reference would leave a
    // higher count.
    EXPECT_EQ(inner->refCount(), 1u);
}

TEST(MessageHandlerTest, ScopeIsPerThread)
{
    CapturingMessageHandler handler;
    MessageHandler::Scope scope(&handler);
    const CapturingMessageHandlerPtr fallback = new CapturingMessageHandler;
    MessageHandler::setDefaultHandler(fallback);
    // The new thread has no scope of its own, so its message goes to the default handler although
    // this thread has one. Joining at once means the message has arrived before the lists are
    // read.
    std::thread([] { msg(Msg::Warning, "thread", "elsewhere"); }).join();
    MessageHandler::setDefaultHandler(nullptr);

    EXPECT_TRUE(handler.messages.empty());
    ASSERT_EQ(fallback->messages.size(), 1u);
    EXPECT_EQ(fallback->messages[0].context, "thread");
}

TEST(MessageHandlerTest, DefaultHandlerWritesToStandardError)
{
    // No scope or default handler is in force here, so the built-in output is what gets captured.
    // This depends on the other tests resetting the default handler.
    testing::internal::CaptureStderr();
    for (Msg::Level level : {Msg::Error, Msg::Warning, Msg::Info, Msg::Debug})
    {
        msg(level, "ctx", "text");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR : ctx : text\nWARNING : ctx : text\nINFO : ctx : text\nDEBUG : ctx : text\n");
}

TEST(MessageHandlerTest, CapturesFromManyThreads)
{
    const CapturingMessageHandlerPtr handler = new CapturingMessageHandler;
    // A Scope would cover this thread alone, so the handler is set as the default to reach the
    // four workers.
    MessageHandler::setDefaultHandler(handler);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 250; ++i)
                {
                    msg(Msg::Warning, "thread", "message");
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    // The reset comes after all the joins; an earlier one would send the remaining messages to
    // standard error.
    MessageHandler::setDefaultHandler(nullptr);
    // 4 threads times 250 messages make 1000; an unguarded list could lose some of them or crash.
    EXPECT_EQ(handler->messages.size(), 1000u);
}
