// The proxy server and the saved mapping list in the current user's registry.
#include "persistence/settings_store.h"

#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "persistence/registry_key.h"
#include "persistence/sealed_value.h"

#include <windows.h>

#include <cstring>

namespace {

const char settingsKey[] = "Software\\Quillor";

// A host the Socks server dialog accepts, with its terminator.
constexpr DWORD hostValueLimit = ProxySettings::maxHostLength + 1;

// A user name the Socks server dialog accepts, with its terminator.
constexpr DWORD userValueLimit = ProxySettings::maxLoginLength + 1;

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

// A setting at its default has no value, so that a registry which never saw it stays as it was.
void writeFlag(HKEY key, const char* name, bool value, bool byDefault)
{
    DWORD stored = value ? 1 : 0;
    if (value == byDefault)
        RegDeleteValueA(key, name);
    else
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored);
}

void loadLogin(HKEY key)
{
    char user[userValueLimit + 1] = {};
    DWORD size = userValueLimit;
    if (RegQueryValueExA(key, "socks_user", nullptr, nullptr, reinterpret_cast<BYTE*>(user), &size) == ERROR_SUCCESS)
        user[size] = '\0';
    else
        user[0] = '\0';
    ProxySettings::LoginText password;
    // A password that does not unseal for this user reads as none: the server then refuses the
    // login, as it would a wrong one.
    loadSealed(key, "socks_password", password, sizeof password);
    proxySettings.setLogin(user, password);
    wipe(password, sizeof password);
}

void saveLogin(HKEY key)
{
    ProxySettings::LoginText user, password;
    proxySettings.copyLogin(user, password);
    if (user[0] == '\0')
        RegDeleteValueA(key, "socks_user");
    else
        RegSetValueExA(key, "socks_user", 0, REG_SZ, reinterpret_cast<const BYTE*>(user),
                       static_cast<DWORD>(std::strlen(user) + 1));
    // A password that cannot be sealed is not stored at all; the one stored before stays.
    if (password[0] == '\0')
        RegDeleteValueA(key, "socks_password");
    else
        storeSealed(key, "socks_password", password);
    wipe(password, sizeof password);
}

}  // namespace

void loadSettings(ByteBuffer& buffer)
{
    RegistryKey key(settingsKey, KEY_ALL_ACCESS, true);
    if (key.handle() == nullptr)
        return;

    // One byte beyond what is read, so a value without a terminator still ends.
    char host[hostValueLimit + 1] = {};
    DWORD size = hostValueLimit;
    if (RegQueryValueExA(key.handle(), "socks_addr", nullptr, nullptr, reinterpret_cast<BYTE*>(host), &size)
        == ERROR_SUCCESS) {
        host[size] = '\0';
        proxySettings.setHost(host);
    }

    std::uint8_t port[4] = {};
    size = sizeof port;
    // A value shorter than two bytes holds no port.
    if (RegQueryValueExA(key.handle(), "socks_port", nullptr, nullptr, port, &size) == ERROR_SUCCESS && size >= 2)
        proxySettings.port = static_cast<std::uint16_t>(port[0] | port[1] << 8);

    // Without a block the query would only report the size, and capacity would claim bytes that are not there.
    if (buffer.base != nullptr) {
        size = savedListSize;
        if (RegQueryValueExA(key.handle(), "savedata", nullptr, nullptr, buffer.base, &size) == ERROR_SUCCESS)
            buffer.capacity = static_cast<std::int32_t>(size);
    }

    readFlag(key.handle(), "lan_clients", lanClients);
    bool remoteNames = false;
    if (readFlag(key.handle(), "remote_dns", remoteNames))
        proxySettings.remoteNames = remoteNames;
    loadLogin(key.handle());
}

void saveSettings(ByteBuffer& buffer)
{
    RegistryKey key(settingsKey, KEY_ALL_ACCESS, true);
    if (key.handle() == nullptr)
        return;

    ProxySettings::HostText host;
    proxySettings.copyHost(host);
    RegSetValueExA(key.handle(), "socks_addr", 0, REG_SZ, reinterpret_cast<const BYTE*>(host),
                   static_cast<DWORD>(std::strlen(host) + 1));

    DWORD port = proxySettings.port;
    RegSetValueExA(key.handle(), "socks_port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port);

    // A buffer without a block holds no list, which is not the same as an empty one.
    if (buffer.base != nullptr)
        RegSetValueExA(key.handle(), "savedata", 0, REG_BINARY, buffer.base,
                       static_cast<DWORD>(buffer.cursor - buffer.base));

    writeFlag(key.handle(), "lan_clients", lanClients, true);
    writeFlag(key.handle(), "remote_dns", proxySettings.remoteNames, false);
    saveLogin(key.handle());
}
