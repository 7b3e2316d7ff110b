// The proxy server and the saved mapping list in the current user's registry.
#include "persistence/settings_store.h"

#include "engine/allowed_clients.h"
#include "persistence/mapping_rules.h"
#include "persistence/registry_key.h"
#include "persistence/sealed_value.h"
#include "persistence/sign_in_start.h"
#include "persistence/stored_servers.h"
#include "persistence/unicode_text.h"

#include <cstring>
#include <string>

namespace {

// A host the Socks server dialog accepts, with its terminator.
constexpr DWORD hostValueLimit = sizeof(SettingsValue::host);

// The most UTF-16 units a user name of at most 255 UTF-8 bytes takes, and a terminator.
constexpr DWORD userValueCharacters = sizeof(SettingsValue::user);

// A value that was there and could not be read; a missing one is only missing.
bool unreadable(LSTATUS result)
{
    return result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND;
}

// A REG_DWORD of 4 bytes; `value` stays as it is for a missing value, and for one of another
// type or size, which is unreadable.
void readFlag(HKEY key, const char* name, bool& value, bool& unreadableValue)
{
    DWORD stored = 0;
    DWORD size = sizeof stored;
    DWORD type = REG_NONE;
    LSTATUS result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size);
    if (result == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof stored))
        result = ERROR_INVALID_DATA;
    unreadableValue = unreadable(result);
    if (result == ERROR_SUCCESS)
        value = stored != 0;
}

// Notes the first failure among a save's registry calls; true when this one went through.
bool wentThrough(LSTATUS result, SaveReport& report)
{
    if (result == ERROR_SUCCESS)
        return true;
    if (report.failure == ERROR_SUCCESS)
        report.failure = result;
    return false;
}

// A value that was not there is as removed as one that was.
bool removed(LSTATUS result, SaveReport& report)
{
    return wentThrough(result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result, report);
}

bool writeText(HKEY key, const char* name, const char* text, SaveReport& report)
{
    return wentThrough(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                      static_cast<DWORD>(std::strlen(text) + 1)),
                       report);
}

// A setting at its default has no value, so that a registry which never saw it stays as it was.
void writeFlag(HKEY key, const char* name, bool value, bool byDefault, SaveReport& report)
{
    DWORD stored = value ? 1 : 0;
    if (value == byDefault)
        removed(RegDeleteValueA(key, name), report);
    else
        wentThrough(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored),
                    report);
}

// A REG_SZ of UTF-16, kept as UTF-8: unreadable when it is of another type, holds half a
// surrogate pair, or takes more than 255 bytes as UTF-8.
LSTATUS loadUser(HKEY key, SettingsValue& settings)
{
    wchar_t user[userValueCharacters + 1] = {};
    DWORD size = userValueCharacters * sizeof(wchar_t);
    DWORD type = REG_NONE;
    LSTATUS result = RegQueryValueExW(key, L"socks_user", nullptr, &type, reinterpret_cast<BYTE*>(user), &size);
    if (result != ERROR_SUCCESS)
        return result;
    std::string utf8;
    // Up to its first terminator, if it has one.
    if (type != REG_SZ || size % sizeof(wchar_t) != 0 || !toUtf8(user, utf8) || !checkUser(utf8))
        return ERROR_INVALID_DATA;
    copyCut(settings.user, utf8.c_str());
    return ERROR_SUCCESS;
}

// A REG_SZ of at most maxAllowedClientsLength characters that reads as a list; anything else is
// unreadable, and reads as none.
LSTATUS loadAllowedClients(HKEY key, SettingsValue& settings)
{
    char text[maxAllowedClientsLength + 2] = {};
    DWORD size = maxAllowedClientsLength + 1;
    DWORD type = REG_NONE;
    LSTATUS result = RegQueryValueExA(key, "allowed_clients", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (result != ERROR_SUCCESS)
        return result;
    text[size] = '\0';
    AllowedClients list;
    std::string bad;
    if (type != REG_SZ || !AllowedClients::parse(text, list, bad))
        return ERROR_INVALID_DATA;
    settings.allowedClients = text;
    return ERROR_SUCCESS;
}

void loadLogin(HKEY key, SettingsValue& settings)
{
    settings.unreadable.user = unreadable(loadUser(key, settings));
    // A password that cannot be read reads as none: the server then refuses the login, as it
    // would a wrong one.
    settings.unreadable.password = loadSealed(key, "socks_password", settings.password, sizeof settings.password)
                                   == SealedRead::unreadable;
}

bool writeUser(HKEY key, const char* user, SaveReport& report)
{
    std::wstring text = fromUtf8(user);
    return wentThrough(RegSetValueExW(key, L"socks_user", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                       report);
}

void saveLogin(HKEY key, const SettingsValue& settings, SaveReport& report)
{
    const UnreadableValues& leftAlone = settings.unreadable;
    // No user, no login: a password kept for it would be a secret kept for nothing. A user that
    // could not be read is no such choice.
    bool noLogin = settings.user[0] == '\0' && !leftAlone.user;
    if (!leftAlone.user) {
        bool userSaved = noLogin ? removed(RegDeleteValueA(key, "socks_user"), report)
                                 : writeUser(key, settings.user, report);
        if (!userSaved)
            return;
    }
    if (leftAlone.password)
        return;
    if (noLogin || settings.password[0] == '\0') {
        removed(RegDeleteValueA(key, "socks_password"), report);
        return;
    }
    SealedBlob sealed;
    if (!seal(settings.password, sealed)) {
        // Never in clear text, and the one stored before belongs to an earlier choice.
        report.passwordNotSealed = true;
        removed(RegDeleteValueA(key, "socks_password"), report);
        return;
    }
    // The user just written must not go on with the password of the one before; the save is
    // reported as failed already, whatever the removal gives.
    if (!wentThrough(RegSetValueExA(key, "socks_password", 0, REG_BINARY, sealed.blob.pbData, sealed.blob.cbData),
                     report))
        RegDeleteValueA(key, "socks_password");
}

}  // namespace

SettingsValue loadSettings(ByteBuffer& buffer)
{
    SettingsValue settings;
    settings.startAtSignIn = startsAtSignIn();
    RegistryKey key(settingsKeyPath, KEY_QUERY_VALUE, true);
    if (key.handle() == nullptr)
        return settings;
    // A key no save ever wrote into (just made, or made by a start that ended before its first
    // save) is a new user's: its ports take this computer's clients alone until the user says
    // otherwise. Every save writes "socks_addr" and the list, so an earlier build's key is never
    // empty, and there a missing "lan_clients" keeps what that build did: every interface.
    DWORD values = 0;
    if (RegQueryInfoKeyA(key.handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr)
            == ERROR_SUCCESS
        && values == 0)
        settings.lanClients = false;

    // One byte beyond what is read, so a value without a terminator still ends.
    // Of any type, as long as it fits.
    char host[hostValueLimit + 1] = {};
    DWORD size = hostValueLimit;
    LSTATUS result = RegQueryValueExA(key.handle(), "socks_addr", nullptr, nullptr, reinterpret_cast<BYTE*>(host), &size);
    host[result == ERROR_SUCCESS ? size : 0] = '\0';
    // A host the dialog would refuse is not used by half: it stays as it is, unread.
    if (result == ERROR_SUCCESS && !checkAddress(host, ProxySettings::maxHostLength))
        result = ERROR_INVALID_DATA;
    settings.unreadable.host = unreadable(result);
    if (result == ERROR_SUCCESS)
        copyCut(settings.host, host);

    std::uint8_t port[4] = {};
    size = sizeof port;
    result = RegQueryValueExA(key.handle(), "socks_port", nullptr, nullptr, port, &size);
    // A value shorter than two bytes holds no port, and 0 is none that the dialog takes.
    if (result == ERROR_SUCCESS && (size < 2 || !checkPort(port[0] | port[1] << 8)))
        result = ERROR_INVALID_DATA;
    settings.unreadable.port = unreadable(result);
    if (result == ERROR_SUCCESS)
        settings.port = static_cast<std::uint16_t>(port[0] | port[1] << 8);

    // Without a block the query would only report the size, and capacity would claim bytes that
    // are not there; the list that is there stays unread, and so stays as it is.
    result = ERROR_NOT_ENOUGH_MEMORY;
    if (buffer.base != nullptr) {
        size = savedListSize;
        result = RegQueryValueExA(key.handle(), "savedata", nullptr, nullptr, buffer.base, &size);
    }
    settings.unreadable.list = unreadable(result);
    if (result == ERROR_SUCCESS)
        buffer.capacity = static_cast<std::int32_t>(size);

    readFlag(key.handle(), "lan_clients", settings.lanClients, settings.unreadable.lanClients);
    readFlag(key.handle(), "remote_dns", settings.remoteNames, settings.unreadable.remoteNames);
    readFlag(key.handle(), "ready_connection", settings.readyConnection, settings.unreadable.readyConnection);
    readFlag(key.handle(), "notify_failures", settings.notifyFailures, settings.unreadable.notifyFailures);
    readFlag(key.handle(), "log_file", settings.logFile, settings.unreadable.logFile);
    readFlag(key.handle(), "keep_alive", settings.keepAlive, settings.unreadable.keepAlive);
    settings.unreadable.allowedClients = unreadable(loadAllowedClients(key.handle(), settings));
    loadLogin(key.handle(), settings);
    loadStoredServers(key.handle(), settings);
    return settings;
}

SaveReport saveSettings(HKEY key, const SettingsValue& settings, const ByteBuffer& buffer)
{
    SaveReport report;
    const UnreadableValues& leftAlone = settings.unreadable;
    if (!leftAlone.host)
        writeText(key, "socks_addr", settings.host, report);

    DWORD port = settings.port;
    if (!leftAlone.port)
        wentThrough(RegSetValueExA(key, "socks_port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port),
                    report);

    // A buffer without a block holds no list, which is not the same as an empty one. The list is
    // one value, so it is written whole or not at all.
    if (buffer.base != nullptr && !leftAlone.list)
        wentThrough(RegSetValueExA(key, "savedata", 0, REG_BINARY, buffer.base,
                                   static_cast<DWORD>(buffer.cursor - buffer.base)),
                    report);

    if (!leftAlone.lanClients)
        writeFlag(key, "lan_clients", settings.lanClients, true, report);
    if (!leftAlone.remoteNames)
        writeFlag(key, "remote_dns", settings.remoteNames, false, report);
    if (!leftAlone.readyConnection)
        writeFlag(key, "ready_connection", settings.readyConnection, false, report);
    if (!leftAlone.notifyFailures)
        writeFlag(key, "notify_failures", settings.notifyFailures, true, report);
    if (!leftAlone.logFile)
        writeFlag(key, "log_file", settings.logFile, false, report);
    if (!leftAlone.keepAlive)
        writeFlag(key, "keep_alive", settings.keepAlive, true, report);
    if (!leftAlone.allowedClients) {
        if (settings.allowedClients.empty())
            removed(RegDeleteValueA(key, "allowed_clients"), report);
        else
            writeText(key, "allowed_clients", settings.allowedClients.c_str(), report);
    }
    saveLogin(key, settings, report);
    saveStoredServers(key, settings, report);
    return report;
}

SaveReport saveSettings(const SettingsValue& settings, const ByteBuffer& buffer)
{
    RegistryKey key(settingsKeyPath, KEY_SET_VALUE, true);
    if (key.handle() == nullptr) {
        SaveReport report;
        report.failure = key.status();
        return report;
    }
    return saveSettings(key.handle(), settings, buffer);
}
