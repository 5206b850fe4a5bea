// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "Parallel.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using AiInternal::OrderedPipeline;

// Runs parallelFor and OrderedPipeline under a TBB limit of one thread and then of four, so that
// the serial and the threaded paths must give the same results. The pipeline cases take their
// input from nodesWithPieces, whose two lists say which task makes each text and what that text
// is; textsOf picks a task's share for the maker callback. The consumer callback then sees the
// texts one by one, and its return value or an exception in a maker decides how the run ends.
TEST(ParallelTest, ParallelForCallsEveryIndexOnceAndRethrowsAFailure)
{
    for (const size_t threads : {1, 4})
    {
        // The limit lasts until the end of this pass of the loop, so it covers both the nested
        // loops and the throwing one.
        SCOPED_TRACE("threads: " + std::to_string(threads));
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        // The counters are atomic because helpers may run the calls at once. Each pair has its own
        // slot: outer 3 with i 7 counts in 307, so a skipped or repeated index shows as 0 or 2
        // there.
        std::vector<std::atomic<int>> calls(1000);
        // A loop nested in each call, which shares the helpers.
        AiInternal::parallelFor(
            10,
            [&](size_t outer) { AiInternal::parallelFor(100, [&](size_t i) { ++calls[outer * 100 + i]; }); });
        for (size_t i = 0; i < calls.size(); ++i)
        {
            ASSERT_EQ(calls[i], 1) << i;
        }
        // The exception may start on a helper thread, but EXPECT_THROW sees it only if parallelFor
        // rethrows it on the calling thread.
        EXPECT_THROW(AiInternal::parallelFor(100,
                                             [](size_t i)
                                             {
                                                 if (i == 37)
                                                 {
                                                     throw std::runtime_error("37");
                                                 }
                                             }),
                     std::runtime_error);
    }
}

/// A sequence of the shape the scene writer makes: each "node" task makes a first and a last text, with the
/// texts of `pieces` piece tasks between them.
struct Sequence
{
    // Entry i names the task that makes expected[i], so both lists have the same length. A node
    // with pieces is listed twice, for its head and its tail.
    std::vector<size_t> textTasks;
    std::vector<std::string> expected;
};

// Every third node, from the second on, gets pieces and a tail. With 7 pieces, node 0 is task 0,
// node 1 is task 1, its pieces are tasks 2 to 8, its tail belongs to task 1 again, and node 2 is
// task 9.
Sequence nodesWithPieces(size_t nodes, size_t pieces)
{
    Sequence sequence;
    size_t task = 0;
    for (size_t n = 0; n < nodes; ++n)
    {
        // The number is kept because `task` moves on over the pieces before the tail is recorded
        // under the same node.
        const size_t nodeTask = task++;
        sequence.textTasks.push_back(nodeTask);
        sequence.expected.push_back("node " + std::to_string(nodeTask) + " head");
        for (size_t p = 0; p < (n % 3 == 1 ? pieces : 0); ++p)
        {
            sequence.textTasks.push_back(task);
            sequence.expected.push_back("piece " + std::to_string(task++));
        }
        if (n % 3 == 1)
        {
            sequence.textTasks.push_back(nodeTask);
            sequence.expected.push_back("node " + std::to_string(nodeTask) + " tail");
        }
    }
    return sequence;
}

/// The texts of a task of `sequence`, as the expected list has them.
std::vector<std::string> textsOf(const Sequence &sequence, size_t task)
{
    std::vector<std::string> texts;
    // The scan goes in sequence order, so a node's head comes before its tail.
    for (size_t i = 0; i < sequence.textTasks.size(); ++i)
    {
        if (sequence.textTasks[i] == task)
        {
            texts.push_back(sequence.expected[i]);
        }
    }
    return texts;
}

TEST(ParallelTest, OrderedPipelineConsumesTextsInOrderWithinItsWindow)
{
    const Sequence sequence = nodesWithPieces(300, 7);
    for (const size_t threads : {1, 4})
    {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        // With four threads the window is 8 texts: after 10 are consumed, a task whose first text
        // is at index 17 may start, and one at index 18 may not.
        const size_t windowPerThread = 2;
        std::atomic<size_t> consumedCount{0};
        std::atomic<bool> outsideWindow{false};
        std::vector<std::string> consumed;
        OrderedPipeline pipeline(sequence.textTasks);
        const bool complete = pipeline.run(
            [&](size_t task, std::string buffer)
            {
                // A task is placed by its first text; a tail further on does not count. The search
                // ends because every task in the sequence has at least one text.
                size_t first = 0;
                while (sequence.textTasks[first] != task)
                {
                    ++first;
                }
                outsideWindow = outsideWindow || first >= consumedCount + windowPerThread * threads;
                std::vector<std::string> texts = textsOf(sequence, task);
                // The head is appended to the buffer handed in, so anything left in that buffer
                // would make the text differ from the expected one.
                buffer += texts[0];
                texts[0] = std::move(buffer);
                return texts;
            },
            [&](const std::string &text)
            {
                // The vector has no lock, so this relies on the consumer calls not overlapping.
                consumed.push_back(text);
                ++consumedCount;
                return true;
            },
            windowPerThread);
        EXPECT_TRUE(complete);
        EXPECT_EQ(consumed, sequence.expected);
        EXPECT_FALSE(outsideWindow);
    }
}

TEST(ParallelTest, OrderedPipelineStopsWhenTheConsumerFailsAndRethrowsATaskFailure)
{
    // Gives 1999 tasks, far more than the early stop should reach, and enough for task 500 to
    // exist: it is the first piece of the node made by task 499.
    const Sequence sequence = nodesWithPieces(1000, 3);
    for (const size_t threads : {1, 4})
    {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        const auto make = [&](size_t task, std::string) { return textsOf(sequence, task); };
        std::atomic<size_t> made{0};
        size_t consumed = 0;
        OrderedPipeline stopped(sequence.textTasks);
        EXPECT_FALSE(stopped.run(
            [&](size_t task, std::string buffer)
            {
                ++made;
                return make(task, std::move(buffer));
            },
            [&](const std::string &) { return ++consumed < 10; }, 1));
        // The tenth call returns false, so a count above 10 would mean that texts were still
        // delivered after the consumer had declined.
        EXPECT_EQ(consumed, 10u);
        // Tasks start within the window only: about ten texts and the window of each thread.
        EXPECT_LE(made, 10 + threads + 1);

        OrderedPipeline failing(sequence.textTasks);
        // This consumer accepts every text, which leaves the exception of task 500 as the reason
        // for the run to end.
        EXPECT_THROW(failing.run(
                         [&](size_t task, std::string buffer)
                         {
                             if (task == 500)
                             {
                                 throw std::runtime_error("task 500");
                             }
                             return make(task, std::move(buffer));
                         },
                         [](const std::string &) { return true; }, 4),
                     std::runtime_error);
    }
}

} // namespace
