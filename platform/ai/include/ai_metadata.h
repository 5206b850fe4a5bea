// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Metadata: named values attached to node types and their parameters, loaded from text files.
//
// A metadata file holds sections and items, one per line:
//
//     # comment
//     [node polymesh]
//     desc STRING "Polygon mesh"
//     [attr subdiv_iterations]
//     min INT 0
//     softmax FLOAT 4.5
//     linkable BOOL false
//
// "[node NAME]" starts the items of a node type, "[attr NAME]" those of one of its parameters, until
// the next section. An item is "NAME TYPE VALUE": TYPE is STRING (a value in double quotes, where \"
// and \\ stand for a quote and a backslash), INT, FLOAT or BOOL (true, false, 1 or 0), in any case.
// Blank lines and lines starting with '#' (after blanks) are ignored; a '#' after an item starts a
// comment. Node types need not exist when their metadata is loaded. A later item of the same name
// replaces an earlier one. Metadata lives until AiEnd. Loading and reading may run on several threads.

#include "ai_node_entry.h"

/// Loads a metadata file. False and an error when it cannot be opened or read (a directory, say) or
/// has any syntax error, in which case nothing of it is kept; also outside an active universe.
AI_API bool AiMetaDataLoadFile(const char *filename);

/// \name Reading metadata
/// The item `name` of the node type `entry` (with `param` empty) or of its parameter `param`. False, and
/// `value` untouched, when there is no such item or it has another type.
/// @{
AI_API bool AiMetaDataGetStr(const AtNodeEntry *entry, const AtString param, const AtString name,
                             AtString *value);
AI_API bool AiMetaDataGetInt(const AtNodeEntry *entry, const AtString param, const AtString name, int *value);
AI_API bool AiMetaDataGetFlt(const AtNodeEntry *entry, const AtString param, const AtString name,
                             float *value);
AI_API bool AiMetaDataGetBool(const AtNodeEntry *entry, const AtString param, const AtString name,
                              bool *value);
/// @}
