// A mapping as JSON: its fields described once, and the one codec every reader and writer goes
// through.
#include "persistence/mapping_json.h"

#include "engine/mapping_limits.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

using Json = nlohmann::json;

namespace {

// The rule a field keeps, with the field's least and most.
enum class Rule {
    // 1 to 65535.
    port,
    // A host name or an address of at most `most` characters (checkAddress).
    address,
    // A text in any language, `least` to `most` characters (checkText).
    text,
    // true or false.
    flag,
    // 1 to `most`; a mapping without the limit holds 0, and its entry no key.
    limit,
};

enum class Presence {
    // Every entry has it.
    required,
    // A save always writes it; a file may leave it out.
    written,
    // Written only while it differs from what a new mapping holds.
    whenSet,
};

// A field of a mapping: its key, its rule and limits, and the member that holds it (one of the
// three, by the member's type).
struct MappingField {
    const char* key;
    Rule rule;
    Presence presence;
    int least = 0;
    int most = 0;
    std::uint16_t MappingValue::*number = nullptr;
    std::string MappingValue::*text = nullptr;
    bool MappingValue::*flag = nullptr;
};

// In the order a settings file writes them, as a person would read them, and the order they are
// checked in, so that the first field that fails is the one said.
constexpr MappingField mappingFields[] = {
    {.key = "local_port", .rule = Rule::port, .presence = Presence::required, .number = &MappingValue::localPort},
    {.key = "address",
     .rule = Rule::address,
     .presence = Presence::required,
     .most = maxRemoteAddressLength,
     .text = &MappingValue::address},
    {.key = "remote_port", .rule = Rule::port, .presence = Presence::required, .number = &MappingValue::remotePort},
    {.key = "name",
     .rule = Rule::text,
     .presence = Presence::written,
     .least = mappingNameRule.least,
     .most = mappingNameRule.most,
     .text = &MappingValue::name},
    {.key = "forward", .rule = Rule::flag, .presence = Presence::written, .flag = &MappingValue::forwarding},
    // Only where the mapping goes through one server alone: its name.
    {.key = "server",
     .rule = Rule::text,
     .presence = Presence::whenSet,
     .least = serverNameRule.least,
     .most = serverNameRule.most,
     .text = &MappingValue::server},
    {.key = "idle_minutes",
     .rule = Rule::limit,
     .presence = Presence::whenSet,
     .most = maxIdleMinutes,
     .number = &MappingValue::idleMinutes},
    {.key = "most_clients",
     .rule = Rule::limit,
     .presence = Presence::whenSet,
     .most = maxClientsLimit,
     .number = &MappingValue::mostClients},
};

Json valueOf(const MappingField& field, const MappingValue& mapping)
{
    if (field.number != nullptr)
        return mapping.*field.number;
    if (field.text != nullptr)
        return mapping.*field.text;
    return mapping.*field.flag;
}

bool isSet(const MappingField& field, const MappingValue& mapping)
{
    return valueOf(field, mapping) != valueOf(field, MappingValue{});
}

MappingFault wrongType(const MappingField& field, JsonKind expected)
{
    MappingFault fault;
    fault.why = MappingFault::Why::wrongType;
    fault.key = field.key;
    fault.expected = expected;
    return fault;
}

MappingFault brokenRule(const MappingField& field, const FieldCheck& check, std::string value = {})
{
    MappingFault fault;
    fault.why = MappingFault::Why::brokenRule;
    fault.key = field.key;
    fault.check = check;
    fault.value = std::move(value);
    return fault;
}

// Sets the field from the value where it reads and keeps the field's rule.
std::optional<MappingFault> take(const MappingField& field, const Json& value, MappingValue& mapping)
{
    switch (field.rule) {
    case Rule::port:
    case Rule::limit: {
        if (!value.is_number())
            return wrongType(field, JsonKind::number);
        // A number below 0 or with a fraction is within neither rule, as 0 is not.
        const std::uint64_t number = value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
        FieldCheck check = field.rule == Rule::port ? checkPort(number) : checkLimit(number, static_cast<unsigned>(field.most));
        if (!check)
            return brokenRule(field, check, value.dump());
        mapping.*field.number = static_cast<std::uint16_t>(number);
        return std::nullopt;
    }
    case Rule::address:
    case Rule::text: {
        if (!value.is_string())
            return wrongType(field, JsonKind::text);
        const std::string& text = value.get_ref<const std::string&>();
        FieldCheck check = field.rule == Rule::address ? checkAddress(text, field.most)
                                                       : checkText(text, TextRule{field.least, field.most});
        if (!check)
            return brokenRule(field, check);
        mapping.*field.text = text;
        return std::nullopt;
    }
    case Rule::flag:
        if (!value.is_boolean())
            return wrongType(field, JsonKind::boolean);
        mapping.*field.flag = value.get<bool>();
        return std::nullopt;
    }
    return wrongType(field, JsonKind::object);
}

}  // namespace

std::vector<std::pair<const char*, Json>> mappingMembers(const MappingValue& mapping)
{
    std::vector<std::pair<const char*, Json>> members;
    for (const MappingField& field : mappingFields)
        if (field.presence != Presence::whenSet || isSet(field, mapping))
            members.emplace_back(field.key, valueOf(field, mapping));
    return members;
}

void to_json(Json& json, const MappingValue& mapping)
{
    json = Json::object();
    for (auto& [key, value] : mappingMembers(mapping))
        json[key] = std::move(value);
}

CheckedMapping checkedMapping(const Json& json, MappingSource source)
{
    CheckedMapping checked;
    if (!json.is_object()) {
        checked.fault.why = MappingFault::Why::wrongType;
        checked.fault.expected = JsonKind::object;
        return checked;
    }
    MappingValue mapping;
    for (const MappingField& field : mappingFields) {
        auto found = json.find(field.key);
        if (found == json.end()) {
            if (field.presence == Presence::required
                || (field.presence == Presence::written && source == MappingSource::savedList)) {
                checked.fault.why = MappingFault::Why::missing;
                checked.fault.key = field.key;
                return checked;
            }
            continue;
        }
        if (std::optional<MappingFault> fault = take(field, *found, mapping)) {
            if (field.rule == Rule::limit && source == MappingSource::savedList)
                continue;
            checked.fault = std::move(*fault);
            return checked;
        }
    }
    checked.value = mapping;
    return checked;
}

bool isMappingKey(const std::string& key)
{
    return std::any_of(std::begin(mappingFields), std::end(mappingFields),
                       [&key](const MappingField& field) { return key == field.key; });
}

TextRule mappingTextRule(std::string MappingValue::*member)
{
    for (const MappingField& field : mappingFields)
        if (field.text == member)
            return {field.least, field.most};
    return {};
}

const char* mappingKeyOf(std::uint16_t MappingValue::*member)
{
    for (const MappingField& field : mappingFields)
        if (field.number == member)
            return field.key;
    return "";
}

const char* mappingKeyOf(std::string MappingValue::*member)
{
    for (const MappingField& field : mappingFields)
        if (field.text == member)
            return field.key;
    return "";
}
