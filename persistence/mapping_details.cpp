// What the mapping list holds beyond what "savedata" carries, kept beside it in "mapping_details".
#include "persistence/mapping_details.h"

#include "persistence/mapping_json.h"
#include "persistence/registry_key.h"

#include <nlohmann/json.hpp>

#include <map>
#include <tuple>

namespace {

using Json = nlohmann::json;

constexpr char valueName[] = "mapping_details";
constexpr int layoutVersion = 1;
// Far more than the most mappings with the longest addresses and names take.
constexpr DWORD mostValueBytes = 4 * 1024 * 1024;

// Addresses loaded from records of the first builds may hold any byte of the ANSI code page.
// Each byte goes into the text as the character of the same number, so that any address comes
// back byte for byte; plain ASCII stays as it is.
std::string bytesAsText(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | byte >> 6);
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// An address of such bytes reads back as characters outside plain ASCII, which checkAddress
// refuses in any address as it refuses the bytes: an entry that reads has its address as written.
std::optional<DetailedMapping> entryOf(const Json& entry)
{
    auto recorded = entry.is_object() ? entry.find("recorded") : entry.end();
    if (recorded == entry.end() || !recorded->is_boolean())
        return std::nullopt;
    CheckedMapping checked = checkedMapping(entry, MappingSource::savedList);
    if (!checked.value)
        return std::nullopt;
    return DetailedMapping{*checked.value, recorded->get<bool>()};
}

using Rule = std::tuple<std::uint16_t, std::string, std::uint16_t>;

Rule ruleOf(const MappingValue& mapping)
{
    return {mapping.localPort, mapping.address, mapping.remotePort};
}

}  // namespace

std::string mappingDetailsText(const std::vector<MappingValue>& mappings, const std::vector<bool>& recorded)
{
    Json list = Json::array();
    for (std::size_t index = 0; index < mappings.size(); ++index) {
        const MappingValue& mapping = mappings[index];
        Json entry = mapping;
        entry[mappingKeyOf(&MappingValue::address)] = bytesAsText(mapping.address);
        entry["recorded"] = index < recorded.size() && recorded[index];
        list.push_back(std::move(entry));
    }
    // Names are whole UTF-8 by the time they are values; should one not be, it must not end the save.
    return Json{{"version", layoutVersion}, {"mappings", list}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::vector<DetailedMapping>> parseMappingDetails(std::string_view text)
{
    Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    auto version = document.find("version"), list = document.find("mappings");
    if (version == document.end() || list == document.end() || !version->is_number_unsigned()
        || version->get<std::uint64_t>() != layoutVersion || !list->is_array()
        || list->size() > static_cast<std::size_t>(mostMappings))
        return std::nullopt;
    std::vector<DetailedMapping> entries;
    for (const Json& entry : *list) {
        std::optional<DetailedMapping> read = entryOf(entry);
        if (!read)
            return std::nullopt;
        entries.push_back(std::move(*read));
    }
    return entries;
}

std::vector<MappingValue> mergeSavedList(const std::vector<MappingValue>& records, bool recordsUnreadable,
                                         const std::optional<std::vector<DetailedMapping>>& details)
{
    if (!details)
        return records;
    std::vector<MappingValue> recordedEntries;
    for (const DetailedMapping& entry : *details)
        if (entry.recorded)
            recordedEntries.push_back(entry.value);
    bool same = recordedEntries.size() == records.size();
    for (std::size_t i = 0; same && i < records.size(); ++i)
        same = recordedEntries[i].sameRule(records[i]);
    if (same || recordsUnreadable) {
        std::vector<MappingValue> list;
        for (const DetailedMapping& entry : *details)
            list.push_back(entry.value);
        return list;
    }

    std::map<Rule, int> recordsWith, entriesWith;
    std::map<Rule, const MappingValue*> entryWith;
    for (const MappingValue& record : records)
        ++recordsWith[ruleOf(record)];
    for (const MappingValue& entry : recordedEntries) {
        ++entriesWith[ruleOf(entry)];
        entryWith[ruleOf(entry)] = &entry;
    }
    std::vector<MappingValue> list = records;
    for (MappingValue& mapping : list) {
        Rule rule = ruleOf(mapping);
        if (recordsWith[rule] != 1 || entriesWith[rule] != 1)
            continue;
        // Its rule is the record's, so the entry is the record with all that the details add.
        mapping = *entryWith[rule];
    }
    for (const DetailedMapping& entry : *details)
        if (!entry.recorded)
            list.push_back(entry.value);
    return list;
}

MappingDetailsRead loadMappingDetails()
{
    MappingDetailsRead read;
    RegistryKey key(settingsKeyPath, KEY_QUERY_VALUE, false);
    if (key.handle() == nullptr)
        return read;
    DWORD type = REG_NONE, size = 0;
    LSTATUS result = RegQueryValueExA(key.handle(), valueName, nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND)
        return read;
    std::string text;
    if (result == ERROR_SUCCESS && type == REG_BINARY && size <= mostValueBytes) {
        text.resize(size);
        result = RegQueryValueExA(key.handle(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        text.resize(result == ERROR_SUCCESS ? size : 0);
    }
    if (result == ERROR_SUCCESS && type == REG_BINARY)
        read.details = parseMappingDetails(text);
    read.unreadable = !read.details;
    return read;
}

void saveMappingDetails(HKEY key, const std::string& text, SaveReport& report)
{
    LSTATUS result = RegSetValueExA(key, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                                    static_cast<DWORD>(text.size()));
    if (result != ERROR_SUCCESS && report.failure == ERROR_SUCCESS)
        report.failure = result;
}
