// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TextReader.h"

#include "FileIO.h"
#include "Parallel.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace AiInternal
{
namespace SceneText
{
namespace
{

// Each thread parses the blocks of this much text of a chunk.
constexpr size_t g_chunkBytesPerThread = size_t(4) << 20;
// A regular file's text of at least two slices of this size is read in slices, on the threads that are free.
constexpr size_t g_sliceBytes = size_t(8) << 20;

// Memory of its own for text, in whole huge pages, unmapped when it goes. Text is read into memory rather
// than mapped: a file cut short by another process while it was mapped would end the process with SIGBUS,
// and one cut short while it is read is an error.
class TextBuffer
{
public:
    TextBuffer() = default;
    /// At least `bytes` of memory; a ReadFailure naming `source` when they cannot be had.
    TextBuffer(size_t bytes, const std::string &source) : m_source(&source) { grow(bytes); }
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    TextBuffer &operator=(TextBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_source, other.m_source);
        return *this;
    }
    ~TextBuffer()
    {
        if (m_data)
        {
            ::munmap(m_data, m_capacity);
        }
    }

    char *data() const { return m_data; }
    size_t capacity() const { return m_capacity; }

    /// Grows the memory to at least `bytes` when it holds less, keeping what it holds (its pages move, they
    /// are not copied).
    void grow(size_t bytes)
    {
        const size_t capacity = (bytes + g_hugePageBytes - 1) / g_hugePageBytes * g_hugePageBytes;
        if (capacity <= m_capacity)
        {
            return;
        }
        void *data =
            m_data ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                   : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
        {
            throw ReadFailure{"cannot read \"" + *m_source + "\": not enough memory for its text"};
        }
        char *added = static_cast<char *>(data) + m_capacity;
        const size_t addedBytes = capacity - m_capacity;
        m_data = static_cast<char *>(data);
        m_capacity = capacity;
        // Hints, which kernels may not take. Threads that read slices at once contend on the page faults,
        // which huge pages make few; one thread has the pages made in one call (MADV_POPULATE_WRITE, from
        // Linux 5.14 on) rather than one fault at a time as it reads.
        ::madvise(added, addedBytes, threadCount() > 1 ? MADV_HUGEPAGE : MADV_POPULATE_WRITE);
    }

private:
    static constexpr size_t g_hugePageBytes = size_t(2) << 20;

    char *m_data = nullptr;
    size_t m_capacity = 0;
    const std::string *m_source = nullptr;
};

// The text of a file descriptor, read in order.
class Source
{
public:
    Source(int fd, std::optional<size_t> size, size_t streamBound, const std::string &name)
        : m_fd(fd), m_size(size), m_streamBound(streamBound), m_name(name)
    {
    }

    /// Reads up to `bytes` into `out` and gives how many it read: fewer where the text ends.
    size_t read(char *out, size_t bytes)
    {
        const size_t wanted = std::min(bytes, m_size ? *m_size - m_offset : m_streamBound + 1 - m_offset);
        const size_t got = m_size ? readRegular(out, wanted) : readStream(out, wanted);
        m_offset += got;
        m_ended = got < bytes || (m_size && m_offset == *m_size);
        // A stream ends after its first zero byte, so that one without end (/dev/zero) is not read on; a
        // regular file ends anyway, and the parser finds the byte where it reads it.
        const void *zero = m_size ? nullptr : std::memchr(out, 0, got);
        if (zero)
        {
            m_ended = true;
            return size_t(static_cast<const char *>(zero) - out) + 1;
        }
        return got;
    }

    bool ended() const { return m_ended; }
    /// The bytes of a regular file not yet read, or nothing for a stream.
    std::optional<size_t> remaining() const
    {
        return m_size ? std::optional<size_t>(*m_size - m_offset) : std::nullopt;
    }
    const std::string &name() const { return m_name; }

private:
    [[noreturn]] void fail(const std::string &reason) const
    {
        throw ReadFailure{"cannot read \"" + m_name + "\"" + reason};
    }

    // All of the bytes, which the file holds: in slices on the threads that are free for a big span.
    size_t readRegular(char *out, size_t bytes)
    {
        const size_t slices = bytes >= 2 * g_sliceBytes ? (bytes + g_sliceBytes - 1) / g_sliceBytes : 1;
        std::atomic<bool> complete{true};
        parallelFor(slices,
                    [&](size_t slice)
                    {
                        const size_t begin = slice * g_sliceBytes;
                        const size_t length = slices == 1 ? bytes : std::min(g_sliceBytes, bytes - begin);
                        if (readFully(m_fd, out + begin, length, m_offset + begin) != length)
                        {
                            complete = false;
                        }
                    });
        if (!complete)
        {
            fail("");
        }
        return bytes;
    }

    size_t readStream(char *out, size_t bytes)
    {
        const std::optional<size_t> got = readFully(m_fd, out, bytes);
        if (!got)
        {
            fail("");
        }
        if (m_offset + *got > m_streamBound)
        {
            fail(": a stream is read to " + std::to_string(m_streamBound) + " bytes at most");
        }
        return *got;
    }

    int m_fd;
    std::optional<size_t> m_size;
    size_t m_streamBound;
    const std::string &m_name;
    size_t m_offset = 0;
    bool m_ended = false;
};

} // namespace

void readText(
    int fd, std::optional<size_t> size, size_t streamBound, const std::string &source,
    const std::function<void(const std::vector<TextRange> &, const std::function<void()> &)> &parseChunk)
{
    Source text(fd, size, streamBound, source);
    const size_t chunkBytes = g_chunkBytesPerThread * threadCount();
    size_t capacity = size ? std::max<size_t>(1, std::min(*size, chunkBytes)) : chunkBytes;
    TextBuffer buffers[2];
    buffers[0] = TextBuffer(capacity, source);
    size_t kept = 0;      // the bytes at the buffer's start kept from the chunk before
    size_t keptBlock = 0; // where in them the block that goes on starts, after the start of its line
    size_t line = 1;      // the line the kept bytes start on
    size_t bytes = text.read(buffers[0].data(), capacity);
    for (size_t current = 0;;)
    {
        const char *begin = buffers[current].data();
        const char *end = begin + kept + bytes;
        const char *blocks = begin + keptBlock;
        if (text.ended())
        {
            parseChunk(blockRanges(begin, blocks, end, line), [] {});
            return;
        }
        // The last block may go on in the text not yet read: it is kept, from the start of its line, and the
        // blocks before it are parsed. The text is split after line ends only, so that the end of a chunk
        // does not cut a "}" from a word that goes on.
        const char *splitEnd =
            std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(blocks), '\n').base();
        std::vector<TextRange> complete = blockRanges(begin, blocks, splitEnd, line);
        const TextRange rest = complete.back();
        complete.pop_back();
        if (complete.empty())
        {
            // The whole buffer is one block that goes on: it grows, to the rest of a regular file, with
            // nothing to parse meanwhile.
            capacity = kept + bytes + (size ? *text.remaining() : capacity);
            buffers[current].grow(capacity);
            kept += bytes;
            bytes = text.read(buffers[current].data() + kept, capacity - kept);
            continue;
        }
        const size_t nextKept = size_t(end - rest.lineStart);
        // A block of more than half the buffer grows the next one by a chunk, so that no byte is moved more
        // than a few times.
        size_t nextCapacity = nextKept > capacity / 2 ? nextKept + capacity : capacity;
        if (size)
        {
            nextCapacity = std::min(nextCapacity, nextKept + *text.remaining());
        }
        // Several threads read into the other buffer while these blocks are parsed; one thread reads into the
        // same buffer, which stays in the cache, once they are parsed.
        const bool sameBuffer = threadCount() == 1;
        TextBuffer &next = buffers[sameBuffer ? current : current ^ 1];
        if (!sameBuffer && next.capacity() < nextCapacity)
        {
            next = TextBuffer();
            next = TextBuffer(nextCapacity, source);
        }
        const size_t keptStart = size_t(rest.lineStart - begin);
        size_t nextBytes = 0;
        parseChunk(complete,
                   [&]
                   {
                       if (sameBuffer)
                       {
                           next.grow(nextCapacity);
                       }
                       std::memmove(next.data(), buffers[current].data() + keptStart, nextKept);
                       nextBytes = text.read(next.data() + nextKept, nextCapacity - nextKept);
                   });
        capacity = nextCapacity;
        kept = nextKept;
        keptBlock = size_t(rest.begin - rest.lineStart);
        line = rest.line;
        bytes = nextBytes;
        current ^= sameBuffer ? 0 : 1;
    }
}

} // namespace SceneText
} // namespace AiInternal
