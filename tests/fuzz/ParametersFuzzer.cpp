// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// Fuzzes the parameter bridge: random data of every type is set on the parameters of a node of any built-in
// or test plug-in node type (by entry, by name and as a map, built-in and user parameters alike), and
// everything is read back. The bridge never throws, so any exception is a finding too.

#include "FuzzSupport.h"

#include "TovlinArnold/ParameterAlgo.h"

#include "Tovlin/CompoundData.h"
#include "Tovlin/Exception.h"

#include <dlfcn.h>

#include <vector>

using namespace TovlinArnoldFuzz;
using namespace TovlinArnold;

namespace
{

const char *const g_nodeTypes[] = {
    "options",      "polymesh",         "curves", "points",  "sphere",         "persp_camera",
    "ortho_camera", "standard_surface", "image",  "utility", "test_all_types", "test_camera",
};

// Writes random data to a parameter of `node`: a built-in one (by entry, by its name as an AtString or as
// text) or a user parameter of a drawn name.
void setOneParameter(FuzzedDataProvider &provider, AtNode *node, const AtParamEntry *parameter)
{
    const Tovlin::DataPtr value = drawData(provider, provider.ConsumeIntegralInRange<size_t>(0, 4));
    switch (provider.ConsumeIntegralInRange(0, 3))
    {
    case 0:
        ParameterAlgo::setParameter(node, parameter, value.get());
        break;
    case 1:
        ParameterAlgo::setParameter(node, AiParamGetName(parameter), value.get());
        break;
    case 2:
        ParameterAlgo::setParameter(node, AiParamGetName(parameter).c_str(), value.get());
        break;
    default:
        ParameterAlgo::setParameter(node, drawName(provider).c_str(), value.get());
        break;
    }
}

void setParameterMap(FuzzedDataProvider &provider, AtNode *node)
{
    Tovlin::CompoundDataMap values;
    const int n = provider.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < n; ++i)
    {
        const std::string name = drawName(provider);
        values[Tovlin::InternedString(name.c_str())] =
            drawData(provider, provider.ConsumeIntegralInRange<size_t>(0, 4));
    }
    ParameterAlgo::setParameters(node, values);
}

// Any type code: the table's types, the others the renderer knows, and any byte.
int drawTypeCode(FuzzedDataProvider &provider)
{
    return provider.ConsumeBool() ? provider.ConsumeIntegralInRange(0, 18)
                                  : provider.ConsumeIntegral<uint8_t>();
}

// Builds arrays from one value and from a few motion samples of random data, and frees them.
void buildArrays(FuzzedDataProvider &provider)
{
    const Tovlin::DataPtr value = drawData(provider, provider.ConsumeIntegralInRange<size_t>(0, 4));
    if (value)
    {
        AiArrayDestroy(ParameterAlgo::dataToArray(value.get(), drawTypeCode(provider)));
    }

    std::vector<Tovlin::DataPtr> samples;
    std::vector<const Tovlin::Data *> sampleData;
    const size_t count = provider.ConsumeIntegralInRange<size_t>(0, 4);
    for (int i = provider.ConsumeIntegralInRange(0, 3); i >= 0; --i)
    {
        Tovlin::DataPtr sample = drawData(provider, count);
        if (sample)
        {
            samples.push_back(sample);
            sampleData.push_back(sample.get());
        }
    }
    try
    {
        AiArrayDestroy(ParameterAlgo::dataToArray(sampleData, drawTypeCode(provider)));
    }
    catch (const Tovlin::Exception &)
    {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceMessages();
    // Held open for the whole run, so that loading the plug-in into each universe does not map it anew.
    dlopen(AI_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    FuzzUniverse universe;
    AiLoadPlugins(AI_TEST_PLUGIN_DIR);

    const AtString type(provider.PickValueInArray(g_nodeTypes));
    AtNode *node = AiNode(nullptr, type, AtString(drawName(provider).c_str()), nullptr);
    const AtNodeEntry *entry = AiNodeGetNodeEntry(node);
    // Each parameter of the type in turn, skipped or written once or twice.
    for (int i = 0; i < AiNodeEntryGetNumParams(entry); ++i)
    {
        const int writes = provider.ConsumeIntegralInRange(0, 2);
        for (int write = 0; write < writes; ++write)
        {
            setOneParameter(provider, node, AiNodeEntryGetParameter(entry, i));
        }
    }
    setParameterMap(provider, node);
    readBackAllNodes();
    buildArrays(provider);
    return 0;
}
