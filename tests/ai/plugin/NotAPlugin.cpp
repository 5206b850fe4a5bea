// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

// A shared object that does not export the plug-in entry point.
extern "C" __attribute__((visibility("default"))) int aiTestNotAPluginAnswer()
{
    return 42;
}
