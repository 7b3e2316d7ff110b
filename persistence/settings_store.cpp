// The proxy server and the saved mapping list in the current user's registry.
#include "persistence/settings_store.h"

#include "persistence/registry_key.h"
#include "persistence/sealed_value.h"
#include "persistence/sign_in_start.h"

#include <cstring>

namespace {

// A host the Socks server dialog accepts, with its terminator.
constexpr DWORD hostValueLimit = sizeof(SettingsValue::host);

// A user name the Socks server dialog accepts, with its terminator.
constexpr DWORD userValueLimit = sizeof(SettingsValue::user);

// A 32-bit flag; false, with `value` unchanged, for a missing value or one of another size.
bool readFlag(HKEY key, const char* name, bool& value)
{
    DWORD stored = 0;
    DWORD size = sizeof stored;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &size) != ERROR_SUCCESS
        || size != sizeof stored)
        return false;
    value = stored != 0;
    return true;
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

void loadLogin(HKEY key, SettingsValue& settings)
{
    char user[userValueLimit + 1] = {};
    DWORD size = userValueLimit;
    if (RegQueryValueExA(key, "socks_user", nullptr, nullptr, reinterpret_cast<BYTE*>(user), &size) == ERROR_SUCCESS) {
        user[size] = '\0';
        setText(settings.user, user);
    }
    // A password that does not unseal for this user reads as none: the server then refuses the
    // login, as it would a wrong one.
    loadSealed(key, "socks_password", settings.password, sizeof settings.password);
}

void saveLogin(HKEY key, const SettingsValue& settings, SaveReport& report)
{
    // No user, no login: a password kept for it would be a secret kept for nothing.
    if (settings.user[0] == '\0') {
        if (removed(RegDeleteValueA(key, "socks_user"), report))
            removed(RegDeleteValueA(key, "socks_password"), report);
        return;
    }
    if (!writeText(key, "socks_user", settings.user, report))
        return;
    if (settings.password[0] == '\0') {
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

    // One byte beyond what is read, so a value without a terminator still ends.
    char host[hostValueLimit + 1] = {};
    DWORD size = hostValueLimit;
    if (RegQueryValueExA(key.handle(), "socks_addr", nullptr, nullptr, reinterpret_cast<BYTE*>(host), &size)
        == ERROR_SUCCESS) {
        host[size] = '\0';
        setText(settings.host, host);
    }

    std::uint8_t port[4] = {};
    size = sizeof port;
    // A value shorter than two bytes holds no port.
    if (RegQueryValueExA(key.handle(), "socks_port", nullptr, nullptr, port, &size) == ERROR_SUCCESS && size >= 2)
        settings.port = static_cast<std::uint16_t>(port[0] | port[1] << 8);

    // Without a block the query would only report the size, and capacity would claim bytes that are not there.
    if (buffer.base != nullptr) {
        size = savedListSize;
        if (RegQueryValueExA(key.handle(), "savedata", nullptr, nullptr, buffer.base, &size) == ERROR_SUCCESS)
            buffer.capacity = static_cast<std::int32_t>(size);
    }

    readFlag(key.handle(), "lan_clients", settings.lanClients);
    readFlag(key.handle(), "remote_dns", settings.remoteNames);
    readFlag(key.handle(), "ready_connection", settings.readyConnection);
    readFlag(key.handle(), "notify_failures", settings.notifyFailures);
    loadLogin(key.handle(), settings);
    return settings;
}

SaveReport saveSettings(HKEY key, const SettingsValue& settings, const ByteBuffer& buffer)
{
    SaveReport report;
    writeText(key, "socks_addr", settings.host, report);

    DWORD port = settings.port;
    wentThrough(RegSetValueExA(key, "socks_port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port),
                report);

    // A buffer without a block holds no list, which is not the same as an empty one. The list is
    // one value, so it is written whole or not at all.
    if (buffer.base != nullptr)
        wentThrough(RegSetValueExA(key, "savedata", 0, REG_BINARY, buffer.base,
                                   static_cast<DWORD>(buffer.cursor - buffer.base)),
                    report);

    writeFlag(key, "lan_clients", settings.lanClients, true, report);
    writeFlag(key, "remote_dns", settings.remoteNames, false, report);
    writeFlag(key, "ready_connection", settings.readyConnection, false, report);
    writeFlag(key, "notify_failures", settings.notifyFailures, true, report);
    saveLogin(key, settings, report);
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
