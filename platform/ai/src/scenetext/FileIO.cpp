// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "FileIO.h"

#include <unistd.h>

#include <cerrno>

namespace AiInternal
{
namespace SceneText
{
namespace
{

// Calls `transfer(done)`, which moves bytes from `done` on and gives how many it moved (0 at the end of the
// file, -1 on an error), until `size` bytes are moved, calling it again where a signal interrupted it. The
// bytes moved, or nothing on an error.
template<typename Transfer>
std::optional<size_t> transferAll(size_t size, Transfer transfer)
{
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return std::nullopt;
        }
        if (n == 0)
        {
            break;
        }
        done += size_t(n);
    }
    return done;
}

} // namespace

std::optional<size_t> readFully(int fd, char *out, size_t size, std::optional<size_t> offset)
{
    return transferAll(size,
                       [&](size_t done)
                       {
                           return offset ? ::pread(fd, out + done, size - done, off_t(*offset + done))
                                         : ::read(fd, out + done, size - done);
                       });
}

bool writeFully(int fd, const char *data, size_t size)
{
    const std::optional<size_t> written =
        transferAll(size, [&](size_t done) { return ::write(fd, data + done, size - done); });
    return written == size;
}

} // namespace SceneText
} // namespace AiInternal
