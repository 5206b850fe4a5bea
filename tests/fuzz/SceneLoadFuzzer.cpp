// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the renderer layer's scene text loader: the input is written to a file and loaded into a fresh
// universe, once on one thread (the text parsed in one piece) and once on several (split into blocks first):
// both must fail with the same errors, or both give the same text with the same warnings. A load that fails
// must leave the universe as it was; a load that succeeds must give text that loads again, into another
// fresh universe, to the same text.
//
// Inputs holding a number of 5 digits or more are skipped: a header may declare an array of any size, which
// a b85 run can fill from a few characters, so such inputs would only measure the machine's memory.

#include "FuzzSupport.h"

#include <tbb/global_control.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace TovlinArnoldFuzz;

namespace
{

std::string g_input;
std::string g_output;

// The renderer's errors and warnings, in order, of the load under way.
std::vector<std::string> g_messages;

void keepMessage(int kind, int, const char *text, AtParamValueMap *, void *)
{
    g_messages.push_back((kind == AI_LOG_ERRORS ? "error: " : "warning: ") + std::string(text));
}

std::string readFile(const std::string &path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

std::string writtenText()
{
    if (!AiSceneWrite(nullptr, g_output.c_str()))
    {
        std::abort();
    }
    return readFile(g_output);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    AiMsgRegisterCallback(keepMessage, AI_LOG_ERRORS | AI_LOG_WARNINGS, nullptr);
    const std::filesystem::path directory = makeScratchDirectory("scene_load");
    g_input = (directory / "input.ass").string();
    g_output = (directory / "output.ass").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeSceneInput(data, size, g_input))
    {
        return -1;
    }

    std::optional<std::string> loaded[2];
    std::vector<std::string> messages[2];
    for (const size_t threads : {1, 4})
    {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        FuzzUniverse universe;
        const std::string before = writtenText();
        g_messages.clear();
        const bool success = AiSceneLoad(nullptr, g_input.c_str());
        messages[threads > 1] = g_messages;
        const std::string after = writtenText();
        if (!success && after != before)
        {
            std::abort();
        }
        loaded[threads > 1] = success ? std::optional<std::string>(after) : std::nullopt;
    }
    if (loaded[0] != loaded[1] || messages[0] != messages[1])
    {
        std::abort();
    }
    if (!loaded[0])
    {
        return 0;
    }
    std::ofstream(g_input, std::ios::binary | std::ios::trunc) << *loaded[0];
    FuzzUniverse universe;
    if (!AiSceneLoad(nullptr, g_input.c_str()) || writtenText() != *loaded[0])
    {
        std::abort();
    }
    return 0;
}
