// What an export of the settings holds, and what it leaves out.
#include "persistence/settings_file.h"

#include "persistence/server_list.h"

SettingsFile exportedSettings(const SettingsValue& settings, const std::vector<MappingValue>& mappings)
{
    SettingsFile file;
    const UnreadableValues& unreadable = settings.unreadable;
    if (!unreadable.host && !unreadable.port && !unreadable.user) {
        FileServer server;
        server.host = settings.host;
        server.port = settings.port;
        server.user = settings.user;
        // One that could not be read is still there, and still the user's.
        server.passwordSet = settings.user[0] != '\0' && (settings.password[0] != '\0' || unreadable.password);
        server.name = settings.serverName;
        server.kind = settings.serverKind;
        server.loginAtOnce = settings.loginAtOnce;
        server.windowsSignIn = settings.windowsSignIn;
        file.server = server;
        if (!settings.unreadable.servers && !settings.laterServers.empty()) {
            std::vector<FileServer>& more = file.moreServers.emplace();
            for (const ServerValue& later : settings.laterServers) {
                FileServer entry;
                entry.name = later.name;
                entry.host = later.host;
                entry.port = later.port;
                entry.user = later.user;
                entry.passwordSet = !later.user.empty() && !later.password.empty();
                entry.remoteNames = later.remoteNames;
                entry.readyConnection = later.readyConnection;
                entry.kind = later.kind;
                entry.loginAtOnce = later.loginAtOnce;
                entry.windowsSignIn = later.windowsSignIn;
                more.push_back(entry);
            }
        }
        if (!settings.unreadable.servers && !settings.pinnedServer.empty())
            file.pinnedServer = settings.pinnedServer;
    }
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
    file.mappings = mappings;
    return file;
}
