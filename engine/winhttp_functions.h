// The WinHTTP functions Quillor calls, from winhttp.dll loaded the first time Windows' proxy
// setting is read: most users never take that setting, and a DLL imported is loaded, with the
// DLLs it brings, at every start.
#pragma once

#include <windows.h>
#include <winhttp.h>

struct WinHttpFunctions {
    decltype(&::WinHttpGetIEProxyConfigForCurrentUser) WinHttpGetIEProxyConfigForCurrentUser = nullptr;
    decltype(&::WinHttpDetectAutoProxyConfigUrl) WinHttpDetectAutoProxyConfigUrl = nullptr;
    decltype(&::WinHttpOpen) WinHttpOpen = nullptr;
    decltype(&::WinHttpSetTimeouts) WinHttpSetTimeouts = nullptr;
    decltype(&::WinHttpSetOption) WinHttpSetOption = nullptr;
    decltype(&::WinHttpSetStatusCallback) WinHttpSetStatusCallback = nullptr;
    decltype(&::WinHttpGetProxyForUrl) WinHttpGetProxyForUrl = nullptr;
    decltype(&::WinHttpCloseHandle) WinHttpCloseHandle = nullptr;
    // Windows 8 on; null before.
    decltype(&::WinHttpCreateProxyResolver) WinHttpCreateProxyResolver = nullptr;
    decltype(&::WinHttpGetProxyForUrlEx) WinHttpGetProxyForUrlEx = nullptr;
    decltype(&::WinHttpGetProxyResult) WinHttpGetProxyResult = nullptr;
    decltype(&::WinHttpFreeProxyResult) WinHttpFreeProxyResult = nullptr;
};

// Loaded by the first caller, once, whichever thread that is. Null where winhttp.dll, or any of
// the functions every Windows has, is missing. The DLL stays loaded for the process's life:
// WinHTTP runs the asynchronous resolver's work and its callbacks on threads of its own, which
// may still be about a question given up on (or a handle's closing) when its last handle has
// gone, and unloading the DLL under them would crash the process.
const WinHttpFunctions* winHttpFunctions();
