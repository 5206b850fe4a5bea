// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the render core with scene text: the input is loaded into a fresh universe and, when it loads,
// rendered at no more than 4 by 4 pixels with one sample and one thread, so that every value the loader
// accepts is one the renderer survives. Every driver of the scene writes to one file of the fuzzer's own
// instead of its "filename", and one output of the fuzzer's own is added so that something is rendered.
//
// Inputs holding a number of 5 digits or more are skipped, as for the loader's target: a header may declare
// an array of any size.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace TovlinArnoldFuzz;

namespace
{

constexpr int g_maxResolution = 4;

std::string g_input;
std::string g_image;

/// Points every driver of the universe at the fuzzer's picture.
void redirectDrivers()
{
    AtNodeIterator *iterator = AiUniverseGetNodeIterator(nullptr, AI_NODE_DRIVER);
    while (!AiNodeIteratorFinished(iterator))
    {
        if (AtNode *driver = AiNodeIteratorGetNext(iterator))
        {
            AiNodeSetStr(driver, AtString("filename"), AtString(g_image.c_str()));
        }
    }
    AiNodeIteratorDestroy(iterator);
}

/// The scene's outputs and one of the fuzzer's own, to a driver of its own.
void addOutput(AtNode *options)
{
    AiNode(nullptr, AtString("box_filter"), AtString("fuzz:filter"));
    AtNode *driver = AiNode(nullptr, AtString("driver_png"), AtString("fuzz:driver"));
    AiNodeSetStr(driver, AtString("filename"), AtString(g_image.c_str()));
    std::vector<AtString> outputs;
    if (const AtArray *scene = AiNodeGetArray(options, AtString("outputs"));
        scene && AiArrayGetType(scene) == AI_TYPE_STRING)
    {
        for (uint32_t i = 0; i < AiArrayGetNumElements(scene); ++i)
        {
            outputs.push_back(AiArrayGetStr(scene, i));
        }
    }
    outputs.emplace_back("RGBA RGBA fuzz:filter fuzz:driver");
    AiNodeSetArray(options, AtString("outputs"),
                   AiArrayConvert(uint32_t(outputs.size()), 1, AI_TYPE_STRING, outputs.data()));
}

/// A few pixels, one sample, one thread.
void makeSmall(AtNode *options)
{
    for (const char *axis : {"xres", "yres"})
    {
        const int resolution = AiNodeGetInt(options, AtString(axis));
        AiNodeSetInt(options, AtString(axis), std::clamp(resolution, 1, g_maxResolution));
    }
    AiNodeSetInt(options, AtString("AA_samples"), 1);
    AiNodeSetInt(options, AtString("threads"), 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    const std::filesystem::path directory = makeScratchDirectory("render");
    g_input = (directory / "input.ass").string();
    g_image = (directory / "picture.png").string();
    // The first render loads the render core's module: before fuzzing starts, so that its coverage counts.
    FuzzUniverse universe;
    AiRender();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeSceneInput(data, size, g_input))
    {
        return -1;
    }
    FuzzUniverse universe;
    if (!AiSceneLoad(nullptr, g_input.c_str()))
    {
        return 0;
    }
    AtNode *options = AiNodeLookUpByName(nullptr, AtString("options"));
    if (!options)
    {
        return 0;
    }
    redirectDrivers();
    addOutput(options);
    makeSmall(options);
    AiRender();
    std::remove(g_image.c_str());
    return 0;
}
