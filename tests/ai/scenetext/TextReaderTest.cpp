// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TextReader.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{

using namespace AiInternal::SceneText;

/// Blocks of many sizes, `bytes` of them: small ones, and every 50th a block of about 3 MB, so that blocks
/// go on over chunks and grow the buffers.
std::string blocksText(size_t bytes)
{
    std::string text;
    // The size is checked only between blocks, so the text ends with a whole block and may run
    // past `bytes` by almost a large one. A request for 9 MB gives three large blocks, about 10.8
    // MB.
    for (size_t i = 0; text.size() < bytes; ++i)
    {
        text += "sphere\n{\n name s" + std::to_string(i) + "\n";
        if (i % 50 == 49)
        {
            text += " declare v constant ARRAY FLOAT\n v 400000 1 FLOAT\n";
            for (size_t v = 0; v < 400000; ++v)
            {
                // Each value takes nine bytes with its separator, so 400000 of them make 3.6 MB.
                // The last index, 399999, ends in 9 and gets a newline, which puts the closing
                // brace on a line of its own.
                text += v % 10 == 9 ? "1.234567\n" : "1.234567 ";
            }
        }
        text += "}\n";
    }
    return text;
}

/// What the reader gave: the parts' texts in order, and how many chunks.
struct Reading
{
    std::string text;
    size_t chunks = 0;
    bool partsEndBlocks = true;
    std::string failure;
};

// Without a size, `fd` is read as a stream, and `bound` limits its bytes. A failure is kept as its
// message beside the text gathered so far, so that a test can compare either.
Reading readAll(int fd, std::optional<size_t> size, size_t bound)
{
    Reading reading;
    try
    {
        readText(fd, size, bound, "FILE",
                 [&](const std::vector<TextRange> &parts, const std::function<void()> &readAhead)
                 {
                     ++reading.chunks;
                     for (const TextRange &part : parts)
                     {
                         // Copied at once, so that nothing in the result points into the reader's
                         // memory after the callback.
                         reading.text.append(part.begin, part.end);
                         const std::string_view text(part.begin, size_t(part.end - part.begin));
                         // The newline after a closing brace belongs to the part, so the last
                         // character that is neither blank nor newline is the one to judge. An
                         // empty part passes.
                         const size_t last = text.find_last_not_of(" \n");
                         reading.partsEndBlocks =
                             reading.partsEndBlocks && (text.empty() || text[last] == '}');
                     }
                     // Called after the parts are copied, so the result does not depend on their
                     // ranges staying valid beyond this call.
                     readAhead();
                 });
    }
    catch (const ReadFailure &failure)
    {
        reading.failure = failure.message;
    }
    return reading;
}

class TextReaderTest : public ::testing::Test
{
protected:
    // Removing a file that does not exist is no error, so tests that use only pipes end here too.
    void TearDown() override { fs::remove(path()); }

    static std::string path()
    {
        return (fs::temp_directory_path() / ("AiTextReaderTest_" + std::to_string(::getpid()) + ".ass"))
            .string();
    }

    static Reading readFile(const std::string &text, size_t bound = size_t(1) << 40)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading.
        std::ofstream(path(), std::ios::binary) << text;
        const int fd = ::open(path().c_str(), O_RDONLY);
        const Reading reading = readAll(fd, text.size(), bound);
        ::close(fd);
        return reading;
    }

    /// Reads `text` through a pipe, written by another thread.
    static Reading readPipe(const std::string &text, size_t bound)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // A pipe holds only a limited number of bytes, so writing the whole text before reading
        // would block for ever.
        std::thread writer(
            [&]
            {
                for (size_t done = 0; done < text.size();)
                {
                    // A write may take only part of what it is given, so the loop goes on from
                    // `done`.
                    const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
                    if (n <= 0)
                    {
                        break;
                    }
                    done += size_t(n);
                }
                ::close(fds[1]);
            });
        const Reading reading = readAll(fds[0], std::nullopt, bound);
        ::close(fds[0]);
        // Joined after the read end is closed: if reading stopped early, a writer blocked on a
        // full pipe would otherwise keep this waiting.
        writer.join();
        return reading;
    }
};

TEST_F(TextReaderTest, FilesAndStreamsGiveTheirWholeBlocksInOrder)
{
    const std::string text = blocksText(size_t(30) << 20);
    for (const size_t threads : {1, 4})
    {
        SCOPED_TRACE("threads: " + std::to_string(threads));
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        for (const bool pipe : {false, true})
        {
            SCOPED_TRACE(pipe ? "a pipe" : "a regular file");
            const Reading reading = pipe ? readPipe(text, size_t(1) << 40) : readFile(text);
            EXPECT_EQ(reading.failure, "");
            // Compared as a truth value, so that a difference does not print two texts of 30 MB.
            EXPECT_TRUE(reading.text == text);
            EXPECT_TRUE(reading.partsEndBlocks);
            // Chunks of 4 MB per thread.
            EXPECT_GT(reading.chunks, threads == 1 ? 5u : 1u);
        }
    }
}

TEST_F(TextReaderTest, AStreamBeyondItsBoundIsAFailure)
{
    const std::string text = blocksText(size_t(9) << 20);
    // The bound is inclusive: a stream of exactly that many bytes is read, and one byte more is a
    // failure.
    EXPECT_EQ(readPipe(text, text.size()).failure, "");
    EXPECT_EQ(readPipe(text, text.size() - 1).failure, "cannot read \"FILE\": a stream is read to " +
                                                           std::to_string(text.size() - 1) +
                                                           " bytes at most");
}

TEST_F(TextReaderTest, AStreamEndsAfterItsFirstZeroByte)
{
    const std::string text = blocksText(size_t(9) << 20);
    for (const size_t at : {size_t(0), size_t(5), text.size() / 2, text.size() - 1})
    {
        SCOPED_TRACE("a zero byte at " + std::to_string(at));
        std::string damaged = text;
        damaged[at] = '\0';
        const Reading reading = readPipe(damaged, size_t(1) << 40);
        EXPECT_EQ(reading.failure, "");
        // The zero byte itself is still handed on: at position 5 the text is the five letters
        // "spher" and the zero, six bytes. The cut may fall inside a block, so `partsEndBlocks` is
        // not checked here.
        EXPECT_TRUE(reading.text == damaged.substr(0, at + 1));
    }
}

} // namespace
