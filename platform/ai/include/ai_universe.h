// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The universe: the one default set of nodes, node types and metadata.
//
// AiBegin makes the universe active with the built-in node types and one node of type "options" named
// "options"; AiEnd destroys every node (and the arrays they own), the node types added by plug-ins and
// all metadata, and makes it inactive. Every universe argument of this API must be null, which names
// the default universe; anything else is an error. Creating nodes, looking them up and iterating over
// them may run on several threads at once. Begin and end may run while other threads call the renderer:
// they wait until the calls under way on other threads are over, and hold off new ones until done, so
// that every call sees the universe either active or inactive (an error then), never half ended or
// freed. Begin and end are refused with an error when called from within another renderer call on the
// same thread (a plug-in's entry point, a message callback, a shared array's release callback).
// Element calls on arrays (ai_arrays.h) are not held off: an array that a node holds is freed with the
// node when the universe ends.

#include "ai_types.h"

enum AtSessionMode
{
    AI_SESSION_BATCH = 0,
    AI_SESSION_INTERACTIVE
};

/// \name Node type kinds, for AiNodeEntryGetType and the node iterator's mask
/// @{
#define AI_NODE_UNDEFINED 0x0000
#define AI_NODE_OPTIONS 0x0001
#define AI_NODE_CAMERA 0x0002
#define AI_NODE_LIGHT 0x0004
#define AI_NODE_SHAPE 0x0008
#define AI_NODE_SHADER 0x0010
#define AI_NODE_OVERRIDE 0x0020
#define AI_NODE_DRIVER 0x0040
#define AI_NODE_FILTER 0x0080
#define AI_NODE_COLOR_MANAGER 0x0800
#define AI_NODE_OPERATOR 0x1000
#define AI_NODE_ALL 0xFFFF
/// @}

/// Begins the universe; an error when it is already active.
AI_API void AiBegin(AtSessionMode mode = AI_SESSION_BATCH);
/// Ends the universe, freeing everything in it; an error when it is not active.
AI_API void AiEnd();
AI_API bool AiUniverseIsActive();

/// Iterates over the nodes whose type kind is in `node_mask` (every node for AI_NODE_ALL, those of no kind
/// such as "render_output" included), in creation order, as they were when the iterator was made. Null and
/// an error outside an active universe.
AI_API AtNodeIterator *AiUniverseGetNodeIterator(const AtUniverse *universe, unsigned node_mask);
/// The next node, or null at the end.
AI_API AtNode *AiNodeIteratorGetNext(AtNodeIterator *iter);
AI_API bool AiNodeIteratorFinished(const AtNodeIterator *iter);
AI_API void AiNodeIteratorDestroy(AtNodeIterator *iter);
