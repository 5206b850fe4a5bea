#pragma once

#include "Tovlin/CapturingMessageHandler.h"

#include <ai.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TovlinArnoldTest
{

/// A message as the tests expect it: level, context and text.
struct ExpectedMessage
{
    Tovlin::Msg::Level level;
    std::string context;
    std::string message;
};

/// Each test runs in a fresh renderer universe and captures the Tovlin messages it produces.
class UniverseTest : public ::testing::Test
{
protected:
    void SetUp() override { AiBegin(); }

    void TearDown() override { AiEnd(); }

    const std::vector<Tovlin::CapturingMessageHandler::Message> &messages() const
    {
        return m_handler->messages;
    }

    /// Checks the captured messages, in order, against `expected`.
    void expectMessages(const std::vector<ExpectedMessage> &expected) const
    {
        ASSERT_EQ(messages().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE("message " + std::to_string(i));
            EXPECT_EQ(messages()[i].level, expected[i].level);
            EXPECT_EQ(messages()[i].context, expected[i].context);
            EXPECT_EQ(messages()[i].message, expected[i].message);
        }
    }

private:
    Tovlin::CapturingMessageHandlerPtr m_handler = new Tovlin::CapturingMessageHandler;
    Tovlin::MessageHandler::Scope m_scope{m_handler.get()};
};

} // namespace TovlinArnoldTest
