// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// The renderer API: an in-memory renderer core with one default universe, node types with typed
// parameter tables, nodes, user parameters, arrays with motion keys, plug-ins, metadata, messages and a
// scene writer and loader, and a preview render core (ai_render.h).
//
// Conventions for every function:
// - Errors are reported through the renderer's log (ai_msg.h), never by crashing or throwing: a null
//   handle, an unknown name, a value of the wrong type, an index out of range or a call outside an
//   active universe is an error message, and the call then does nothing and gives a null, zero or
//   false result.
// - Ownership: nodes belong to the universe and die at AiEnd; arrays belong to their maker until
//   AiNodeSetArray hands them to a node; entries, names and texts given out belong to the renderer.
// - Threads: AtString interning, messages, node creation and lookup, and the parameters of different
//   nodes may be used on several threads at once; AiBegin and AiEnd must not overlap other calls.
//
// ai_stats.h (not included here) holds counters that only this implementation has.

#include "ai_api.h"
#include "ai_arrays.h"
#include "ai_metadata.h"
#include "ai_msg.h"
#include "ai_node_entry.h"
#include "ai_nodes.h"
#include "ai_param_value_map.h"
#include "ai_plugins.h"
#include "ai_render.h"
#include "ai_scene.h"
#include "ai_types.h"
#include "ai_universe.h"
#include "ai_user_params.h"
