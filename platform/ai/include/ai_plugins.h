// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Plug-ins: shared objects that add node types.
//
// A plug-in exports the entry point
//
//     extern "C" AI_PLUGIN_EXPORT void AiPluginDefineNodes(AtNodeRegistrar *registrar);
//
// which defines its node types with AiNodeEntryDefine and their parameters with AiNodeEntryAddParam
// and AiNodeEntryAddEnumParam, during that call only. When the entry point returns, its node types are
// added to the universe; they stay until AiEnd, when the plug-in is unloaded.

#include "ai_node_entry.h"

/// Collects the node types that one plug-in defines; handed to its entry point.
struct AtNodeRegistrar;

/// The name of the entry point looked up in each plug-in.
#define AI_PLUGIN_ENTRY_POINT "AiPluginDefineNodes"
typedef void (*AtPluginDefineNodesFunc)(AtNodeRegistrar *registrar);

/// Loads the plug-ins found in the ':'-separated list of directories `path` (empty pieces skipped):
/// every regular file whose name ends in ".so" and that exports the entry point, in each directory
/// (not its subdirectories) in name order. Other files and directories, and plug-ins already loaded in
/// this universe, are skipped with an info message; a missing directory is a warning; a shared object
/// that cannot be loaded, or a node type that exists already, is an error. Only in an active universe.
AI_API void AiLoadPlugins(const char *path);

/// Begins a node type of kind `type` (one AI_NODE_* value other than AI_NODE_ALL), whose parameter
/// "name" is added at once. Null and an error for a name already defined, a null name or registrar,
/// or an unknown kind.
AI_API AtNodeEntry *AiNodeEntryDefine(AtNodeRegistrar *registrar, const char *name, int type);
/// Adds a parameter of `type` with default `default_value` (all zeros when null; the identity for
/// AI_TYPE_MATRIX; an empty array of type AI_TYPE_NONE for AI_TYPE_ARRAY). For AI_TYPE_ARRAY the
/// default array is taken over (destroyed on failure); for AI_TYPE_MATRIX the matrix is copied. False
/// and an error for a null entry or name, a name already in the table, AI_TYPE_ENUM (see below), a
/// type without a name, or an entry whose plug-in call has returned.
AI_API bool AiNodeEntryAddParam(AtNodeEntry *entry, const char *name, uint8_t type,
                                const AtParamValue *default_value);
/// Adds an enum parameter with the null-terminated list `values` (copied) and the default index
/// `default_index`. False and an error as above, for an empty list, or an index out of its range.
AI_API bool AiNodeEntryAddEnumParam(AtNodeEntry *entry, const char *name, int default_index,
                                    const char *const *values);
