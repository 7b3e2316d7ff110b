// A mapping as JSON, one codec for every place Quillor keeps one: the list beside "savedata" and
// the settings file. Its fields are described once, in a table (mapping_json.cpp): each one's key,
// the member that holds it, its rule and its limit, and whether a save always writes it. The
// writer, both readers' checks and the order of the keys all come from that table.
#pragma once

#include "persistence/mapping_rules.h"
#include "persistence/settings_value.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a value of a JSON text should have been.
enum class JsonKind { number, boolean, text, list, object };

// The mapping's keys and values in the table's order, which is the order a settings file writes
// them in: every key a save always writes, and each of the others only while it is set (the
// server where it names one, a limit while there is one), so that a list or a file without them
// stays as earlier builds read it.
std::vector<std::pair<const char*, nlohmann::json>> mappingMembers(const MappingValue& mapping);

// The same members as one object. The library finds it by the type, so `Json json = mapping;`
// goes through it.
void to_json(nlohmann::json& json, const MappingValue& mapping);

// Where a mapping's JSON comes from, which says how much of what a save writes it may leave out.
enum class MappingSource {
    // A file that a person may have written: a key that a save always writes may be missing, and
    // then its field is as a new mapping has it; every value there must keep its rule.
    settingsFile,
    // The list beside "savedata", which only saves write: every key a save always writes is
    // there. A limit that does not read (a later build's, say) is left unset rather than costing
    // the whole list.
    savedList,
};

// Why an entry was not taken, at the first key in the table's order that failed.
struct MappingFault {
    enum class Why {
        // The key is missing.
        missing,
        // The value is not of the JSON type `expected`; for an entry that is no object, the key
        // is empty.
        wrongType,
        // The value breaks the field's rule: `check` says how, and `value` is a number as the
        // entry has it.
        brokenRule,
    };
    Why why = Why::missing;
    std::string key;
    JsonKind expected = JsonKind::object;
    FieldCheck check;
    std::string value;
};

struct CheckedMapping {
    // Set when every field of the table reads and keeps its rule.
    std::optional<MappingValue> value;
    // Otherwise the first that did not.
    MappingFault fault;
};

// The mapping an entry holds, each field checked by its rule. A key that no field has is passed
// over: whether it is refused is the reader's to say (isMappingKey).
CheckedMapping checkedMapping(const nlohmann::json& json, MappingSource source = MappingSource::settingsFile);

// Whether the key is one of a mapping's fields.
bool isMappingKey(const std::string& key);

// The rule of the mapping's text field held in `member`, for a dialog that takes it.
TextRule mappingTextRule(std::string MappingValue::*member);

// The key of the field held in `member`, for a reader that names one.
const char* mappingKeyOf(std::uint16_t MappingValue::*member);
const char* mappingKeyOf(std::string MappingValue::*member);
