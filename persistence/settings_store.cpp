// The proxy server and the saved mapping list in the current user's registry.
#include "persistence/settings_store.h"

#include "engine/proxy_settings.h"

#include <windows.h>

#include <cstring>

namespace {

const char settingsKey[] = "Software\\Quillor";

// A host the Socks server dialog accepts, with its terminator.
constexpr DWORD hostValueLimit = ProxySettings::maxHostLength + 1;

// The settings key, opened for one operation, or created on the first start.
class RegistryKey {
public:
    RegistryKey()
    {
        char emptyClass[] = "";
        if (RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &opened, nullptr)
            != ERROR_SUCCESS)
            opened = nullptr;
    }
    ~RegistryKey()
    {
        if (opened != nullptr)
            RegCloseKey(opened);
    }

    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY handle() const { return opened; }

private:
    HKEY opened = nullptr;
};

}  // namespace

void loadSettings(ByteBuffer& buffer)
{
    RegistryKey key;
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
}

void saveSettings(ByteBuffer& buffer)
{
    RegistryKey key;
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
}
