// Between the settings as values and the engine objects that run them, on the UI thread.
#pragma once

#include "persistence/settings_value.h"

#include <vector>

class PortMapping;

// The proxy server, its login, how names are resolved and where listeners listen; start at
// sign-in is Windows' business, not the engine's.
void applyToEngine(const SettingsValue& settings);

MappingValue valueOf(const PortMapping& mapping);
// As OK in "Connection settings" changes a mapping: the listener moves when the local port does.
void applyTo(PortMapping& mapping, const MappingValue& value);
// A new mapping, listening, at the end of the mapping list; false, with nothing made, when there
// was no memory for it.
bool appendMapping(const MappingValue& value);
// One mapping per value, in order, until memory runs out.
void appendMappings(const std::vector<MappingValue>& values);
// The mapping list, in row order.
std::vector<MappingValue> mappingValues();
