// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// User parameters: parameters declared on one node, beside the built-in ones of its type.
//
// A declaration is "CATEGORY [ARRAY ]TYPE", words separated by blanks, case-insensitive: CATEGORY is
// constant, uniform, varying or indexed; TYPE is BYTE, INT, UINT, BOOL, FLOAT, RGB, RGBA, VECTOR (or
// POINT), VECTOR2 (or POINT2), STRING, POINTER, NODE or MATRIX; ARRAY is allowed with constant only.
// A constant parameter holds one value of TYPE ("constant ARRAY TYPE": an array of TYPE). Uniform,
// varying and indexed parameters hold arrays of TYPE (one value per face, per vertex, per index), so
// their type is AI_TYPE_ARRAY. Declaring "NAME" indexed also declares "NAMEidxs", "constant ARRAY UINT",
// which receives the index array (INT or UINT) and follows it in the declaration order.
//
// User parameters are written and read with the node setters and getters (ai_nodes.h); they keep their
// declaration order. User parameter entries stay valid as long as their node.

#include "ai_nodes.h"

/// \name Categories of user parameters
/// @{
#define AI_USERDEF_UNDEFINED 0
#define AI_USERDEF_CONSTANT 1
#define AI_USERDEF_UNIFORM 2
#define AI_USERDEF_VARYING 3
#define AI_USERDEF_INDEXED 4
/// @}

/// Declares the user parameter `param` on `node`. False and an error for a null node, a name that is a
/// built-in parameter of the node's type or already declared on the node (for indexed parameters, the
/// same for "NAMEidxs"), or a malformed declaration.
AI_API bool AiNodeDeclare(AtNode *node, const AtString param, const char *declaration);
/// The user parameter of that name, or null (no message) when the node has none.
AI_API const AtUserParamEntry *AiNodeLookUpUserParameter(const AtNode *node, const AtString param);

AI_API const char *AiUserParamGetName(const AtUserParamEntry *entry);
/// The value type: TYPE for "constant TYPE", AI_TYPE_ARRAY for all others.
AI_API uint8_t AiUserParamGetType(const AtUserParamEntry *entry);
/// The element type of an array user parameter; AI_TYPE_NONE for the others.
AI_API uint8_t AiUserParamGetArrayType(const AtUserParamEntry *entry);
/// One of the AI_USERDEF_* categories.
AI_API uint8_t AiUserParamGetCategory(const AtUserParamEntry *entry);

/// Iterates over the node's user parameters in declaration order, as they were when it was made.
AI_API AtUserParamIterator *AiNodeGetUserParamIterator(const AtNode *node);
/// The next user parameter, or null at the end.
AI_API const AtUserParamEntry *AiUserParamIteratorGetNext(AtUserParamIterator *iter);
AI_API bool AiUserParamIteratorFinished(const AtUserParamIterator *iter);
AI_API void AiUserParamIteratorDestroy(AtUserParamIterator *iter);
