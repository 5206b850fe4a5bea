// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

/// Running the built tovlin-arnold and reading what it printed.
namespace TovlinArnoldToolTest
{

struct CommandRun
{
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::filesystem::path &path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::filesystem::path temporaryPath(const std::string &name)
{
    return std::filesystem::temp_directory_path() /
           ("tovlin-arnold-" + std::to_string(getpid()) + "-" + name);
}

/// A path as one shell word.
inline std::string quoted(const std::filesystem::path &path)
{
    return "'" + path.string() + "'";
}

/// Runs the built tovlin-arnold with `arguments` (a shell word list), capturing its output. `prefix` goes
/// before the command in the shell's command line: a limit (`ulimit -f 1;`) or a variable (`X=1`).
inline CommandRun runCommand(const std::string &arguments, const std::string &prefix = "")
{
    const std::filesystem::path out = temporaryPath("stdout");
    const std::filesystem::path err = temporaryPath("stderr");
    const std::string command =
        prefix + " '" + TOVLIN_ARNOLD_COMMAND + "' " + arguments + " >" + quoted(out) + " 2>" + quoted(err);
    const int status = std::system(command.c_str());
    CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

inline bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/// The summary, the last line on stderr, up to its time.
inline std::string summary(const CommandRun &run)
{
    const std::regex line("tovlin-arnold: (.*), [0-9]+\\.[0-9]{2} seconds\n$");
    std::smatch match;
    return std::regex_search(run.err, match, line) ? match[1].str() : "(no summary in: " + run.err + ")";
}

/// The lines of stderr before the summary.
inline std::string messages(const CommandRun &run)
{
    const size_t end = run.err.rfind("tovlin-arnold: ");
    return run.err.substr(0, end == std::string::npos ? run.err.size() : end);
}

/// A directory of its own for a test's files, removed with them at the end.
class ScratchDirectory
{
public:
    explicit ScratchDirectory(const std::string &name) : m_path(temporaryPath(name))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;
    ~ScratchDirectory() { std::filesystem::remove_all(m_path); }

    /// Writes a file of the directory and returns its path.
    std::filesystem::path write(const std::string &name, const std::string &text) const
    {
        writeFile(m_path / name, text);
        return m_path / name;
    }

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// A file that converts to one triangle mesh, named "/good.obj/defaultobject" (from good.obj).
inline const char *goodObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

} // namespace TovlinArnoldToolTest
