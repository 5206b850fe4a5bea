// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "TovlinArnold/UniverseBlock.h"

#include "Tovlin/Exception.h"
#include "Tovlin/MessageHandler.h"

#include <ai.h>

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/tokenizer.hpp>

#include <cstdlib>
#include <mutex>
#include <string>

using namespace TovlinArnold;

namespace
{

std::mutex g_mutex;
int g_count = 0;
bool g_haveWriter = false;

void loadMetadataUnder(const std::string &directory)
{
    namespace fs = boost::filesystem;
    // Links to directories are listed but not entered: the iterator does not follow them.
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it)
    {
        const fs::path &path = it->path();
        if (path.extension() != ".mtd")
        {
            continue;
        }
        if (!AiMetaDataLoadFile(path.string().c_str()))
        {
            throw Tovlin::Exception(boost::str(boost::format("Failed to load \"%s\"") % path.string()));
        }
    }
}

/// Loads the metadata files under each directory of a ':'-separated search path. A problem ends
/// the walk of its directory only, and is reported as a debug message.
void loadMetadata(const std::string &searchPath)
{
    using Tokenizer = boost::tokenizer<boost::char_separator<char>>;
    const boost::char_separator<char> separator(":");
    for (const std::string &directory : Tokenizer(searchPath, separator))
    {
        try
        {
            loadMetadataUnder(directory);
        }
        catch (const std::exception &e)
        {
            Tovlin::msg(Tovlin::Msg::Debug, "UniverseBlock", e.what());
        }
    }
}

/// Begins the universe with its plug-ins and metadata. Called with g_mutex held.
void beginUniverse()
{
    AiMsgSetConsoleFlags(AI_LOG_WARNINGS | AI_LOG_ERRORS);
    AiBegin(AI_SESSION_BATCH);

    const char *pluginPath = std::getenv("ARNOLD_PLUGIN_PATH");
    if (!pluginPath)
    {
        return;
    }
    AiLoadPlugins(pluginPath);
    loadMetadata(pluginPath);
}

} // namespace

UniverseBlock::UniverseBlock(bool writable) : writable(writable)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (writable && g_haveWriter)
    {
        throw Tovlin::Exception("Arnold is already in use");
    }
    if (!AiUniverseIsActive())
    {
        // The block is counted only once the universe is ready, so that a failure leaves
        // everything as it was.
        try
        {
            beginUniverse();
        }
        catch (...)
        {
            if (AiUniverseIsActive())
            {
                AiEnd();
            }
            throw;
        }
    }
    g_haveWriter = g_haveWriter || writable;
    ++g_count;
}

UniverseBlock::~UniverseBlock()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    --g_count;
    if (!writable)
    {
        return;
    }

    g_haveWriter = false;
    AiEnd();
    if (g_count)
    {
        // Read-only blocks remain: they keep an active, empty universe.
        beginUniverse();
    }
}
