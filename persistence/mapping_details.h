// What the mapping list holds beyond what "savedata" carries, kept beside it in the registry value
// "mapping_details": each mapping's name and switch, and the mappings that have no record there.
#pragma once

#include "persistence/settings_store.h"
#include "persistence/settings_value.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DetailedMapping {
    MappingValue value;
    // Whether "savedata" has a record of it: the records are, in order, the entries that say so.
    bool recorded = false;
};

// The value's text: UTF-8 JSON of every mapping in list order, with whether it has a record.
std::string mappingDetailsText(const std::vector<MappingValue>& mappings, const std::vector<bool>& recorded);
// The entries of such a text; none for a text that is not one, or that holds a value no save
// writes.
std::optional<std::vector<DetailedMapping>> parseMappingDetails(std::string_view text);

// The list to run, from the records of "savedata" and the details found beside them.
// - Where the recorded entries are the records, one for one and in order, or where the records
//   could not be read at all, the details are the list.
// - Otherwise a program that knows no details (an earlier Quillor) has rewritten the records
//   since, and the records are the list. A record takes the name, switch and everything else the
//   details keep of the recorded entry with the same rule only where no other record or entry
//   has that rule, so that no name is ever given to a mapping that was not the one named; every
//   other record forwards, unnamed.
//   The entries that no record could carry follow, in their order: that program never saw them.
// - Without details every record forwards, unnamed.
std::vector<MappingValue> mergeSavedList(const std::vector<MappingValue>& records, bool recordsUnreadable,
                                         const std::optional<std::vector<DetailedMapping>>& details);

struct MappingDetailsRead {
    std::optional<std::vector<DetailedMapping>> details;
    // The value is there but is not what a save writes: it stays as it is until the list changes.
    bool unreadable = false;
};

// Reads the value under HKCU\Software\Quillor, without creating the key.
MappingDetailsRead loadMappingDetails();
// Writes the value into the key, which must be open for setting values.
void saveMappingDetails(HKEY key, const std::string& text, SaveReport& report);
