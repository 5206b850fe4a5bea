// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// A renderer plug-in whose entry point defines the node type "test_thrown_type" and then throws.

#include <ai.h>

#include <stdexcept>

extern "C" AI_PLUGIN_EXPORT void AiPluginDefineNodes(AtNodeRegistrar *registrar)
{
    AiNodeEntryDefine(registrar, "test_thrown_type", AI_NODE_SHADER);
    throw std::runtime_error("the test plug-in refuses to load");
}
