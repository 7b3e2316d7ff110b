// Asks a proxy setup script (a PAC file) through WinHTTP which ways a connection to a remote takes.
#pragma once

#include "engine/handles.h"
#include "engine/proxy_candidate.h"
#include "engine/winhttp_functions.h"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Only made once winHttpFunctions() has given the functions, which stay for the process's life.
struct WinHttpKind {
    using Value = HINTERNET;
    static constexpr HINTERNET none = nullptr;
    static void close(HINTERNET handle) { winHttpFunctions()->WinHttpCloseHandle(handle); }
};
using WinHttpHandle = OwnedHandle<WinHttpKind>;

struct ScriptAnswer {
    DWORD error = 0;  // the WinHTTP error that kept the script from answering; 0 when it did
    // In the script's order; empty where it named only what Quillor cannot speak to.
    std::vector<ProxyCandidate> candidates;
    // Its whole answer, SOCKS and DIRECT entries included (WinHttpGetProxyForUrlEx, Windows 8 on);
    // otherwise WinHttpGetProxyForUrl's, which has only its HTTP proxies up to its first DIRECT.
    bool whole = false;
};

class SetupScripts {
public:
    // Opens the WinHTTP sessions the scripts are fetched and run in, each step of a download
    // bounded by stepLimitMs, with winHttp's functions (not null).
    SetupScripts(const WinHttpFunctions* winHttp, int stepLimitMs);
    SetupScripts(const SetupScripts&) = delete;
    SetupScripts& operator=(const SetupScripts&) = delete;

    // What the script at scriptUrl gives for http://host:port/. Any thread may ask. Where only
    // WinHttpGetProxyForUrl runs scripts, one asks at a time, and none waits for another longer
    // than stepLimitMs.
    ScriptAnswer ask(const std::wstring& scriptUrl, const std::string& host, std::uint16_t port);

private:
    ScriptAnswer askWhole(const std::wstring& scriptUrl, const std::wstring& url);
    ScriptAnswer askFirstProxies(const std::wstring& scriptUrl, const std::wstring& url);

    const WinHttpFunctions& winHttp;
    int stepLimitMs;
    WinHttpHandle session;  // synchronous, for WinHttpGetProxyForUrl
    // Asynchronous, for WinHttpGetProxyForUrlEx where Windows has it (not in Windows 7).
    WinHttpHandle wholeSession;
    // Taken around WinHttpGetProxyForUrl, for as long as a caller will wait for it.
    std::timed_mutex firstProxiesTurn;
    // Cleared for good when Windows says its resolver cannot run here.
    std::atomic<bool> wholeAnswers{false};
};
