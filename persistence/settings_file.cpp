// The settings file: the one format that Export writes, Import reads and a portable Quillor keeps.
#include "persistence/settings_file.h"

#include "engine/allowed_clients.h"
#include "persistence/mapping_keys.h"
#include "persistence/mapping_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>

namespace {

// The same type as the list beside "savedata", so that the program carries the library's code once.
using Json = nlohmann::json;

namespace key {
// These texts are the file format itself: the writing and the reading half share them, so a
// renamed one makes files already saved fail to read. A new one also has to go into the
// onlyKnownKeys list of its object.
constexpr char version[] = "version";
constexpr char server[] = "socks_server";
constexpr char lanClients[] = "lan_clients";
constexpr char remoteNames[] = "remote_dns";
constexpr char notifyFailures[] = "notify_failures";
constexpr char readyConnection[] = "ready_connection";
constexpr char logFile[] = "log_file";
constexpr char keepAlive[] = "keep_alive";
constexpr char allowedClients[] = "allowed_clients";
constexpr char placement[] = "window_placement";
constexpr char widths[] = "column_widths";
constexpr char mappings[] = "mappings";
// Within the SOCKS server.
constexpr char address[] = "address";
constexpr char port[] = "port";
constexpr char user[] = "user";
constexpr char passwordSet[] = "password_set";
constexpr char passwordSealed[] = "password_sealed";
// Within the window's place.
constexpr char flags[] = "flags";
constexpr char show[] = "show";
constexpr char minimized[] = "minimized";
constexpr char maximized[] = "maximized";
constexpr char normal[] = "normal";
}  // namespace key

constexpr char lineEnd[] = "\r\n";

// ---- Writing

// An object's members in the order they are written, which the library's objects do not keep.
using Fields = std::vector<std::pair<const char*, Json>>;

// A text that is not whole UTF-8 (an address of the first builds) must not end the save.
std::string scalarText(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A value on one line, with a space after each comma, as a person would write it. Every scalar,
// and so every escape, is the library's.
std::string oneLine(const Json& value)
{
    if (!value.is_array())
        return scalarText(value);
    // Walks nested lists by calling itself. An empty text marks the first item, which works
    // because an item never renders as nothing: even an empty string gives its two quotes. [1,2,3]
    // becomes "[1, 2, 3]".
    std::string text;
    for (const Json& item : value)
        text += (text.empty() ? "" : ", ") + oneLine(item);
    return "[" + text + "]";
}

std::string oneLine(const Fields& fields)
{
    std::string text;
    for (const auto& [name, value] : fields)
        text += (text.empty() ? "" : ", ") + scalarText(Json(name)) + ": " + oneLine(value);
    return "{" + text + "}";
}

Fields serverFields(const FileServer& server)
{
    Fields fields = {{key::address, server.host}, {key::port, server.port}, {key::user, server.user}};
    // A sealed password says by itself that there is one, so password_set is written only without
    // it; takeServer draws the same conclusion when it reads.
    if (!server.sealedPassword.empty())
        fields.emplace_back(key::passwordSealed, server.sealedPassword);
    else
        fields.emplace_back(key::passwordSet, server.passwordSet);
    return fields;
}

Fields mappingFields(const MappingValue& mapping)
{
    Fields fields = {{mappingKey::localPort, mapping.localPort},
                     {mappingKey::address, mapping.address},
                     {mappingKey::remotePort, mapping.remotePort},
                     {mappingKey::name, mapping.name},
                     {mappingKey::forward, mapping.forwarding}};
    // Zero is left out, not written, because takeLimit refuses anything below 1 and the file would
    // not read back.
    if (mapping.idleMinutes != 0)
        fields.push_back({mappingKey::idleMinutes, mapping.idleMinutes});
    if (mapping.mostClients != 0)
        fields.push_back({mappingKey::mostClients, mapping.mostClients});
    return fields;
}

// takePlacement asks for exactly these five members and the list lengths 2, 2 and 4, so both have
// to change together. The structure's length is not written; the reader sets it itself.
Fields placementFields(const WINDOWPLACEMENT& placement)
{
    const RECT& normal = placement.rcNormalPosition;
    return {{key::flags, placement.flags},
            {key::show, placement.showCmd},
            {key::minimized, Json::array({placement.ptMinPosition.x, placement.ptMinPosition.y})},
            {key::maximized, Json::array({placement.ptMaxPosition.x, placement.ptMaxPosition.y})},
            {key::normal, Json::array({normal.left, normal.top, normal.right, normal.bottom})}};
}

// ---- Reading the text

// Follows the text as the library reads it, for the two things its own parse does not give
// without exceptions: where the text stops being JSON, and a key that one object holds twice.
class TextCheck {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool string(string_t&) { return value(); }
    bool binary(binary_t&) { return value(); }
    bool start_object(std::size_t)
    {
        // Counted before the new frame is pushed, since the object is a value of the list around
        // it; afterwards the count would look at the object's own frame.
        value();
        frames.emplace_back().object = true;
        return true;
    }
    bool key(string_t& name)
    {
        Frame& frame = frames.back();
        // The second part of what insert gives is false when the name is there already. Returning
        // false then ends the parse, while the frames still show where it happened.
        if (!frame.keys.insert(name).second) {
            twice = name;
            twicePlace = place();
            return false;
        }
        frame.key = name;
        return true;
    }
    bool end_object()
    {
        frames.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        value();
        frames.emplace_back();
        return true;
    }
    bool end_array()
    {
        frames.pop_back();
        return true;
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception&)
    {
        stoppedAt = position;
        return false;
    }

    static constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();
    // How many bytes the library had read when the text stopped being JSON.
    std::size_t stoppedAt = nowhere;
    // Optional and not a plain text, because a key written as "" can be there twice too.
    std::optional<std::string> twice;
    FileProblem twicePlace;

private:
    // One frame for each object or list still open, the outermost first. A list uses only
    // `values`, an object only `keys` and `key`.
    struct Frame {
        // An object, or else a list.
        bool object = false;
        // Kept for each object apart, so "name" in two mappings is no repeat, while "name" twice
        // in one mapping is.
        std::set<std::string> keys;
        std::string key;
        // The values a list has begun so far.
        unsigned values = 0;
    };

    bool value()
    {
        if (!frames.empty() && !frames.back().object)
            ++frames.back().values;
        return true;
    }

    // The part of the file the innermost object is in.
    FileProblem place() const
    {
        // frames[0] is the document, frames[1] what its current key holds, and for a mapping
        // frames[2] is the entry. `values` was raised as the entry began, so it is the entry's
        // number from 1: a key twice in the second mapping gives mapping = 2. A repeat in the
        // document itself matches neither case.
        FileProblem at;
        if (frames.size() >= 2 && frames[0].key == key::server)
            at.part = FilePart::server;
        if (frames.size() >= 3 && frames[0].key == key::mappings) {
            at.part = FilePart::mapping;
            at.mapping = frames[1].values;
        }
        return at;
    }

    std::vector<Frame> frames;
};

// Line and column of the character at `index`, both from 1; the column counts characters.
void lineAndColumn(std::string_view text, std::size_t index, unsigned& line, unsigned& column)
{
    index = std::min(index, text.size());
    line = 1;
    column = 1;
    for (std::size_t at = 0; at < index; ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
}

// ---- Reading the values

// The object's member of that name; null when it has none.
const Json* member(const Json& object, const char* name)
{
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Checks the parsed document from the top down and copies it into a SettingsFile, stopping at the
// first problem. The takes share `problem`: the outer ones set part and mapping before they go in
// and reset them only on success, so a failure deep inside still says where it was.
class ValueCheck {
public:
    FileProblem problem;

    // Each take gives false, with the problem set, for a value that is not what a save writes.
    bool takeFile(const Json& document, SettingsFile& file);

private:
    bool fail(FileProblemKind kind, const std::string& name)
    {
        // Sets only the kind and the key; a caller that has a value, numbers or an expected type
        // to report sets them itself. It gives false in every case, so that a take can return it
        // directly.
        problem.kind = kind;
        problem.key = name;
        return false;
    }
    bool wrongType(const std::string& name, JsonKind expected)
    {
        problem.expected = expected;
        return fail(FileProblemKind::wrongType, name);
    }
    // False, said as the first key of the object's that Quillor does not know, where there is one.
    bool onlyKnownKeys(const Json& object, std::initializer_list<const char*> known)
    {
        // The library's objects hold their keys sorted, so the one named is the first by spelling,
        // not by its place in the file: with "zoom" and "color" unknown, "color" is reported.
        for (auto item = object.begin(); item != object.end(); ++item)
            if (std::none_of(known.begin(), known.end(), [&](const char* name) { return item.key() == name; }))
                return fail(FileProblemKind::unknownKey, item.key());
        return true;
    }

    bool takeFlag(const Json& value, const std::string& name, std::optional<bool>& out);
    bool takeAllowedClients(const Json& value, std::optional<std::string>& out);
    bool takePort(const Json& value, const std::string& name, std::uint16_t& out);
    bool takeLimit(const Json& value, const std::string& name, unsigned most, std::uint16_t& out);
    bool takeAddress(const Json& value, const std::string& name, int most, std::string& out);
    bool takeServer(const Json& value, FileServer& server);
    bool takeMapping(const Json& value, MappingValue& mapping);
    bool takeMappings(const Json& value, std::vector<MappingValue>& mappings);
    bool takePlacement(const Json& value, WINDOWPLACEMENT& placement);
    bool takeWidths(const Json& value, ColumnWidths& widths);
};

bool ValueCheck::takeAllowedClients(const Json& value, std::optional<std::string>& out)
{
    if (!value.is_string())
        return wrongType(key::allowedClients, JsonKind::text);
    const std::string& text = value.get_ref<const std::string&>();
    AllowedClients list;
    std::string bad;
    // A text over the limit is refused by its length alone, and only its first 40 bytes and "..."
    // are reported; `bad` being filled then keeps parse from running at all.
    if (text.size() > static_cast<std::size_t>(maxAllowedClientsLength))
        bad = text.substr(0, 40) + "...";
    if (!bad.empty() || !AllowedClients::parse(text, list, bad)) {
        problem.value = bad;
        return fail(FileProblemKind::allowedClientsEntry, key::allowedClients);
    }
    out = text;
    return true;
}

bool ValueCheck::takeFlag(const Json& value, const std::string& name, std::optional<bool>& out)
{
    if (!value.is_boolean())
        return wrongType(name, JsonKind::boolean);
    out = value.get<bool>();
    return true;
}

bool ValueCheck::takePort(const Json& value, const std::string& name, std::uint16_t& out)
{
    if (!value.is_number())
        return wrongType(name, JsonKind::number);
    // A negative number or a fraction is a number, but not an unsigned one, so -1 and 80.5 are
    // reported as out of range like 0 and 70000, not as the wrong type. The check comes before the
    // cast to 16 bits, which would turn 70000 into 4464.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() < 1 || value.get<std::uint64_t>() > 65535) {
        problem.value = value.dump();
        return fail(FileProblemKind::portOutOfRange, name);
    }
    out = static_cast<std::uint16_t>(value.get<std::uint64_t>());
    return true;
}

// Works as takePort does, but the caller gives the highest value, which is reported in
// problem.first. `most` must itself fit 16 bits, or the cast would cut accepted values. 0 is
// refused, as mappingFields leaves the key out for it.
bool ValueCheck::takeLimit(const Json& value, const std::string& name, unsigned most, std::uint16_t& out)
{
    if (!value.is_number())
        return wrongType(name, JsonKind::number);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() < 1 || value.get<std::uint64_t>() > most) {
        problem.value = value.dump();
        problem.first = most;
        return fail(FileProblemKind::limitOutOfRange, name);
    }
    out = static_cast<std::uint16_t>(value.get<std::uint64_t>());
    return true;
}

bool ValueCheck::takeAddress(const Json& value, const std::string& name, int most, std::string& out)
{
    if (!value.is_string())
        return wrongType(name, JsonKind::text);
    const std::string& text = value.get_ref<const std::string&>();
    if (!isAddressText(text, most)) {
        // The rule says no; this says which part of it, in the order the dialogs say it.
        if (text.empty())
            return fail(FileProblemKind::addressEmpty, name);
        // Before the length, so that a text both too long and not ASCII is reported as not ASCII,
        // and so that the size given below counts characters as well as bytes.
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return fail(FileProblemKind::addressNotAscii, name);
        if (text.size() > static_cast<std::size_t>(most)) {
            problem.first = static_cast<unsigned>(text.size());
            problem.second = static_cast<unsigned>(most);
            return fail(FileProblemKind::addressTooLong, name);
        }
        return fail(FileProblemKind::addressBlank, name);
    }
    out = text;
    return true;
}

bool ValueCheck::takeServer(const Json& value, FileServer& server)
{
    if (!value.is_object())
        return wrongType(key::server, JsonKind::object);
    // Set only now: when the value is no object at all, the problem lies with the key socks_server
    // in the document itself. From here on a failure returns with part still at server, an unknown
    // key included.
    problem.part = FilePart::server;
    const Json* address = member(value, key::address);
    const Json* port = member(value, key::port);
    if (address == nullptr)
        return fail(FileProblemKind::missingKey, key::address);
    if (!takeAddress(*address, key::address, ProxySettings::maxHostLength, server.host))
        return false;
    if (port == nullptr)
        return fail(FileProblemKind::missingKey, key::port);
    if (!takePort(*port, key::port, server.port))
        return false;
    if (const Json* user = member(value, key::user)) {
        if (!user->is_string())
            return wrongType(key::user, JsonKind::text);
        server.user = user->get<std::string>();
        if (server.user.size() > static_cast<std::size_t>(ProxySettings::maxLoginLength)) {
            problem.first = static_cast<unsigned>(server.user.size());
            problem.second = static_cast<unsigned>(ProxySettings::maxLoginLength);
            return fail(FileProblemKind::userTooLong, key::user);
        }
        // The login is kept as a C text: a zero would cut it short into another user.
        if (server.user.find('\0') != std::string::npos)
            return fail(FileProblemKind::userZero, key::user);
    }
    // Optional, so that a missing key can be told from false below. With a user, a missing key
    // gives passwordSet true, false gives false, and false beside a sealed password gives true;
    // without a user it is false in each case.
    std::optional<bool> passwordSet;
    if (const Json* set = member(value, key::passwordSet); set != nullptr && !takeFlag(*set, key::passwordSet, passwordSet))
        return false;
    if (const Json* sealed = member(value, key::passwordSealed)) {
        if (!sealed->is_string())
            return wrongType(key::passwordSealed, JsonKind::text);
        server.sealedPassword = sealed->get<std::string>();
    }
    if (!onlyKnownKeys(value, {key::address, key::port, key::user, key::passwordSet, key::passwordSealed}))
        return false;
    // A file written by hand that names a user and says nothing of a password is taken to have one.
    server.passwordSet = !server.user.empty() && (passwordSet.value_or(true) || !server.sealedPassword.empty());
    problem.part = FilePart::file;
    return true;
}

bool ValueCheck::takeMapping(const Json& value, MappingValue& mapping)
{
    // An entry that is no object has no key to name; the mapping's number says where it is.
    if (!value.is_object())
        return wrongType("", JsonKind::object);
    // Local port, address and remote port are required and checked in this order. The name, the
    // forwarding flag and the two limits may be missing, and then keep what a new MappingValue
    // holds.
    const Json* localPort = member(value, mappingKey::localPort);
    if (localPort == nullptr)
        return fail(FileProblemKind::missingKey, mappingKey::localPort);
    if (!takePort(*localPort, mappingKey::localPort, mapping.localPort))
        return false;
    const Json* address = member(value, mappingKey::address);
    if (address == nullptr)
        return fail(FileProblemKind::missingKey, mappingKey::address);
    if (!takeAddress(*address, mappingKey::address, maxRemoteAddressLength, mapping.address))
        return false;
    const Json* remotePort = member(value, mappingKey::remotePort);
    if (remotePort == nullptr)
        return fail(FileProblemKind::missingKey, mappingKey::remotePort);
    if (!takePort(*remotePort, mappingKey::remotePort, mapping.remotePort))
        return false;
    if (const Json* name = member(value, mappingKey::name)) {
        if (!name->is_string())
            return wrongType(mappingKey::name, JsonKind::text);
        const std::string& text = name->get_ref<const std::string&>();
        if (!isMappingName(text)) {
            // isMappingName does not say why it refused, so the count decides: within the limit
            // the cause is given as a control character, beyond it as the length. Characters are
            // counted, not bytes.
            int characters = utf8Characters(text);
            if (characters <= maxMappingNameLength)
                return fail(FileProblemKind::nameControl, mappingKey::name);
            problem.first = static_cast<unsigned>(characters);
            problem.second = static_cast<unsigned>(maxMappingNameLength);
            return fail(FileProblemKind::nameTooLong, mappingKey::name);
        }
        mapping.name = text;
    }
    if (const Json* forward = member(value, mappingKey::forward)) {
        std::optional<bool> on;
        if (!takeFlag(*forward, mappingKey::forward, on))
            return false;
        mapping.forwarding = *on;
    }
    if (const Json* idle = member(value, mappingKey::idleMinutes);
        idle != nullptr && !takeLimit(*idle, mappingKey::idleMinutes, maxIdleMinutes, mapping.idleMinutes))
        return false;
    if (const Json* most = member(value, mappingKey::mostClients);
        most != nullptr && !takeLimit(*most, mappingKey::mostClients, maxClientsLimit, mapping.mostClients))
        return false;
    return onlyKnownKeys(value, {mappingKey::localPort, mappingKey::address, mappingKey::remotePort, mappingKey::name,
                                 mappingKey::forward, mappingKey::idleMinutes, mappingKey::mostClients});
}

bool ValueCheck::takeMappings(const Json& value, std::vector<MappingValue>& mappings)
{
    if (!value.is_array())
        return wrongType(key::mappings, JsonKind::list);
    // Checked before the entries are read, so a huge list is refused at once and the comparison of
    // pairs below stays bounded.
    if (value.size() > static_cast<std::size_t>(mostMappings)) {
        problem.first = static_cast<unsigned>(value.size());
        problem.second = static_cast<unsigned>(mostMappings);
        return fail(FileProblemKind::tooManyMappings, key::mappings);
    }
    problem.part = FilePart::mapping;
    for (const Json& entry : value) {
        // Counts from 1 and is set before the entry is read, so a failure in takeMapping carries
        // the entry's number; this relies on `mappings` being empty at the start.
        problem.mapping = static_cast<unsigned>(mappings.size() + 1);
        MappingValue mapping;
        if (!takeMapping(entry, mapping))
            return false;
        mappings.push_back(mapping);
    }
    // The list could never run them: a second listener on a port that a first one holds.
    for (std::size_t later = 0; later < mappings.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
            if (mappings[later].forwarding && mappings[earlier].forwarding
                && mappings[later].localPort == mappings[earlier].localPort) {
                // Only two mappings that are both forwarding clash; the same port in one that is
                // off is allowed. If the first and the third both forward port 8080, mapping is 3,
                // first is 1 and second is 8080.
                problem.part = FilePart::file;
                problem.mapping = static_cast<unsigned>(later + 1);
                problem.first = static_cast<unsigned>(earlier + 1);
                problem.second = mappings[later].localPort;
                return fail(FileProblemKind::samePortOn, mappingKey::localPort);
            }
    problem.part = FilePart::file;
    problem.mapping = 0;
    return true;
}

// A whole number within what a coordinate of the window takes.
bool isCoordinate(const Json& value)
{
    return value.is_number_integer() && value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min()
           && value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
}

bool coordinates(const Json& value, std::size_t count, std::int32_t* out)
{
    // All values are checked before the first is written, so a false leaves `out` untouched. `out`
    // needs room for `count` numbers.
    if (!value.is_array() || value.size() != count || !std::all_of(value.begin(), value.end(), isCoordinate))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int32_t>(value[i].get<std::int64_t>());
    return true;
}

bool ValueCheck::takePlacement(const Json& value, WINDOWPLACEMENT& placement)
{
    placement = {};
    // Windows asks for the structure's size in length before it takes a placement.
    placement.length = sizeof placement;
    auto number = [&value](const char* name, UINT& out) {
        auto found = value.find(name);
        if (found == value.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFFFFFFu)
            return false;
        out = static_cast<UINT>(found->get<std::uint64_t>());
        return true;
    };
    auto points = [&value](const char* name, std::size_t count, std::int32_t* out) {
        auto found = value.find(name);
        return found != value.end() && coordinates(*found, count, out);
    };
    // Filled for certain only when `whole` comes out true; the test below looks at `normal` after
    // `!whole`, so it never reads numbers that were not set.
    std::int32_t minimized[2], maximized[2], normal[4];
    // Five members in all and five found by name leave no room for an unknown key, so
    // onlyKnownKeys is not needed here. Whatever is wrong is reported under window_placement as a
    // whole.
    bool whole = value.is_object() && value.size() == 5 && number(key::flags, placement.flags)
                 && number(key::show, placement.showCmd) && points(key::minimized, 2, minimized)
                 && points(key::maximized, 2, maximized) && points(key::normal, 4, normal);
    // As the registry's copy: a window that has no size is none a save wrote.
    if (!whole || normal[2] <= normal[0] || normal[3] <= normal[1])
        return fail(FileProblemKind::windowValue, key::placement);
    placement.ptMinPosition = {minimized[0], minimized[1]};
    placement.ptMaxPosition = {maximized[0], maximized[1]};
    placement.rcNormalPosition = {normal[0], normal[1], normal[2], normal[3]};
    return true;
}

bool ValueCheck::takeWidths(const Json& value, ColumnWidths& widths)
{
    // From the first builds' five columns to all of today's, as the registry's copy.
    std::int32_t read[std::tuple_size_v<ColumnWidths>];
    // The size is compared before coordinates() writes, since `read` has room for no more than
    // today's columns; in another order a longer list would run past its end.
    if (!value.is_array() || value.size() < 5 || value.size() > widths.size() || !coordinates(value, value.size(), read))
        return fail(FileProblemKind::windowValue, key::widths);
    // Columns the file does not have stay unsized: a list of five sets columns 0 to 4 and leaves
    // the rest as they are here.
    widths.fill(unsizedColumn);
    for (std::size_t column = 0; column < value.size(); ++column) {
        if (read[column] < 0 && read[column] != unsizedColumn)
            return fail(FileProblemKind::windowValue, key::widths);
        widths[column] = read[column];
    }
    return true;
}

bool ValueCheck::takeFile(const Json& document, SettingsFile& file)
{
    if (!document.is_object())
        return fail(FileProblemKind::notObject, "");
    // First, so that a file of another version is said to be one, whatever else it holds.
    if (const Json* version = member(document, key::version)) {
        if (!version->is_number())
            return wrongType(key::version, JsonKind::number);
        // A number that is negative or has a fraction is reported as another version too, not as a
        // wrong type. A file without the key is read as one of this version.
        if (!version->is_number_unsigned() || version->get<std::uint64_t>() != settingsFileVersion) {
            problem.value = version->dump();
            return fail(FileProblemKind::otherVersion, key::version);
        }
    }
    // emplace fills the optional only when the key is there, so one without a value means that the
    // file said nothing of it. A take may fail with a member half filled; parseSettingsFile then
    // drops the whole file.
    if (const Json* server = member(document, key::server); server != nullptr && !takeServer(*server, file.server.emplace()))
        return false;
    for (auto [name, flag] : {std::pair{key::lanClients, &file.lanClients}, std::pair{key::remoteNames, &file.remoteNames},
                              std::pair{key::notifyFailures, &file.notifyFailures},
                              std::pair{key::readyConnection, &file.readyConnection},
                              std::pair{key::logFile, &file.logFile}, std::pair{key::keepAlive, &file.keepAlive}})
        if (const Json* value = member(document, name); value != nullptr && !takeFlag(*value, name, *flag))
            return false;
    if (const Json* allowed = member(document, key::allowedClients);
        allowed != nullptr && !takeAllowedClients(*allowed, file.allowedClients))
        return false;
    if (const Json* placement = member(document, key::placement);
        placement != nullptr && !takePlacement(*placement, file.layout.placement.emplace()))
        return false;
    if (const Json* widths = member(document, key::widths);
        widths != nullptr && !takeWidths(*widths, file.layout.columnWidths.emplace()))
        return false;
    if (const Json* mappings = member(document, key::mappings);
        mappings != nullptr && !takeMappings(*mappings, file.mappings.emplace()))
        return false;
    // Last, so that a wrong value is reported before an unknown key.
    return onlyKnownKeys(document, {key::version, key::server, key::lanClients, key::remoteNames, key::notifyFailures,
                                    key::readyConnection, key::logFile, key::keepAlive, key::allowedClients,
                                    key::placement, key::widths, key::mappings});
}

}  // namespace

std::string settingsFileText(const SettingsFile& file)
{
    // Members are gathered without commas and joined at the end, so the last one has none after
    // it, whichever optional members are missing.
    std::vector<std::string> lines;
    auto add = [&lines](const char* name, const std::string& value) {
        lines.push_back("  " + scalarText(Json(name)) + ": " + value);
    };
    add(key::version, oneLine(settingsFileVersion));
    if (file.server)
        add(key::server, oneLine(serverFields(*file.server)));
    for (auto [name, flag] : {std::pair{key::lanClients, file.lanClients}, std::pair{key::remoteNames, file.remoteNames},
                              std::pair{key::notifyFailures, file.notifyFailures},
                              std::pair{key::readyConnection, file.readyConnection},
                              std::pair{key::logFile, file.logFile}, std::pair{key::keepAlive, file.keepAlive}})
        if (flag)
            add(name, oneLine(*flag));
    if (file.allowedClients)
        add(key::allowedClients, scalarText(Json(*file.allowedClients)));
    if (file.layout.placement)
        add(key::placement, oneLine(placementFields(*file.layout.placement)));
    if (file.layout.columnWidths)
        add(key::widths, oneLine(Json(*file.layout.columnWidths)));
    if (file.mappings) {
        // One mapping a line, so that a list of hundreds still reads, and compares, line by line.
        std::string list = "[";
        for (std::size_t index = 0; index < file.mappings->size(); ++index)
            list += (index > 0 ? "," : "") + std::string(lineEnd) + "    " + oneLine(mappingFields((*file.mappings)[index]));
        // An empty list is written as "[]" and reads back as a list with no mappings, unlike a
        // missing key, which leaves file.mappings without a value. Otherwise the closing bracket
        // gets a line of its own, indented like the key.
        add(key::mappings, list + (file.mappings->empty() ? "]" : std::string(lineEnd) + "  ]"));
    }
    std::string text = "{";
    for (std::size_t index = 0; index < lines.size(); ++index)
        text += (index > 0 ? "," : "") + std::string(lineEnd) + lines[index];
    return text + lineEnd + "}" + lineEnd;
}

SettingsFileRead parseSettingsFile(std::string_view text)
{
    SettingsFileRead read;
    TextCheck check;
    // The first pass builds nothing and only looks for broken JSON and repeated keys; the parse
    // below would keep one value of a repeated key without a word. `twice` is asked first, because
    // key() also ends the pass with false, and then the text up to there was proper JSON.
    if (!Json::sax_parse(text.begin(), text.end(), &check)) {
        if (check.twice) {
            read.problem = check.twicePlace;
            read.problem.kind = FileProblemKind::keyTwice;
            read.problem.key = *check.twice;
        } else {
            read.problem.kind = FileProblemKind::notJson;
            // The library has read the character it stopped at.
            std::size_t at = check.stoppedAt == TextCheck::nowhere || check.stoppedAt == 0 ? 0 : check.stoppedAt - 1;
            lineAndColumn(text, at, read.problem.first, read.problem.second);
        }
        return read;
    }
    // The same text has just passed sax_parse, so this is not expected to fail. With false as the
    // last argument a failure would give a discarded value instead of throwing, and takeFile would
    // refuse that as no object.
    Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    ValueCheck values;
    SettingsFile file;
    if (!values.takeFile(document, file)) {
        read.problem = values.problem;
        return read;
    }
    // Handed over only after every check has passed; on a failure the partly filled file is
    // dropped and only the problem is returned.
    read.file = std::move(file);
    return read;
}

SettingsFile exportedSettings(const SettingsValue& settings, const std::vector<MappingValue>& mappings)
{
    SettingsFile file;
    const UnreadableValues& unreadable = settings.unreadable;
    // Host, port and user share one object, in which takeServer requires address and port, so a
    // single unreadable one leaves out the whole server.
    if (!unreadable.host && !unreadable.port && !unreadable.user) {
        FileServer server;
        server.host = settings.host;
        server.port = settings.port;
        server.user = settings.user;
        // One that could not be read is still there, and still the user's.
        server.passwordSet = settings.user[0] != '\0' && (settings.password[0] != '\0' || unreadable.password);
        // The password itself does not go along: passwordSet only says that there is one, and
        // sealedPassword is not filled here.
        file.server = server;
    }
    // A setting that could not be read stays without a value, and settingsFileText then writes no
    // key for it, so the file does not pass off a stand-by value as the user's choice.
    if (!unreadable.lanClients)
        file.lanClients = settings.lanClients;
    if (!unreadable.remoteNames)
        file.remoteNames = settings.remoteNames;
    if (!unreadable.notifyFailures)
        file.notifyFailures = settings.notifyFailures;
    if (!unreadable.readyConnection)
        file.readyConnection = settings.readyConnection;
    if (!unreadable.logFile)
        file.logFile = settings.logFile;
    if (!unreadable.keepAlive)
        file.keepAlive = settings.keepAlive;
    if (!unreadable.allowedClients)
        file.allowedClients = settings.allowedClients;
    // file.layout is left alone here, so the window's placement and column widths are written only
    // if the caller adds them.
    file.mappings = mappings;
    return file;
}
