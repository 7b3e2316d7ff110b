// The settings file as Import and a portable Quillor read it: the whole text checked, as JSON and
// then value by value, before anything is given.
#include "persistence/settings_file.h"

#include "persistence/settings_file_check.h"
#include "persistence/settings_file_text_check.h"

#include <nlohmann/json.hpp>

#include <utility>

SettingsFileRead parseSettingsFile(std::string_view text)
{
    SettingsFileRead read;
    if (!checkSettingsText(text, read.problem))
        return read;
    nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    SettingsFile file;
    if (!checkSettingsValues(document, file, read.problem))
        return read;
    read.file = std::move(file);
    return read;
}

ServerValue serverValueOf(const FileServer& entry)
{
    ServerValue server;
    server.name = entry.name;
    server.host = entry.host;
    server.port = entry.port;
    server.user = entry.user;
    server.remoteNames = entry.remoteNames;
    server.readyConnection = entry.readyConnection;
    server.kind = entry.kind;
    server.loginAtOnce = entry.loginAtOnce;
    server.windowsSignIn = entry.windowsSignIn;
    return server;
}
