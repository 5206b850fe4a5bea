// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{

/// The mode a new output file gets: what the file it replaces had, else what the umask leaves.
mode_t outputMode(const std::filesystem::path &target)
{
    struct stat status;
    if (stat(target.c_str(), &status) == 0)
    {
        return status.st_mode & 07777;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary output file while it is written, for the handler of the signals that stop the command.
char g_temporaryOutput[4096];
volatile std::sig_atomic_t g_temporaryOutputMade = 0;
const int g_stoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeTemporaryOutputAndStop(int signal)
{
    if (g_temporaryOutputMade)
    {
        unlink(g_temporaryOutput);
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

/// Makes the temporary file for `target` in its folder, with the mode the output is to have; removed by a
/// signal that stops the command until the scope ends, and by the scope unless it was renamed.
class TemporaryOutput
{
public:
    explicit TemporaryOutput(const std::filesystem::path &target)
    {
        const std::string name =
            (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        if (name.size() >= sizeof(g_temporaryOutput))
        {
            m_error = ENAMETOOLONG;
            return;
        }
        for (size_t i = 0; i < std::size(g_stoppingSignals); ++i)
        {
            m_previous[i] = std::signal(g_stoppingSignals[i], removeTemporaryOutputAndStop);
        }
        std::strcpy(g_temporaryOutput, name.c_str());
        g_temporaryOutputMade = 1;
        const int fd = mkstemp(g_temporaryOutput);
        m_made = fd >= 0;
        m_ready = m_made && fchmod(fd, outputMode(target)) == 0;
        m_error = m_ready ? 0 : errno;
        if (fd >= 0)
        {
            close(fd);
        }
    }
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;
    ~TemporaryOutput()
    {
        if (m_made)
        {
            std::remove(g_temporaryOutput);
        }
        g_temporaryOutputMade = 0;
        for (size_t i = 0; i < std::size(g_stoppingSignals); ++i)
        {
            if (m_previous[i] != SIG_ERR)
            {
                std::signal(g_stoppingSignals[i], m_previous[i]);
            }
        }
    }

    /// The file's path; null when it could not be made.
    const char *path() const { return m_ready ? g_temporaryOutput : nullptr; }

    /// Why the file could not be made, as an errno value.
    int error() const { return m_error; }

    /// Renames the file to `target`; true when done.
    bool renameTo(const std::filesystem::path &target)
    {
        m_made = std::rename(g_temporaryOutput, target.c_str()) != 0;
        return !m_made;
    }

private:
    bool m_made = false;
    bool m_ready = false;
    int m_error = 0;
    void (*m_previous[std::size(g_stoppingSignals)])(int) = {SIG_ERR, SIG_ERR, SIG_ERR};
};

} // namespace

std::filesystem::path TovlinArnoldTool::wholeFileTarget(const std::string &output)
{
    std::error_code error;
    const std::filesystem::path target =
        output == "-" ? ""
                      : std::filesystem::weakly_canonical(std::filesystem::absolute(output, error), error);
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    const bool direct = output == "-" || target.empty() ||
                        (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status));
    return direct ? std::filesystem::path() : target;
}

std::string TovlinArnoldTool::writeWhole(const std::filesystem::path &target,
                                         const std::function<std::string(const char *)> &write)
{
    TemporaryOutput temporary(target);
    if (!temporary.path())
    {
        return std::strerror(temporary.error());
    }
    if (std::string reason = write(temporary.path()); !reason.empty())
    {
        return reason;
    }
    return temporary.renameTo(target) ? "" : std::strerror(errno);
}
