// The one SOCKS5 server that every mapping's connections go through, and how they log in to it.
#include "engine/proxy_settings.h"

#include "engine/text_field.h"

#include <windows.h>

#include <cstring>

ProxySettings::ProxySettings()
{
    copyCut(host, defaultHost);
}

void ProxySettings::copyHost(HostText& out) const
{
    std::lock_guard<std::mutex> guard(textLock);
    std::memcpy(out, host, sizeof host);
}

void ProxySettings::setHost(const char* text)
{
    std::lock_guard<std::mutex> guard(textLock);
    copyCut(host, text);
}

void ProxySettings::copyLogin(LoginText& userOut, LoginText& passwordOut) const
{
    // One lock spans both copies, so the user and password come from the same setLogin.
    std::lock_guard<std::mutex> guard(textLock);
    std::memcpy(userOut, user, sizeof user);
    std::memcpy(passwordOut, password, sizeof password);
}

void ProxySettings::setLogin(const char* userText, const char* passwordText)
{
    std::lock_guard<std::mutex> guard(textLock);
    // copyCut leaves bytes past the new terminator alone: "abc" over "longsecret" would keep
    // "secret" in memory.
    wipe(password, sizeof password);
    copyCut(user, userText);
    copyCut(password, passwordText);
}

void wipe(char* secret, std::size_t size)
{
    SecureZeroMemory(secret, size);
}
