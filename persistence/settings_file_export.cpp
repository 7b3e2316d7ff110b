// What an export of the settings holds, and what it leaves out.
#include "persistence/settings_file.h"

#include "persistence/server_list.h"

namespace {

// All but the password, which a file only says is set.
FileServer fileServerOf(const ServerValue& server)
{
    FileServer entry;
    entry.name = server.name;
    entry.host = server.host;
    entry.port = server.port;
    entry.user = server.user;
    entry.passwordSet = !server.user.empty() && !server.password.empty();
    entry.remoteNames = server.remoteNames;
    entry.readyConnection = server.readyConnection;
    entry.kind = server.kind;
    entry.loginAtOnce = server.loginAtOnce;
    entry.windowsSignIn = server.windowsSignIn;
    return entry;
}

}  // namespace

SettingsFile exportedSettings(const SettingsValue& settings, const std::vector<MappingValue>& mappings)
{
    SettingsFile file;
    const UnreadableValues& unreadable = settings.unreadable;
    if (!unreadable.host && !unreadable.port && !unreadable.user) {
        FileServer server = fileServerOf(serverList(settings).front());
        // A first server that was never named has none in the file, and its boxes are the file's
        // own settings, where earlier builds read them.
        server.name = settings.serverName;
        server.remoteNames = false;
        server.readyConnection = false;
        // One that could not be read is still there, and still the user's.
        server.passwordSet = settings.user[0] != '\0' && (settings.password[0] != '\0' || unreadable.password);
        file.server = server;
        if (!settings.unreadable.servers && !settings.laterServers.empty()) {
            std::vector<FileServer>& more = file.moreServers.emplace();
            for (const ServerValue& later : settings.laterServers)
                more.push_back(fileServerOf(later));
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
