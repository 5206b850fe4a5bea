// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

#include <ai_stats.h>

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

} // namespace
