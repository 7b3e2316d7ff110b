// The settings file's values, checked before anything is taken.
#include "persistence/settings_file_check.h"

#include "engine/allowed_clients.h"
#include "persistence/file_field_faults.h"
#include "persistence/mapping_keys.h"
#include "persistence/mapping_rules.h"
#include "persistence/server_list.h"
#include "persistence/settings_file_keys.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

namespace {

using Json = nlohmann::json;
namespace key = settingsFileKey;

// The object's member of that name; null when it has none.
const Json* member(const Json& object, const char* name)
{
    // The result points into the object itself, so it lives only as long as the parsed document
    // does. A key that is there with a JSON null gives a pointer, not a null one, and then fails
    // its type check.
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// Walks one parsed document and stops at the first value that fails. Each take returns true to go
// on, or fills in the problem and returns false, which every caller passes straight up. The part,
// server and mapping numbers are shared state: they are set on entering a server or a mapping and
// cleared on leaving it, so that a later failure is not placed there.
class ValueCheck {
public:
    // Only meaningful once a take has given false; after a success it holds leftovers of the walk.
    FileProblem problem;

    // Each take gives false, with the problem set, for a value that is not what a save writes.
    bool takeFile(const Json& document, SettingsFile& file);

private:
    // Always false, so a check can record its problem and give up in one return. It sets only the
    // kind and the key: place, value and numbers have to be set before the call.
    bool fail(FileProblemKind kind, const std::string& name)
    {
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
        // The JSON library keeps an object's keys sorted by name, so the first unknown key is the
        // first in that order, not the first in the file's text. With "zeta" written before
        // "alpha", "alpha" is the one named.
        for (auto item = object.begin(); item != object.end(); ++item)
            if (std::none_of(known.begin(), known.end(), [&](const char* name) { return item.key() == name; }))
                return fail(FileProblemKind::unknownKey, item.key());
        return true;
    }

    // The out value is written only on success, so an absent or refused key leaves the setting
    // unset.
    bool takeFlag(const Json& value, const std::string& name, std::optional<bool>& out);
    bool takeAllowedClients(const Json& value, std::optional<std::string>& out);
    bool takePort(const Json& value, const std::string& name, std::uint16_t& out);
    // The rule alone decides whether the number is taken; most only goes into the problem, to be
    // told to the user.
    bool takeLimit(const Json& value, const std::string& name, bool (*rule)(std::uint64_t), unsigned most,
                   std::uint16_t& out);
    bool takeAddress(const Json& value, const std::string& name, int most, std::string& out);
    bool takeServerName(const Json& value, std::string& out);
    // The first server when number is 0, a later one from 2 on.
    bool takeServer(const Json& value, unsigned number, FileServer& server);
    bool takeMoreServers(const Json& value, std::vector<FileServer>& servers);
    // Compares names across the whole file, so it needs the servers, the pinned choice and the
    // mappings to have been read already.
    bool takeServerChoices(SettingsFile& file);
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
    // The parsed list is dropped again: parsing serves only to find a bad entry, and what is kept
    // is the text as written.
    AllowedClients list;
    std::string bad;
    // A text over the limit is not parsed at all. Its first 40 bytes and three dots stand in for
    // the bad entry, and because bad is then no longer empty, the next condition skips the parser.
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
    // Strict on purpose of type: 0, 1 and "true" are all refused, only JSON's own true and false
    // pass.
    if (!value.is_boolean())
        return wrongType(name, JsonKind::boolean);
    out = value.get<bool>();
    return true;
}

bool ValueCheck::takePort(const Json& value, const std::string& name, std::uint16_t& out)
{
    // What is no number at all is a wrong type, while a number that cannot be a port is out of
    // range, so "1080" in quotes and -1 are reported differently.
    if (!value.is_number())
        return wrongType(name, JsonKind::number);
    // The library holds -1 as signed and 80.5 or 80.0 as floating point, so none of them is
    // unsigned and get is never reached for them. The rule sees the full 64 bits: cast first,
    // 65616 would have become port 80.
    if (!value.is_number_unsigned() || !checkPort(value.get<std::uint64_t>())) {
        problem.value = value.dump();
        return fail(FileProblemKind::portOutOfRange, name);
    }
    out = static_cast<std::uint16_t>(value.get<std::uint64_t>());
    return true;
}

bool ValueCheck::takeLimit(const Json& value, const std::string& name, bool (*rule)(std::uint64_t), unsigned most,
                           std::uint16_t& out)
{
    if (!value.is_number())
        return wrongType(name, JsonKind::number);
    // Same order as in takePort: the rule judges the number before it is narrowed to 16 bits, as a
    // wrapped number could otherwise pass for a small one.
    if (!value.is_number_unsigned() || !rule(value.get<std::uint64_t>())) {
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
    // A reference into the document, not a copy; it is copied to out only once the check has
    // passed.
    const std::string& text = value.get_ref<const std::string&>();
    // The check converts to false when it found a fault. What it found and the most allowed go
    // into the problem as a pair, whichever fault it was, and the fault is then translated into
    // the file's own kind of problem.
    if (FieldCheck check = checkAddress(text, most); !check) {
        problem.first = check.found;
        problem.second = static_cast<unsigned>(most);
        return fail(fileProblemKindOf(check.fault), name);
    }
    out = text;
    return true;
}

// Serves a server's own name, the pinned choice and a mapping's choice, so all three are held to
// one rule. Whether a choice names a server that exists is settled later, in takeServerChoices.
bool ValueCheck::takeServerName(const Json& value, std::string& out)
{
    if (!value.is_string())
        return wrongType(key::name, JsonKind::text);
    const std::string& text = value.get_ref<const std::string&>();
    if (FieldCheck check = checkServerName(text); !check) {
        problem.first = check.found;
        problem.second = static_cast<unsigned>(maxServerNameLength);
        return fail(fileProblemKindOf(check.fault), key::name);
    }
    out = text;
    return true;
}

bool ValueCheck::takeServer(const Json& value, unsigned number, FileServer& server)
{
    if (!value.is_object())
        return wrongType(number == 0 ? key::server : "", JsonKind::object);
    // Set before the first field is looked at, so that every failure below is placed at this
    // server. The early returns leave it set; only the successful end clears it.
    problem.part = FilePart::server;
    problem.server = number;
    // The first server may go without a name, and then its host stands in for one when names are
    // compared. A later server is refused without it.
    const Json* name = member(value, key::name);
    if (name == nullptr && number > 0)
        return fail(FileProblemKind::missingKey, key::name);
    if (name != nullptr && !takeServerName(*name, server.name))
        return false;
    // Both are looked up first but judged in turn: with neither there, the address is the one
    // reported missing.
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
        if (FieldCheck check = checkUser(server.user); !check) {
            problem.first = check.found;
            problem.second = static_cast<unsigned>(ProxySettings::maxLoginLength);
            return fail(fileProblemKindOf(check.fault), key::user);
        }
    }
    // Kept apart from the server's own flag because unset and false differ at the end. With a user
    // and no such key the server counts as having a password; with false and nothing sealed it has
    // none; with false but a sealed password it has one. Without a user it is false whatever the
    // file says.
    std::optional<bool> passwordSet;
    if (const Json* set = member(value, key::passwordSet); set != nullptr && !takeFlag(*set, key::passwordSet, passwordSet))
        return false;
    // Only the type is checked here; the text is carried on as it stands, without being decoded.
    if (const Json* sealed = member(value, key::passwordSealed)) {
        if (!sealed->is_string())
            return wrongType(key::passwordSealed, JsonKind::text);
        server.sealedPassword = sealed->get<std::string>();
    }
    // Read for later servers only. In the first server's object these two keys are passed over
    // here and then refused as unknown by the key check below.
    for (auto [flagName, flag] : {std::pair{key::remoteNames, &server.remoteNames},
                                  std::pair{key::readyConnection, &server.readyConnection}}) {
        std::optional<bool> read;
        if (const Json* set = member(value, flagName); number > 0 && set != nullptr) {
            if (!takeFlag(*set, flagName, read))
                return false;
            *flag = *read;
        }
    }
    // Without this key the server keeps its default kind, SOCKS5.
    if (const Json* kind = member(value, key::kind)) {
        if (!kind->is_string())
            return wrongType(key::kind, JsonKind::text);
        std::optional<ServerKind> named = serverKindNamed(kind->get<std::string>());
        if (!named) {
            problem.value = kind->get<std::string>();
            return fail(FileProblemKind::unknownServerKind, key::kind);
        }
        server.kind = *named;
    }
    // Unlike the two flags above, these are read for the first server too. A missing key leaves
    // the default of false.
    for (auto [flagName, flag] : {std::pair{key::loginAtOnce, &server.loginAtOnce},
                                  std::pair{key::windowsSignIn, &server.windowsSignIn}}) {
        std::optional<bool> read;
        if (const Json* set = member(value, flagName)) {
            if (!takeFlag(*set, flagName, read))
                return false;
            *flag = *read;
        }
    }
    // The first server's boxes are the file's own settings, where earlier builds read them.
    bool known = number == 0 ? onlyKnownKeys(value, {key::name, key::address, key::port, key::user, key::passwordSet,
                                                     key::passwordSealed, key::kind, key::loginAtOnce,
                                                     key::windowsSignIn})
                             : onlyKnownKeys(value, {key::name, key::address, key::port, key::user, key::passwordSet,
                                                     key::passwordSealed, key::remoteNames, key::readyConnection,
                                                     key::kind, key::loginAtOnce, key::windowsSignIn});
    // Comes after every known key has been judged, so a bad value is reported ahead of a misspelt
    // key.
    if (!known)
        return false;
    // A file written by hand that names a user and says nothing of a password is taken to have one.
    server.passwordSet = !server.user.empty() && (passwordSet.value_or(true) || !server.sealedPassword.empty());
    // Back to the file as a whole, or a later problem with a setting would be said to stand in
    // this server.
    problem.part = FilePart::file;
    problem.server = 0;
    return true;
}

bool ValueCheck::takeMoreServers(const Json& value, std::vector<FileServer>& servers)
{
    if (!value.is_array())
        return wrongType(key::moreServers, JsonKind::list);
    // The list leaves out the first server, so one is added before comparing: a list of three
    // makes four servers. The count is refused before any entry is read.
    if (value.size() + 1 > static_cast<std::size_t>(mostServers)) {
        problem.first = static_cast<unsigned>(value.size() + 1);
        problem.second = static_cast<unsigned>(mostServers);
        return fail(FileProblemKind::tooManyServers, key::moreServers);
    }
    for (const Json& entry : value) {
        // A new one each time round, so that nothing an entry leaves out is carried over from the
        // entry before.
        FileServer server;
        // The list's first entry is server 2, since the first server counts as 1. The number
        // follows from how many have been taken, so an entry must be appended only after it has
        // passed.
        if (!takeServer(entry, static_cast<unsigned>(servers.size() + 2), server))
            return false;
        servers.push_back(server);
    }
    return true;
}

// Every server's name is its own, and each choice of one names a server of the file; a file
// that names no servers leaves the choices to the list they come into.
bool ValueCheck::takeServerChoices(SettingsFile& file)
{
    if (!file.server)
        return true;
    // An unnamed first server goes by its host. With the host "proxy.lan" and no name, a second
    // server named "proxy.lan" is therefore a duplicate: the problem gives server 2, and 1 as the
    // one that has the name already.
    std::vector<std::string> names{file.server->name.empty() ? file.server->host : file.server->name};
    for (const FileServer& later : file.moreServers.value_or(std::vector<FileServer>{})) {
        // Names are compared byte for byte, so two that differ only in case count as different.
        auto earlier = std::find(names.begin(), names.end(), later.name);
        if (earlier != names.end()) {
            problem.part = FilePart::server;
            // At this point names holds exactly the servers before this one, so its size plus one
            // is this server's number.
            problem.server = static_cast<unsigned>(names.size() + 1);
            problem.first = static_cast<unsigned>(earlier - names.begin() + 1);
            problem.value = later.name;
            return fail(FileProblemKind::serverNameTwice, key::name);
        }
        names.push_back(later.name);
    }
    auto named = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // A pinned server that is set but empty means no server is pinned, so it has no name to look
    // up.
    if (file.pinnedServer && !file.pinnedServer->empty() && !named(*file.pinnedServer)) {
        problem.value = *file.pinnedServer;
        return fail(FileProblemKind::unknownServer, key::pinnedServer);
    }
    // The test for mappings is part of the loop's condition, so a file without any runs it no
    // times.
    for (std::size_t index = 0; file.mappings && index < file.mappings->size(); ++index) {
        const std::string& server = (*file.mappings)[index].server;
        if (!server.empty() && !named(server)) {
            // The place has to be set again here, because takeMappings cleared it when it
            // finished.
            problem.part = FilePart::mapping;
            problem.mapping = static_cast<unsigned>(index + 1);
            problem.value = server;
            return fail(FileProblemKind::unknownServer, mappingKey::server);
        }
    }
    return true;
}

// Takes the three required keys in order, then the optional ones, and the check for unknown keys
// last. An optional key that is absent leaves the mapping's default.
bool ValueCheck::takeMapping(const Json& value, MappingValue& mapping)
{
    // An entry that is no object has no key to name; the mapping's number says where it is.
    if (!value.is_object())
        return wrongType("", JsonKind::object);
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
        // The name is held to its own rule for mappings, not the one for servers, and is copied
        // only after it has passed.
        if (FieldCheck check = checkMappingName(text); !check) {
            problem.first = check.found;
            problem.second = static_cast<unsigned>(maxMappingNameLength);
            return fail(fileProblemKindOf(check.fault), mappingKey::name);
        }
        mapping.name = text;
    }
    if (const Json* forward = member(value, mappingKey::forward)) {
        std::optional<bool> on;
        if (!takeFlag(*forward, mappingKey::forward, on))
            return false;
        mapping.forwarding = *on;
    }
    if (const Json* server = member(value, mappingKey::server); server != nullptr && !takeServerName(*server, mapping.server))
        return false;
    // An absent limit keeps the mapping's default; the rule is not asked about it.
    if (const Json* idle = member(value, mappingKey::idleMinutes);
        idle != nullptr
        && !takeLimit(*idle, mappingKey::idleMinutes, isIdleMinutes, maxIdleMinutes, mapping.idleMinutes))
        return false;
    if (const Json* most = member(value, mappingKey::mostClients);
        most != nullptr
        && !takeLimit(*most, mappingKey::mostClients, isMostClients, maxClientsLimit, mapping.mostClients))
        return false;
    return onlyKnownKeys(value, {mappingKey::localPort, mappingKey::address, mappingKey::remotePort, mappingKey::name,
                                 mappingKey::forward, mappingKey::server, mappingKey::idleMinutes,
                                 mappingKey::mostClients});
}

bool ValueCheck::takeMappings(const Json& value, std::vector<MappingValue>& mappings)
{
    if (!value.is_array())
        return wrongType(key::mappings, JsonKind::list);
    // Checked before any entry is read, which also bounds the comparison of every pair further
    // down.
    if (value.size() > static_cast<std::size_t>(mostMappings)) {
        problem.first = static_cast<unsigned>(value.size());
        problem.second = static_cast<unsigned>(mostMappings);
        return fail(FileProblemKind::tooManyMappings, key::mappings);
    }
    problem.part = FilePart::mapping;
    for (const Json& entry : value) {
        // Counted from 1 and set before the entry is read, so that every failure in takeMapping
        // carries the right number.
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
                // The clash is between two mappings, so it is placed at the file, with both
                // numbers given. If mappings 1 and 3 both forward from port 1080, mapping is 3,
                // first is 1 and second is 1080. Were either of them switched off, the pair would
                // pass.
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
    // True for signed and unsigned whole numbers alike, but not for floating point: 100 passes and
    // 100.0 does not.
    return value.is_number_integer() && value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min()
           && value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
}

// All the entries are checked before the first is written, so on false the output is untouched.
// The caller's array must have room for count numbers.
bool coordinates(const Json& value, std::size_t count, std::int32_t* out)
{
    if (!value.is_array() || value.size() != count || !std::all_of(value.begin(), value.end(), isCoordinate))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int32_t>(value[i].get<std::int64_t>());
    return true;
}

bool ValueCheck::takePlacement(const Json& value, WINDOWPLACEMENT& placement)
{
    placement = {};
    // Windows requires the length to be filled in before the structure is handed to
    // SetWindowPlacement.
    placement.length = sizeof placement;
    // Both lambdas search value as an object, so they must run only after it is known to be one;
    // the chain of conditions below sees to that.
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
    // Without initial values: they may be read only where whole is true, which is why the size
    // test below asks for whole first.
    std::int32_t minimized[2], maximized[2], normal[4];
    // Exactly five keys, with each of the five found by name, leaves no room for an unknown one,
    // so no separate key check is needed.
    bool whole = value.is_object() && value.size() == 5 && number(key::flags, placement.flags)
                 && number(key::show, placement.showCmd) && points(key::minimized, 2, minimized)
                 && points(key::maximized, 2, maximized) && points(key::normal, 4, normal);
    // As the registry's copy: a window that has no size is none a save wrote.
    if (!whole || normal[2] <= normal[0] || normal[3] <= normal[1])
        return fail(FileProblemKind::windowValue, key::placement);
    // Minimized and maximized each hold x then y; normal holds left, top, right and bottom. 100,
    // 100, 900, 700 is a window of 800 by 600, while 100, 100, 100, 700 has no width and was
    // refused above.
    placement.ptMinPosition = {minimized[0], minimized[1]};
    placement.ptMaxPosition = {maximized[0], maximized[1]};
    placement.rcNormalPosition = {normal[0], normal[1], normal[2], normal[3]};
    return true;
}

bool ValueCheck::takeWidths(const Json& value, ColumnWidths& widths)
{
    // From the first builds' five columns to all of today's, as the registry's copy.
    std::int32_t read[std::tuple_size_v<ColumnWidths>];
    // The size is compared with the array's before coordinates writes into it; the other way
    // round, a long list would run past its end.
    if (!value.is_array() || value.size() < 5 || value.size() > widths.size() || !coordinates(value, value.size(), read))
        return fail(FileProblemKind::windowValue, key::widths);
    // Columns that the list does not reach stay unsized: a list of five sets the first five and
    // leaves the rest at this value.
    widths.fill(unsizedColumn);
    for (std::size_t column = 0; column < value.size(); ++column) {
        // A negative number passes only as the mark for an unsized column; any other is refused.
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
        // A number that is negative or has a fraction counts as another version, not as a wrong
        // type. A file that leaves the key out passes.
        if (!version->is_number_unsigned() || version->get<std::uint64_t>() != settingsFileVersion) {
            problem.value = version->dump();
            return fail(FileProblemKind::otherVersion, key::version);
        }
    }
    // The server is created inside the call, after the test for its key, so file.server is set
    // exactly when the file has one. The 0 marks it as the first server.
    if (const Json* server = member(document, key::server);
        server != nullptr && !takeServer(*server, 0, file.server.emplace()))
        return false;
    if (const Json* more = member(document, key::moreServers)) {
        // Relies on the first server having been read just above; a list of later servers alone is
        // refused as missing it.
        if (!file.server)
            return fail(FileProblemKind::missingKey, key::server);
        if (!takeMoreServers(*more, file.moreServers.emplace()))
            return false;
    }
    if (const Json* pinned = member(document, key::pinnedServer)) {
        if (!pinned->is_string())
            return wrongType(key::pinnedServer, JsonKind::text);
        // Three outcomes are kept apart: no key leaves the choice unset, an empty text sets it to
        // empty, which means in order, and anything else must pass as a server name.
        if (!pinned->get_ref<const std::string&>().empty()
            && !takeServerName(*pinned, file.pinnedServer.emplace()))
            return false;
        if (!file.pinnedServer)
            file.pinnedServer.emplace();
    }
    // Pairs each key with the optional it fills, so that all six go through one check. Their order
    // here decides which of several bad flags is reported.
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
    // Read after the settings and the window, so a problem in any of those is reported before one
    // in a mapping.
    if (const Json* mappings = member(document, key::mappings);
        mappings != nullptr && !takeMappings(*mappings, file.mappings.emplace()))
        return false;
    // Needs everything above to have been taken: the choices in the mappings can be looked up only
    // once all the servers' names are known.
    if (!takeServerChoices(file))
        return false;
    // An unknown key at the top level is reported only when everything known has passed, choices
    // of servers included.
    return onlyKnownKeys(document, {key::version, key::server, key::moreServers, key::pinnedServer, key::lanClients,
                                    key::remoteNames, key::notifyFailures, key::readyConnection, key::logFile,
                                    key::keepAlive, key::allowedClients, key::placement, key::widths, key::mappings});
}

}  // namespace

// On false the file may be partly filled with whatever was taken before the problem, so the caller
// must not use it. The problem is written only on false.
bool checkSettingsValues(const Json& document, SettingsFile& file, FileProblem& problem)
{
    // One for each call, as the problem it gathers must start from its defaults.
    ValueCheck values;
    if (values.takeFile(document, file))
        return true;
    problem = values.problem;
    return false;
}
