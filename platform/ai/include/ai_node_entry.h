// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Node types ("node entries") and their parameter tables.
//
// A node type has a name, a kind (AI_NODE_SHAPE, AI_NODE_CAMERA, ...) and an ordered table of built-in
// parameters, each with a name, a type code and a default value; the first parameter of every type is
// "name" (STRING). Array parameters have type AI_TYPE_ARRAY and a default array whose type is the
// element type (AI_TYPE_NONE for an array parameter that takes no elements). Enum parameters have
// type AI_TYPE_ENUM, a list of names and a default index.
//
// Built-in types exist while the universe is active, plug-in types from their loading until AiEnd.
// Entries and parameter entries are read-only and may be read from any thread; a null entry is an error.

#include "ai_universe.h"

/// The node type of that name; null outside an active universe (an error) or for an unknown name.
AI_API const AtNodeEntry *AiNodeEntryLookUp(const AtString name);
AI_API const char *AiNodeEntryGetName(const AtNodeEntry *entry);
/// The kind, one AI_NODE_* value.
AI_API int AiNodeEntryGetType(const AtNodeEntry *entry);
AI_API int AiNodeEntryGetNumParams(const AtNodeEntry *entry);
/// The i-th built-in parameter; null and an error when out of range.
AI_API const AtParamEntry *AiNodeEntryGetParameter(const AtNodeEntry *entry, int i);
/// The built-in parameter of that name, or null (no message) when the type has none.
AI_API const AtParamEntry *AiNodeEntryLookUpParameter(const AtNodeEntry *entry, const AtString param);

AI_API AtString AiParamGetName(const AtParamEntry *param);
AI_API uint8_t AiParamGetType(const AtParamEntry *param);
/// The default value, read with the accessor of the parameter's type (see AtParamValue).
AI_API const AtParamValue *AiParamGetDefault(const AtParamEntry *param);
/// The names of an enum parameter; null for other types.
AI_API AtEnum AiParamGetEnum(const AtParamEntry *param);
