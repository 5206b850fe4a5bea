// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Nodes and their parameters.
//
// A node is an instance of a node type in the universe, which owns it; it holds a value for each
// built-in parameter of its type (starting at the defaults) and any user parameters declared on it
// (ai_user_params.h). Node handles are valid until AiEnd. Every call checks its node handle against
// the nodes of the active universe: a pointer that is not one of them (a node of an ended universe,
// anything else) is an error "FUNCTION: ADDRESS is not a node of the universe", and nothing is read
// from it.
//
// Setting: each setter writes a parameter, built-in or user, whose type is the setter's type; one of
// another type, a missing parameter, a null node or a call outside an active universe is an error and
// nothing is written. Besides:
// - Enum parameters take AiNodeSetInt (the index, range checked) and AiNodeSetStr (one of their names).
// - AiNodeSetPtr writes POINTER and NODE parameters; a NODE parameter takes only null or a node of the
//   universe.
// - AiNodeSetArray takes ownership of the array in every case: when it cannot be stored the array is
//   destroyed. An array parameter takes an array of its element type, with any number of elements and
//   keys; INT arrays are accepted where UINT elements are declared and the other way round (the array
//   is kept as it is), but an INT array holding a negative value is refused where UINT is declared,
//   and a NODE array holding anything but nodes of the universe and null is refused. While a UINT
//   parameter holds an INT array, the array's element setters refuse negative values. Shared arrays
//   (ai_arrays.h) are stored without a copy. A parameter that is not an array takes an array of its own type
//   with one element per key: its motion keys. Setting a plain value later replaces the keys.
// - Setting "name" renames the node.
//
// Getting: each getter reads a parameter whose type is the getter's type and gives zero (an empty
// string, a null pointer, the zero matrix) with an error otherwise. Enum parameters give their index to
// AiNodeGetInt and their name to AiNodeGetStr. A parameter holding motion keys gives key 0 to the plain
// getter and the key array to AiNodeGetArray; AiNodeGetArray on a single-value parameter without keys
// gives null without a message. Arrays given by AiNodeGetArray belong to the node.
//
// Threads: nodes may be created, and parameters of different nodes set and read, on several threads at
// once. One node must not be written while it is used on another thread. A call that runs while another
// thread ends or begins the universe sees it as it was before or after, never in between.

#include "ai_node_entry.h"

/// Creates a node of type `nentry_name` named `name` under `parent` in the default universe (`universe`
/// null). Null and an error for an unknown type or outside an active universe. A name already used by
/// a node of the same parent is a warning; the node is still created.
AI_API AtNode *AiNode(AtUniverse *universe, const AtString nentry_name, const AtString name = AtString(),
                      const AtNode *parent = nullptr);
/// The node named `name`: among the children of `parent` first, then among nodes without parent; the
/// first created of several. Null when there is none.
AI_API AtNode *AiNodeLookUpByName(const AtUniverse *universe, const AtString name,
                                  const AtNode *parent = nullptr);
/// The node's name; "" when unnamed.
AI_API const char *AiNodeGetName(const AtNode *node);
AI_API const AtNodeEntry *AiNodeGetNodeEntry(const AtNode *node);
AI_API AtNode *AiNodeGetParent(const AtNode *node);

AI_API void AiNodeSetByte(AtNode *node, const AtString param, uint8_t value);
AI_API void AiNodeSetInt(AtNode *node, const AtString param, int value);
AI_API void AiNodeSetUInt(AtNode *node, const AtString param, unsigned value);
AI_API void AiNodeSetBool(AtNode *node, const AtString param, bool value);
AI_API void AiNodeSetFlt(AtNode *node, const AtString param, float value);
AI_API void AiNodeSetRGB(AtNode *node, const AtString param, float r, float g, float b);
AI_API void AiNodeSetRGBA(AtNode *node, const AtString param, float r, float g, float b, float a);
AI_API void AiNodeSetVec(AtNode *node, const AtString param, float x, float y, float z);
AI_API void AiNodeSetVec2(AtNode *node, const AtString param, float x, float y);
AI_API void AiNodeSetStr(AtNode *node, const AtString param, const AtString value);
AI_API void AiNodeSetMatrix(AtNode *node, const AtString param, AtMatrix value);
AI_API void AiNodeSetPtr(AtNode *node, const AtString param, void *value);
AI_API void AiNodeSetArray(AtNode *node, const AtString param, AtArray *array);

AI_API uint8_t AiNodeGetByte(const AtNode *node, const AtString param);
AI_API int AiNodeGetInt(const AtNode *node, const AtString param);
AI_API unsigned AiNodeGetUInt(const AtNode *node, const AtString param);
AI_API bool AiNodeGetBool(const AtNode *node, const AtString param);
AI_API float AiNodeGetFlt(const AtNode *node, const AtString param);
AI_API AtRGB AiNodeGetRGB(const AtNode *node, const AtString param);
AI_API AtRGBA AiNodeGetRGBA(const AtNode *node, const AtString param);
AI_API AtVector AiNodeGetVec(const AtNode *node, const AtString param);
AI_API AtVector2 AiNodeGetVec2(const AtNode *node, const AtString param);
AI_API AtString AiNodeGetStr(const AtNode *node, const AtString param);
AI_API AtMatrix AiNodeGetMatrix(const AtNode *node, const AtString param);
AI_API void *AiNodeGetPtr(const AtNode *node, const AtString param);
AI_API AtArray *AiNodeGetArray(const AtNode *node, const AtString param);
