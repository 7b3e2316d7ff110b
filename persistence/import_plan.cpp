// What an import of a settings file does to the list and the settings, worked out as values.
#include "persistence/import_plan.h"

#include "persistence/server_list.h"
#include "persistence/settings_file_io.h"

#include <algorithm>

ImportPlan planImport(const std::vector<MappingValue>& list, const std::vector<MappingValue>& fileMappings)
{
    ImportPlan plan;
    for (const MappingValue& mapping : fileMappings) {
        if (std::any_of(list.begin(), list.end(), [&](const MappingValue& own) { return own.sameRule(mapping); })) {
            plan.skipped.push_back(mapping);
            continue;
        }
        AddedMapping added{mapping, -1};
        // The file's own mappings never share a forwarded port; the list's may hold one of theirs.
        for (std::size_t row = 0; mapping.forwarding && row < list.size(); ++row)
            if (list[row].forwarding && list[row].localPort == mapping.localPort) {
                added.value.forwarding = false;
                added.heldBy = static_cast<int>(row);
                break;
            }
        plan.added.push_back(added);
    }
    plan.addFits = list.size() + plan.added.size() <= static_cast<std::size_t>(mostMappings);
    return plan;
}

namespace {

// The file's later servers in place of the list's, each keeping the password it has where the
// file names the same user at the same name and says there is one; its name for the first, and
// its pinned choice. A file without later servers leaves the list's as they are, under names
// that are not the first's.
void takeServers(const SettingsFile& file, SettingsValue& settings)
{
    if (!file.server)
        return;
    const std::vector<ServerValue> before = settings.laterServers;
    settings.serverName = file.server->name;
    settings.serverKind = file.server->kind;
    settings.loginAtOnce = file.server->loginAtOnce;
    settings.windowsSignIn = file.server->windowsSignIn;
    if (file.moreServers) {
        settings.laterServers.clear();
        for (const FileServer& entry : *file.moreServers) {
            ServerValue server = serverValueOf(entry);
            auto kept = std::find_if(before.begin(), before.end(), [&](const ServerValue& own) {
                return own.name == entry.name && own.user == entry.user;
            });
            if (entry.passwordSet && kept != before.end())
                server.password = kept->password;
            settings.laterServers.push_back(server);
        }
    }
    std::vector<std::string> taken{firstServerName(settings)};
    for (ServerValue& server : settings.laterServers) {
        server.name = uniqueServerName(server.name, taken);
        taken.push_back(server.name);
    }
    if (file.pinnedServer)
        settings.pinnedServer = *file.pinnedServer;
    forgetPinIfGone(settings);
    settings.unreadable.servers = false;
}

// The SOCKS server and the other settings of the file over those there are.
void takeSettings(const SettingsFile& file, ImportedValues& after)
{
    SettingsValue& settings = after.settings;
    UnreadableValues& unreadable = settings.unreadable;
    if (file.server) {
        const FileServer& server = *file.server;
        bool sameUser = !unreadable.user && server.user == settings.user;
        // One that could not be read is still the one stored for this user, and stays as it is.
        bool stored = settings.password[0] != '\0' || unreadable.password;
        copyCut(settings.host, server.host.c_str());
        settings.port = server.port;
        copyCut(settings.user, server.user.c_str());
        unreadable.host = unreadable.port = unreadable.user = false;
        if (!(sameUser && server.passwordSet && stored)) {
            wipe(settings.password, sizeof settings.password);
            unreadable.password = false;
            after.passwordWanted = server.passwordSet;
        }
    }
    auto take = [](const std::optional<bool>& fromFile, bool& setting, bool& unreadableSetting) {
        if (!fromFile)
            return;
        setting = *fromFile;
        unreadableSetting = false;
    };
    take(file.lanClients, settings.lanClients, unreadable.lanClients);
    take(file.remoteNames, settings.remoteNames, unreadable.remoteNames);
    take(file.notifyFailures, settings.notifyFailures, unreadable.notifyFailures);
    take(file.readyConnection, settings.readyConnection, unreadable.readyConnection);
    take(file.logFile, settings.logFile, unreadable.logFile);
    take(file.keepAlive, settings.keepAlive, unreadable.keepAlive);
    if (file.allowedClients) {
        settings.allowedClients = *file.allowedClients;
        unreadable.allowedClients = false;
    }
    takeServers(file, settings);
}

}  // namespace

ImportedValues importInto(const SettingsValue& settings, const std::vector<MappingValue>& list,
                          const SettingsFile& file, ImportMode mode)
{
    ImportedValues after;
    after.settings = settings;
    after.list = list;
    ImportPlan plan = file.mappings ? planImport(list, *file.mappings) : ImportPlan{};
    after.afterAdd = list.size() + plan.added.size();
    if (mode == ImportMode::add && !plan.addFits) {
        after.fits = false;
        return after;
    }
    takeSettings(file, after);
    if (file.mappings && mode == ImportMode::replace) {
        after.list = *file.mappings;
        after.replaced = true;
    } else {
        for (const AddedMapping& added : plan.added)
            after.list.push_back(added.value);
    }
    // The list is the user's to keep from now on, as after any change of it.
    if (after.replaced || !plan.added.empty())
        after.settings.unreadable.list = after.settings.unreadable.details = false;
    return after;
}

ImportCheck checkImportFile(const std::wstring& path, const std::vector<MappingValue>& list,
                            const SettingsValue& settings)
{
    ImportCheck check;
    check.path = path;
    check.read = readSettingsFile(path);
    check.list = list;
    check.settings = settings;
    if (check.read.file && check.read.file->mappings)
        check.plan = planImport(list, *check.read.file->mappings);
    return check;
}
