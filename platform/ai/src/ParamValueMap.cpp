// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "ai_param_value_map.h"

#include <unordered_map>
#include <variant>

// Keeps named values, each a bool, an int or a string, in a map the caller handles through plain
// functions. The typed setters and getters all go through setValue and getValue, and the variant
// remembers which type a name was last given. The caller owns the map from AiParamValueMap until
// it passes it to AiParamValueMapDestroy.
struct AtParamValueMap
{
    std::unordered_map<AtString, std::variant<bool, int, AtString>> values;
};

namespace
{

template<typename T>
void setValue(AtParamValueMap *map, AtString name, T value)
{
    if (map)
    {
        // Setting a name again replaces the type along with the value: after int 1 over a bool,
        // AiParamValueMapGetBool fails for that name.
        map->values[name] = value;
    }
}

template<typename T>
bool getValue(const AtParamValueMap *map, AtString name, T *value)
{
    if (!map || !value)
    {
        return false;
    }
    auto it = map->values.find(name);
    // Nothing is converted: another type counts as missing, and *value is left untouched.
    if (it == map->values.end() || !std::holds_alternative<T>(it->second))
    {
        return false;
    }
    *value = std::get<T>(it->second);
    return true;
}

} // namespace

AtParamValueMap *AiParamValueMap()
{
    return new AtParamValueMap;
}

void AiParamValueMapDestroy(AtParamValueMap *map)
{
    delete map;
}

void AiParamValueMapSetBool(AtParamValueMap *map, const AtString name, bool value)
{
    setValue(map, name, value);
}

void AiParamValueMapSetInt(AtParamValueMap *map, const AtString name, int value)
{
    setValue(map, name, value);
}

void AiParamValueMapSetStr(AtParamValueMap *map, const AtString name, const AtString value)
{
    setValue(map, name, value);
}

bool AiParamValueMapGetBool(const AtParamValueMap *map, const AtString name, bool *value)
{
    return getValue(map, name, value);
}

bool AiParamValueMapGetInt(const AtParamValueMap *map, const AtString name, int *value)
{
    return getValue(map, name, value);
}

bool AiParamValueMapGetStr(const AtParamValueMap *map, const AtString name, AtString *value)
{
    return getValue(map, name, value);
}
