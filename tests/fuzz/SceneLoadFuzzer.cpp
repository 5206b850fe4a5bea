// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the renderer layer's scene text loader: the input is written to a file and loaded into a fresh
// universe. A load that fails must leave the universe as it was; a load that succeeds must give text that
// loads again, into another fresh universe, to the same text.
//
// Inputs holding a number of 5 digits or more are skipped: a header may declare an array of any size, which
// a b85 run can fill from a few characters, so such inputs would only measure the machine's memory.

#include "FuzzSupport.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace TovlinArnoldFuzz;

namespace
{

std::string g_input;
std::string g_output;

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

bool hasLongNumber(const std::string &text)
{
    size_t digits = 0;
    for (const char c : text)
    {
        digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
        if (digits >= 5)
        {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    const char *temporary = std::getenv("TMPDIR");
    const std::string prefix = std::string(temporary ? temporary : "/tmp") + "/tovlinarnold-fuzz-scene-" +
                               std::to_string(getpid());
    g_input = prefix + "-input.ass";
    g_output = prefix + "-output.ass";
    std::atexit(
        []
        {
            std::remove(g_input.c_str());
            std::remove(g_output.c_str());
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (hasLongNumber(text))
    {
        return -1;
    }
    std::ofstream(g_input, std::ios::binary | std::ios::trunc) << text;

    std::string loaded;
    {
        FuzzUniverse universe;
        const std::string before = writtenText();
        if (!AiSceneLoad(nullptr, g_input.c_str()))
        {
            if (writtenText() != before)
            {
                std::abort();
            }
            return 0;
        }
        loaded = writtenText();
    }
    std::ofstream(g_input, std::ios::binary | std::ios::trunc) << loaded;
    FuzzUniverse universe;
    if (!AiSceneLoad(nullptr, g_input.c_str()) || writtenText() != loaded)
    {
        std::abort();
    }
    return 0;
}
