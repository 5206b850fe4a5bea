// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <ai_stats.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace
{

class UniverseLifeTest : public QuietRendererTest
{
protected:
    void SetUp() override
    {
        QuietRendererTest::SetUp();
        AiStatsReset();
    }
};

TEST_F(UniverseLifeTest, BeginAndEndAreCounted)
{
    EXPECT_FALSE(AiUniverseIsActive());
    AiBegin();
    EXPECT_TRUE(AiUniverseIsActive());
    AiEnd();
    EXPECT_FALSE(AiUniverseIsActive());
    AiBegin(AI_SESSION_INTERACTIVE);
    const AtStats stats = AiStatsGet();
    EXPECT_EQ(stats.begins, 2u);
    EXPECT_EQ(stats.ends, 1u);
    EXPECT_TRUE(log.messages().empty());
    AiStatsReset();
    EXPECT_EQ(AiStatsGet().begins, 0u);
}

TEST_F(UniverseLifeTest, BeginningTwiceOrEndingTwiceIsAnError)
{
    AiBegin();
    AiBegin();
    EXPECT_TRUE(oneErrorContaining(log, "AiBegin: the universe is already active"));
    AiEnd();
    log.clear();
    AiEnd();
    EXPECT_TRUE(oneErrorContaining(log, "AiEnd: no active universe"));
    EXPECT_EQ(AiStatsGet().begins, 1u);
    EXPECT_EQ(AiStatsGet().ends, 1u);
}

TEST_F(UniverseLifeTest, EndingFreesTheNodes)
{
    AiBegin();
    AtNode *mesh = AiNode(nullptr, AtString("polymesh"), AtString("mesh"));
    AiNodeSetArray(mesh, AtString("vlist"), AiArrayAllocate(100, 2, AI_TYPE_VECTOR));
    AiNodeDeclare(mesh, AtString("colors"), "varying RGB");
    AiNodeSetArray(mesh, AtString("colors"), AiArrayAllocate(100, 1, AI_TYPE_RGB));
    AiEnd();
    AiBegin();
    EXPECT_EQ(AiNodeLookUpByName(nullptr, AtString("mesh")), nullptr);
    EXPECT_NE(AiNodeLookUpByName(nullptr, AtString("options")), nullptr);
    EXPECT_EQ(AiNodeEntryGetType(AiNodeEntryLookUp(AtString("options"))), AI_NODE_OPTIONS);
}

TEST_F(UniverseLifeTest, BeginAndEndRacedUnderACallersLockAreSafe)
{
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&mutex]
            {
                for (int i = 0; i < 50; ++i)
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (AiUniverseIsActive())
                    {
                        AiEnd();
                    }
                    else
                    {
                        AiBegin();
                        AiNode(nullptr, AtString("sphere"), AtString("s"));
                    }
                }
            });
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(AiStatsGet().begins, 100u);
}

// Whether `error` says that a call found no universe, or a node handle that is not of the universe.
// A handle of an ended universe may also name a node made since at the same address, which may lack
// the parameter.
bool isUniverseChangeError(const std::string &error)
{
    return error.find(": no active universe") != std::string::npos ||
           error.find(" is not a node of the universe") != std::string::npos ||
           error.find(" has no parameter ") != std::string::npos;
}

// Renderer calls on several threads while another ends and begins the universe: each call sees one
// universe or none, reports an error when it finds none or a node of an ended one, and never reads
// what ending freed (the sanitizer builds check that).
TEST_F(UniverseLifeTest, CallsRacingWithEndAndBeginSeeOneUniverseOrNone)
{
    AiBegin();
    std::atomic<bool> done{false};
    // Readers look the universe up; one writer makes nodes and sets their parameters. Only one thread
    // writes nodes, since a handle of an ended universe may name a node made since at its address.
    auto reader = [&done]
    {
        while (!done)
        {
            AiUniverseIsActive();
            if (const AtNodeEntry *sphere = AiNodeEntryLookUp(AtString("sphere")))
            {
                EXPECT_EQ(AiNodeEntryGetType(sphere), AI_NODE_SHAPE);
            }
            if (AtNode *options = AiNodeLookUpByName(nullptr, AtString("options")))
            {
                AiNodeGetName(options);
                AiNodeGetInt(options, AtString("xres"));
            }
            if (AtNodeIterator *nodes = AiUniverseGetNodeIterator(nullptr, AI_NODE_ALL))
            {
                AiNodeIteratorDestroy(nodes);
            }
        }
    };
    auto writer = [&done]
    {
        AtNode *mine = nullptr;
        while (!done)
        {
            // A node of this universe, or of an ended one: the calls on it either work or refuse it.
            if (AtNode *made = AiNode(nullptr, AtString("sphere")))
            {
                mine = made;
                AiNodeDeclare(mine, AtString("tag"), "constant INT");
            }
            if (!mine)
            {
                continue;
            }
            AiNodeSetFlt(mine, AtString("radius"), 2.0f);
            const float radius = AiNodeGetFlt(mine, AtString("radius"));
            EXPECT_TRUE(radius == 0.0f || radius == 2.0f) << radius;
            AiNodeSetArray(mine, AtString("matrix"), AiArrayAllocate(1, 2, AI_TYPE_MATRIX));
            AiNodeGetArray(mine, AtString("matrix"));
            AiNodeSetInt(mine, AtString("tag"), 3);
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(writer);
    for (int t = 0; t < 3; ++t)
    {
        threads.emplace_back(reader);
    }
    for (int round = 0; round < 200; ++round)
    {
        AiEnd();
        std::this_thread::yield();
        AiBegin();
        std::this_thread::yield();
    }
    done = true;
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    for (const std::string &error : log.errors())
    {
        EXPECT_TRUE(isUniverseChangeError(error)) << error;
    }
    EXPECT_EQ(AiStatsGet().begins, 201u);
}

// Ends the universe from the message callback of the first message it sees.
void endOnFirstMessage(int, int, const char *, AtParamValueMap *, void *calls)
{
    if ((*static_cast<int *>(calls))++ == 0)
    {
        AiEnd();
    }
}

TEST_F(UniverseLifeTest, BeginAndEndAreRefusedFromWithinRendererCalls)
{
    AiBegin();
    // From a message callback, during a call that uses the universe.
    int calls = 0;
    const unsigned callback = AiMsgRegisterCallback(endOnFirstMessage, AI_LOG_ERRORS, &calls);
    AiNodeSetFlt(nullptr, AtString("radius"), 1.0f);
    AiMsgDeregisterCallback(callback);
    // The refusal reaches no callback, as no message sent from within one does.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(AiUniverseIsActive());

    // From the release callback of a shared array that ending destroys.
    const float value = 1.0f;
    const void *buffers[] = {&value};
    AiArrayDestroyCB endAgain = [](uint8_t, const void **, const void *) { AiEnd(); };
    AiNodeSetArray(AiNode(nullptr, AtString("sphere")), AtString("radius"),
                   AiArrayMakeShared(1, 1, AI_TYPE_FLOAT, buffers, endAgain));
    AiEnd();
    EXPECT_FALSE(AiUniverseIsActive());
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{"AiNodeSetFlt: null node",
                                        "AiEnd: cannot be called from within another renderer call"}));
}

TEST_F(UniverseLifeTest, HandlesThatAreNotNodesOfTheUniverseAreRefused)
{
    AiBegin();
    int notANode = 0;
    auto *fake = reinterpret_cast<AtNode *>(&notANode);
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<void *>(&notANode));
    const struct
    {
        const char *function;
        std::function<void()> call;
    } cases[] = {
        {"AiNodeSetFlt", [fake] { AiNodeSetFlt(fake, AtString("radius"), 1.0f); }},
        {"AiNodeGetInt", [fake] { EXPECT_EQ(AiNodeGetInt(fake, AtString("id")), 0); }},
        {"AiNodeGetName", [fake] { EXPECT_STREQ(AiNodeGetName(fake), ""); }},
        {"AiNodeSetArray",
         [fake] { AiNodeSetArray(fake, AtString("matrix"), AiArrayAllocate(1, 1, AI_TYPE_MATRIX)); }},
        {"AiNodeDeclare", [fake] { EXPECT_FALSE(AiNodeDeclare(fake, AtString("x"), "constant INT")); }},
        {"AiNodeLookUpUserParameter",
         [fake] { EXPECT_EQ(AiNodeLookUpUserParameter(fake, AtString("x")), nullptr); }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.function);
        log.clear();
        c.call();
        EXPECT_TRUE(oneErrorContaining(log, std::string(c.function) + ": " + text +
                                                " is not a node of the universe"));
    }
}

} // namespace
