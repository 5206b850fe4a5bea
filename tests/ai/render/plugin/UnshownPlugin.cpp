// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// A renderer plug-in for the render tests: node types that the preview cannot show. "test_light" is a
// light; "volume" and "test_procedural" are shapes (a volume, and a shape of a type the preview has no
// geometry for, as a compiled procedural's is). Each has "visibility" BYTE 255.

#include <ai.h>

extern "C" AI_PLUGIN_EXPORT void AiPluginDefineNodes(AtNodeRegistrar *registrar)
{
    const std::pair<const char *, int> types[] = {
        {"test_light", AI_NODE_LIGHT}, {"volume", AI_NODE_SHAPE}, {"test_procedural", AI_NODE_SHAPE}};
    for (const auto &[name, type] : types)
    {
        AtNodeEntry *entry = AiNodeEntryDefine(registrar, name, type);
        AtParamValue value;
        value.BYTE() = 255;
        AiNodeEntryAddParam(entry, "visibility", AI_TYPE_BYTE, &value);
    }
}
