// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#pragma once

// Maps of named option values, which some calls take (AiSceneWrite's "binary", ...). A map belongs to its
// maker, who destroys it; setting a name again replaces its value, of any type. One map must not be used
// on several threads at once.

#include "ai_types.h"

/// A new empty map.
AI_API AtParamValueMap *AiParamValueMap();
/// Frees a map; null is ignored.
AI_API void AiParamValueMapDestroy(AtParamValueMap *map);

AI_API void AiParamValueMapSetBool(AtParamValueMap *map, const AtString name, bool value);
AI_API void AiParamValueMapSetInt(AtParamValueMap *map, const AtString name, int value);
AI_API void AiParamValueMapSetStr(AtParamValueMap *map, const AtString name, const AtString value);

/// \name Getters: true and the value in `value` when the map holds `name` with a value of that type;
/// false otherwise (a null map holds nothing), leaving `value` as it was.
/// @{
AI_API bool AiParamValueMapGetBool(const AtParamValueMap *map, const AtString name, bool *value);
AI_API bool AiParamValueMapGetInt(const AtParamValueMap *map, const AtString name, int *value);
AI_API bool AiParamValueMapGetStr(const AtParamValueMap *map, const AtString name, AtString *value);
/// @}
