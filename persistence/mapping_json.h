// A mapping as JSON, one codec for every place Quillor keeps one: the list beside "savedata" and
// the settings file. The library finds both functions by the type, so `Json json = mapping;` and
// `json.get<MappingValue>()` go through them.
#pragma once

#include "persistence/settings_value.h"

#include <nlohmann/json.hpp>

// Every field of the mapping, under its key (mapping_keys.h); the server only where it names one,
// a limit only while it is set.
void to_json(nlohmann::json& json, const MappingValue& mapping);

// The fields whose keys the object has with a value of their JSON type; every other field keeps
// what it had. Whether a value is one the mapping may hold is the rule of whoever reads it, and
// is checked before: this takes what it is given.
void from_json(const nlohmann::json& json, MappingValue& mapping);
