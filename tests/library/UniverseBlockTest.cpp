// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/UniverseBlock.h"

#include "Fixtures.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

#include <ai.h>
#include <ai_stats.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

using namespace TovlinArnold;
namespace fs = boost::filesystem;

namespace
{

/// Holds each arriving thread until `count` threads have arrived, then releases them all.
class Barrier
{
public:
    explicit Barrier(int count) : m_count(count) {}

    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned generation = m_generation;
        if (++m_arrived == m_count)
        {
            m_arrived = 0;
            ++m_generation;
            m_released.notify_all();
            return;
        }
        m_released.wait(lock, [&] { return generation != m_generation; });
    }

private:
    const int m_count;
    int m_arrived = 0;
    unsigned m_generation = 0;
    std::mutex m_mutex;
    std::condition_variable m_released;
};

/// Starts each test with no universe, fresh renderer counters and an empty temporary directory,
/// and sets ARNOLD_PLUGIN_PATH for the test's duration.
class UniverseBlockTest : public TovlinArnoldTest::MessageCapturingTest
{
protected:
    void SetUp() override
    {
        endUniverse();
        AiStatsReset();
        m_root = fs::temp_directory_path() / fs::unique_path("universeBlock-%%%%-%%%%");
        fs::create_directories(m_root);
        unsetenv("ARNOLD_PLUGIN_PATH");
    }

    void TearDown() override
    {
        endUniverse();
        unsetenv("ARNOLD_PLUGIN_PATH");
        fs::remove_all(m_root);
    }

    static void endUniverse()
    {
        if (AiUniverseIsActive())
        {
            AiEnd();
        }
    }

    /// Writes a valid metadata file at `relative` under the temporary directory; returns its path.
    std::string writeMetadata(const std::string &relative)
    {
        const fs::path path = m_root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path.string()) << "[node polymesh]\ndesc STRING \"from " << relative << "\"\n";
        return path.string();
    }

    std::string directory(const std::string &relative)
    {
        const fs::path path = m_root / relative;
        fs::create_directories(path);
        return path.string();
    }

    static void setPluginPath(const std::string &path) { setenv("ARNOLD_PLUGIN_PATH", path.c_str(), 1); }

    fs::path m_root;
};

TEST_F(UniverseBlockTest, WritableBlockEndsUniverseAndRebeginsItForReaders)
{
    setPluginPath(directory("plugins"));
    writeMetadata("plugins/a.mtd");

    auto reader = std::make_unique<UniverseBlock>(false);
    EXPECT_TRUE(AiUniverseIsActive());
    {
        UniverseBlock writer(true);
        EXPECT_TRUE(AiNode(nullptr, "sphere", "ball"));
        EXPECT_EQ(AiStatsGet().begins, 1u);
    }
    // The reader keeps an active universe, begun again and empty.
    EXPECT_TRUE(AiUniverseIsActive());
    EXPECT_FALSE(AiNodeLookUpByName(nullptr, "ball"));

    const AtStats stats = AiStatsGet();
    EXPECT_EQ(stats.begins, 2u);
    EXPECT_EQ(stats.ends, 1u);
    EXPECT_EQ(stats.loadPluginsCalls, 2u);
    EXPECT_EQ(stats.metaDataLoaded.size(), 2u);

    // The last reader leaves the universe active.
    reader.reset();
    EXPECT_TRUE(AiUniverseIsActive());
    EXPECT_EQ(AiStatsGet().ends, 1u);
}

TEST_F(UniverseBlockTest, SecondWriterThrowsAndChangesNothing)
{
    auto writer = std::make_unique<UniverseBlock>(true);
    EXPECT_EQ(TovlinArnoldTest::thrownMessage([] { UniverseBlock second(true); }),
              "Arnold is already in use");
    EXPECT_TRUE(AiUniverseIsActive());

    writer.reset();
    EXPECT_FALSE(AiUniverseIsActive());
    EXPECT_NO_THROW(UniverseBlock again(true));
    EXPECT_EQ(AiStatsGet().begins, 2u);
}

TEST_F(UniverseBlockTest, HostUniverseIsJoinedAndEndedByWriter)
{
    setPluginPath(directory("plugins"));
    AiBegin();
    AiStatsReset();
    {
        UniverseBlock writer(true);
        EXPECT_EQ(AiStatsGet().begins, 0u);
        EXPECT_EQ(AiStatsGet().loadPluginsCalls, 0u);
    }
    EXPECT_FALSE(AiUniverseIsActive());
    EXPECT_EQ(AiStatsGet().ends, 1u);
}

TEST_F(UniverseBlockTest, UnsetPluginPathLoadsNothing)
{
    UniverseBlock block(false);
    EXPECT_TRUE(AiUniverseIsActive());
    EXPECT_EQ(AiStatsGet().loadPluginsCalls, 0u);
    EXPECT_TRUE(AiStatsGet().metaDataRequested.empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(UniverseBlockTest, SearchPathIsPassedWholeAndSplitAtColons)
{
    const std::string a = writeMetadata("a/one.mtd");
    const std::string b = writeMetadata("b/two.mtd");
    const std::string searchPath = ":" + directory("a") + "::" + directory("b") + ":";
    setPluginPath(searchPath);

    UniverseBlock block(false);
    const AtStats stats = AiStatsGet();
    ASSERT_EQ(stats.loadPluginsPaths.size(), 1u);
    EXPECT_EQ(stats.loadPluginsPaths[0], searchPath);
    EXPECT_EQ(stats.metaDataLoaded, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(messages().empty());

    // The metadata is visible through the renderer.
    AtString description;
    EXPECT_TRUE(AiMetaDataGetStr(AiNodeEntryLookUp("polymesh"), AtString(), "desc", &description));
}

TEST_F(UniverseBlockTest, MissingDirectoryIsReportedAndLaterOnesStillLoad)
{
    const std::string good = writeMetadata("good/x.mtd");
    const std::string missing = (m_root / "missing").string();
    setPluginPath(missing + ":" + directory("good"));

    UniverseBlock block(false);
    EXPECT_EQ(AiStatsGet().metaDataLoaded, std::vector<std::string>{good});
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].level, Tovlin::Msg::Debug);
    EXPECT_EQ(messages()[0].context, "UniverseBlock");
    EXPECT_NE(messages()[0].message.find(missing), std::string::npos) << messages()[0].message;
}

TEST_F(UniverseBlockTest, ExtensionIsMatchedExactlyAndRecursively)
{
    writeMetadata("tree/shaders.MTD");
    writeMetadata("tree/shaders.mtd.bak");
    const std::string nested = writeMetadata("tree/deeper/still/shaders.final.mtd");
    setPluginPath(directory("tree"));

    UniverseBlock block(false);
    EXPECT_EQ(AiStatsGet().metaDataRequested, std::vector<std::string>{nested});
    EXPECT_TRUE(messages().empty());
}

TEST_F(UniverseBlockTest, RejectedEntryEndsOnlyItsSearchPathPiece)
{
    // A directory named like a metadata file is handed to the loader, which rejects it: the rest
    // of that piece (the file inside it) is skipped, the next piece still loads.
    const std::string oldDirectory = directory("first/old.mtd");
    writeMetadata("first/old.mtd/inside.mtd");
    const std::string second = writeMetadata("second/y.mtd");
    setPluginPath(directory("first") + ":" + directory("second"));

    UniverseBlock block(false);
    EXPECT_EQ(AiStatsGet().metaDataRequested, (std::vector<std::string>{oldDirectory, second}));
    EXPECT_EQ(AiStatsGet().metaDataLoaded, std::vector<std::string>{second});
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].level, Tovlin::Msg::Debug);
    EXPECT_EQ(messages()[0].context, "UniverseBlock");
    EXPECT_EQ(messages()[0].message, "Failed to load \"" + oldDirectory + "\"");
}

TEST_F(UniverseBlockTest, LinksToDirectoriesAreNotEntered)
{
    writeMetadata("elsewhere/linked.mtd");
    const std::string own = writeMetadata("tree/own.mtd");
    fs::create_directory_symlink(m_root / "elsewhere", m_root / "tree" / "link");
    setPluginPath(directory("tree"));

    UniverseBlock block(false);
    EXPECT_EQ(AiStatsGet().metaDataRequested, std::vector<std::string>{own});
}

TEST_F(UniverseBlockTest, PluginsOnTheSearchPathAreLoaded)
{
    setPluginPath(AI_TEST_PLUGIN_DIR);
    UniverseBlock block(false);
    EXPECT_GE(AiStatsGet().pluginLibrariesLoaded, 1u);
}

/// A message handler that throws whatever it receives.
class ThrowingMessageHandler : public Tovlin::MessageHandler
{
public:
    void handle(Tovlin::Msg::Level, const std::string &, const std::string &message) override
    {
        throw std::runtime_error("refused: " + message);
    }
};

TEST_F(UniverseBlockTest, FailedConstructorChangesNothing)
{
    // A metadata file that fails to load is reported while the universe begins; a handler that throws
    // on that report makes the constructor fail after it began the universe.
    directory("plugins/broken.mtd");
    setPluginPath(directory("plugins"));
    {
        Tovlin::MessageHandler::Scope scope(Tovlin::MessageHandlerPtr(new ThrowingMessageHandler));
        EXPECT_THROW(UniverseBlock writer(true), std::runtime_error);
        EXPECT_FALSE(AiUniverseIsActive());
        EXPECT_THROW(UniverseBlock reader(false), std::runtime_error);
        EXPECT_FALSE(AiUniverseIsActive());
    }
    EXPECT_EQ(AiStatsGet().begins, 2u);
    EXPECT_EQ(AiStatsGet().ends, 2u);

    // No writer is left claimed and no reader counted: a writer can be made, and ending it ends the
    // universe instead of beginning it again for a reader.
    {
        UniverseBlock writer(true);
        EXPECT_TRUE(AiUniverseIsActive());
    }
    EXPECT_FALSE(AiUniverseIsActive());
}

// A read-only block's thread calls the renderer while another thread makes and ends writable blocks,
// which end and begin the universe under it: each call sees a universe or none, never freed memory.
TEST_F(UniverseBlockTest, ReaderCallsSurviveWritersEndingTheUniverse)
{
    std::atomic<bool> done{false};
    std::thread reader(
        [&done]
        {
            UniverseBlock block(false);
            AiMsgSetConsoleFlags(AI_LOG_NONE);
            while (!done)
            {
                AiUniverseIsActive();
                AiNodeEntryLookUp("polymesh");
                if (AtNode *options = AiNodeLookUpByName(nullptr, "options"))
                {
                    AiNodeGetInt(options, "xres");
                }
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        UniverseBlock writer(true);
        AiMsgSetConsoleFlags(AI_LOG_NONE);
        AiNode(nullptr, "sphere", "ball");
    }
    done = true;
    reader.join();
    EXPECT_GE(AiStatsGet().ends, 200u);
}

// Blocks made and destroyed from many threads: never two writers, and the universe is active
// whenever every thread holds its block.
TEST_F(UniverseBlockTest, ThreadedBlocksKeepTheirInvariants)
{
    constexpr int threadCount = 16;
    constexpr int rounds = 2000;
    std::atomic<int> liveWriters{0};
    std::atomic<int> violations{0};
    Barrier sync(threadCount);

    auto work = [&](unsigned seed)
    {
        std::mt19937 random(seed);
        for (int round = 0; round < rounds; ++round)
        {
            std::optional<UniverseBlock> block;
            const bool wantWriter = random() % 8 == 0;
            try
            {
                block.emplace(wantWriter);
                if (wantWriter && ++liveWriters > 1)
                {
                    ++violations;
                }
            }
            catch (const Tovlin::Exception &)
            {
                // Another thread holds the writer.
            }

            // Free-running half of the round: blocks come and go on every thread at once. In the
            // other half all threads hold their blocks at the same time, so no block is ending.
            if (round % 2 == 0)
            {
                sync.arriveAndWait();
                if (block && !AiUniverseIsActive())
                {
                    ++violations;
                }
                sync.arriveAndWait();
            }
            if (block && wantWriter)
            {
                --liveWriters;
            }
            block.reset();
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
    {
        threads.emplace_back(work, i + 1);
    }
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(violations, 0);
    EXPECT_EQ(liveWriters, 0);
}

} // namespace
