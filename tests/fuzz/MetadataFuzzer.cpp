// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the renderer layer's metadata parser: the input is written to a ".mtd" file in a directory of its
// own on ARNOLD_PLUGIN_PATH, so that the UniverseBlock that begins a fresh universe loads it, and is loaded
// once more with AiMetaDataLoadFile; then it is read back with AiMetaDataGet* for the built-in node types and
// for names taken from the input. A file that fails to load must leave no metadata behind.

#include "FuzzSupport.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace TovlinArnoldFuzz;

namespace
{

const char *const g_nodeTypes[] = {"options", "polymesh", "curves", "points", "sphere", "persp_camera"};

std::string g_path;

// Up to 8 words of the input, split at blanks, brackets and quotes, and the empty name.
std::vector<AtString> wordsOf(const std::string &text)
{
    std::vector<AtString> words = {AtString()};
    std::string word;
    for (const char c : text + ' ')
    {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == '"' || c == '\0')
        {
            if (!word.empty() && words.size() < 9)
            {
                words.emplace_back(word.c_str());
            }
            word.clear();
        }
        else
        {
            word += c;
        }
    }
    return words;
}

// Whether any item is found for the node types, parameters and names drawn from the words.
bool readBack(const std::vector<AtString> &words)
{
    bool found = false;
    for (const char *type : g_nodeTypes)
    {
        const AtNodeEntry *entry = AiNodeEntryLookUp(AtString(type));
        for (const AtString &param : words)
        {
            for (const AtString &name : words)
            {
                AtString s;
                int i = 0;
                float f = 0.0f;
                bool b = false;
                found |= AiMetaDataGetStr(entry, param, name, &s);
                found |= AiMetaDataGetInt(entry, param, name, &i);
                found |= AiMetaDataGetFlt(entry, param, name, &f);
                found |= AiMetaDataGetBool(entry, param, name, &b);
            }
        }
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    const std::filesystem::path directory = makeScratchDirectory("metadata");
    g_path = (directory / "input.mtd").string();
    setenv("ARNOLD_PLUGIN_PATH", directory.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::ofstream(g_path, std::ios::binary | std::ios::trunc) << text;

    FuzzUniverse universe;
    const bool found = readBack(wordsOf(text));
    const bool loaded = AiMetaDataLoadFile(g_path.c_str());
    if (found && !loaded)
    {
        std::abort();
    }
    readBack(wordsOf(text));
    return 0;
}
