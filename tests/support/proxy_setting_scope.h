// Windows' proxy setting for the current user, set by a test as Windows' own dialog stores it and
// put back as it was when the test is done.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr wchar_t settingsPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t connectionsPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The flags of DefaultConnectionSettings, as Windows' Internet Options writes them.
constexpr DWORD flagDirect = 1, flagProxy = 2, flagScript = 4, flagAutoDetect = 8;

struct SavedValue {
    const wchar_t* path;
    const wchar_t* name;
    std::optional<std::pair<DWORD, std::vector<BYTE>>> value;
};

// Sets the user's proxy setting the way Windows' own dialog stores it, both where Windows reads it
// and where Wine does, and puts back what was there when it goes.
class ProxySettingScope {
public:
    ProxySettingScope()
    {
        HKEY key = nullptr;
        connectionsExisted = RegOpenKeyExW(HKEY_CURRENT_USER, connectionsPath, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (key != nullptr)
            RegCloseKey(key);
        for (SavedValue& saved : values)
            saved.value = readValue(saved.path, saved.name);
    }
    ~ProxySettingScope()
    {
        for (const SavedValue& saved : values) {
            if (saved.value)
                EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, saved.path, saved.name, saved.value->first,
                                          saved.value->second.data(), static_cast<DWORD>(saved.value->second.size())),
                          ERROR_SUCCESS);
            else
                RegDeleteKeyValueW(HKEY_CURRENT_USER, saved.path, saved.name);
        }
        if (!connectionsExisted)
            RegDeleteKeyW(HKEY_CURRENT_USER, connectionsPath);
    }
    ProxySettingScope(const ProxySettingScope&) = delete;
    ProxySettingScope& operator=(const ProxySettingScope&) = delete;

    // Windows reads the binary DefaultConnectionSettings, which its dialog writes together with
    // the older ProxyEnable, ProxyServer, ProxyOverride and AutoConfigURL values; Wine 8 reads only
    // the binary one. Both are written.
    void set(DWORD flags, const std::string& proxy, const std::string& bypass, const std::string& scriptUrl)
    {
        std::vector<BYTE> blob;
        auto putNumber = [&blob](DWORD value) {
            for (int i = 0; i < 4; ++i)
                blob.push_back(static_cast<BYTE>(value >> (8 * i)));
        };
        auto putText = [&](const std::string& text) {
            putNumber(static_cast<DWORD>(text.size()));
            blob.insert(blob.end(), text.begin(), text.end());
        };
        putNumber(0x46);  // the layout's version
        putNumber(++changes);
        putNumber(flags);
        putText(proxy);
        putText(bypass);
        putText(scriptUrl);
        blob.resize(blob.size() + 32, 0);  // what Windows keeps of the last auto-detection
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, connectionsPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, connectionsPath, L"DefaultConnectionSettings", REG_BINARY,
                                  blob.data(), static_cast<DWORD>(blob.size())),
                  ERROR_SUCCESS);

        DWORD enable = (flags & flagProxy) ? 1 : 0;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settingsPath, L"ProxyEnable", REG_DWORD, &enable, sizeof enable),
                  ERROR_SUCCESS);
        setText(L"ProxyServer", proxy);
        setText(L"ProxyOverride", bypass);
        if (flags & flagScript)
            setText(L"AutoConfigURL", scriptUrl);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, settingsPath, L"AutoConfigURL");
    }

private:
    static std::optional<std::pair<DWORD, std::vector<BYTE>>> readValue(const wchar_t* path, const wchar_t* name)
    {
        DWORD type = 0, size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> data(size);
        if (RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        data.resize(size);
        return std::make_pair(type, data);
    }
    void setText(const wchar_t* name, const std::string& text)
    {
        std::wstring value(text.begin(), text.end());  // the tests' settings are ASCII
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, settingsPath, name, REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    bool connectionsExisted = false;
    DWORD changes = 1000;
    SavedValue values[5] = {
        {connectionsPath, L"DefaultConnectionSettings", std::nullopt},
        {settingsPath, L"ProxyEnable", std::nullopt},
        {settingsPath, L"ProxyServer", std::nullopt},
        {settingsPath, L"ProxyOverride", std::nullopt},
        {settingsPath, L"AutoConfigURL", std::nullopt},
    };
};
