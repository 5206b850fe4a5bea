// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// AiSceneLoad: the file read a chunk at a time, the complete blocks of each chunk parsed on all threads
// while the next is read, and, once the whole text is parsed and checked, the nodes committed.

#include "ai_msg.h"
#include "ai_scene.h"

#include "Commit.h"
#include "Cursor.h"
#include "Parallel.h"
#include "Parser.h"
#include "Procedurals.h"
#include "TextReader.h"

#include "../UniverseImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace AiInternal::SceneText;

// A stream (standard input, a pipe, a device) is read to this many bytes at most.
constexpr size_t g_streamBytes = size_t(4) << 30;

// The nodes of the text, parsed a chunk at a time; the first error of the text is thrown.
class ChunkParser
{
public:
    ChunkParser(std::vector<std::string> &warnings, const std::string &file)
        : m_warnings(warnings), m_file(file)
    {
    }

    /// Parses the parts of one chunk on all threads while `readAhead` reads the next one; on one thread, the
    /// next one is read after them.
    void parse(const std::vector<TextRange> &parts, const std::function<void()> &readAhead)
    {
        std::vector<std::vector<ParsedNode>> nodes(parts.size());
        std::vector<std::vector<std::string>> warnings(parts.size());
        std::vector<std::optional<SyntaxError>> errors(parts.size());
        const size_t readTask = AiInternal::threadCount() > 1 ? 0 : parts.size();
        AiInternal::parallelFor(parts.size() + 1,
                                [&](size_t task)
                                {
                                    if (task == readTask)
                                    {
                                        return readAhead();
                                    }
                                    const size_t i = task < readTask ? task : task - 1;
                                    try
                                    {
                                        nodes[i] = parseBlocks(parts[i], warnings[i], m_file);
                                    }
                                    catch (const SyntaxError &error)
                                    {
                                        errors[i] = error;
                                    }
                                });
        for (size_t i = 0; i < parts.size(); ++i)
        {
            if (errors[i])
            {
                throw *errors[i];
            }
            std::move(nodes[i].begin(), nodes[i].end(), std::back_inserter(m_nodes));
            std::move(warnings[i].begin(), warnings[i].end(), std::back_inserter(m_warnings));
        }
    }

    std::vector<ParsedNode> &nodes() { return m_nodes; }

private:
    std::vector<ParsedNode> m_nodes;
    std::vector<std::string> &m_warnings;
    const std::string &m_file;
};

struct FileCloser
{
    int fd;
    ~FileCloser()
    {
        if (fd != STDIN_FILENO)
        {
            ::close(fd);
        }
    }
};

// Reads and parses the file, or standard input for "-"; the first error of the text is thrown, and so is a
// failure to read it.
std::vector<ParsedNode> loadNodes(const char *filename, std::vector<std::string> &warnings,
                                  const std::string &file)
{
    const bool standardInput = std::strcmp(filename, "-") == 0;
    const int fd = standardInput ? STDIN_FILENO : ::open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        throw ReadFailure{"cannot read \"" + file + "\""};
    }
    const FileCloser closer{fd};
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
    {
        throw ReadFailure{"cannot read \"" + file + "\""};
    }
    // Files that are not regular, and those that give no size (as many of /proc), are read as streams.
    // Standard input is read from where it stands.
    const std::optional<size_t> size = !standardInput && S_ISREG(status.st_mode) && status.st_size > 0
                                           ? std::optional<size_t>(size_t(status.st_size))
                                           : std::nullopt;
    ChunkParser parser(warnings, file);
    readText(fd, size, g_streamBytes, file,
             [&](const std::vector<TextRange> &parts, const std::function<void()> &readAhead)
             { parser.parse(parts, readAhead); });
    return std::move(parser.nodes());
}

} // namespace

bool AiSceneLoad(AtUniverse *universeArg, const char *filename, const AtParamValueMap *)
{
    if (!AiInternal::universeFor("AiSceneLoad", universeArg))
    {
        return false;
    }
    if (!filename)
    {
        AiMsgError("AiSceneLoad: null file name");
        return false;
    }
    const std::string file = std::strcmp(filename, "-") == 0 ? "(standard input)" : filename;
    std::vector<std::string> warnings;
    try
    {
        std::vector<ParsedNode> nodes = loadNodes(filename, warnings, file);
        expandProcedurals(
            commitNodes(nodes, warnings, file), filename,
            [&](const std::string &path) { return loadNodes(path.c_str(), warnings, path); }, warnings);
    }
    catch (const SyntaxError &error)
    {
        AiMsgError("AiSceneLoad: %s:%zu:%zu: %s", file.c_str(), error.line, error.column,
                   error.message.c_str());
        return false;
    }
    catch (const ReadFailure &failure)
    {
        AiMsgError("AiSceneLoad: %s", failure.message.c_str());
        return false;
    }
    catch (const std::bad_alloc &)
    {
        AiMsgError("AiSceneLoad: cannot load \"%s\": not enough memory", file.c_str());
        return false;
    }
    catch (const std::exception &failure)
    {
        AiMsgError("AiSceneLoad: cannot load \"%s\": %s", file.c_str(), failure.what());
        return false;
    }
    for (const std::string &warning : warnings)
    {
        AiMsgWarning("%s", warning.c_str());
    }
    return true;
}
