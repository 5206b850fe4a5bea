// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

/// Symbols of the renderer library, visible to hosts and plug-ins.
#define AI_API __attribute__((visibility("default")))

/// Marks a plug-in's entry point (see ai_plugins.h) as exported from its shared object.
#define AI_PLUGIN_EXPORT __attribute__((visibility("default")))
