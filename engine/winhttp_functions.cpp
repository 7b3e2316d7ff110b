// The WinHTTP functions Quillor calls, from winhttp.dll loaded the first time they are asked for.
#include "engine/winhttp_functions.h"

#include "engine/system_library.h"

namespace {

// The field passed in sets the pointer's type, but nothing checks that the name belongs to that
// field: a mismatched pair would compile and call the wrong function. A missing export leaves the
// field null.
template <typename Function>
bool find(HMODULE module, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

struct Loaded {
    WinHttpFunctions functions;
    bool complete = false;
};

Loaded load()
{
    Loaded loaded;
    HMODULE winhttp = loadSystemLibrary(L"winhttp.dll");
    if (winhttp == nullptr)
        return loaded;
    WinHttpFunctions& f = loaded.functions;
    // The chain stops at the first function not found, and the fields after it keep their null.
    // One missing is enough to leave complete false, and callers then get no table at all.
    loaded.complete = find(winhttp, "WinHttpGetIEProxyConfigForCurrentUser", f.WinHttpGetIEProxyConfigForCurrentUser)
                      && find(winhttp, "WinHttpDetectAutoProxyConfigUrl", f.WinHttpDetectAutoProxyConfigUrl)
                      && find(winhttp, "WinHttpOpen", f.WinHttpOpen)
                      && find(winhttp, "WinHttpSetTimeouts", f.WinHttpSetTimeouts)
                      && find(winhttp, "WinHttpSetOption", f.WinHttpSetOption)
                      && find(winhttp, "WinHttpSetStatusCallback", f.WinHttpSetStatusCallback)
                      && find(winhttp, "WinHttpGetProxyForUrl", f.WinHttpGetProxyForUrl)
                      && find(winhttp, "WinHttpCloseHandle", f.WinHttpCloseHandle);
    // These results are ignored, so complete stays true without them; check these pointers for
    // null before calling through them.
    find(winhttp, "WinHttpCreateProxyResolver", f.WinHttpCreateProxyResolver);
    find(winhttp, "WinHttpGetProxyForUrlEx", f.WinHttpGetProxyForUrlEx);
    find(winhttp, "WinHttpGetProxyResult", f.WinHttpGetProxyResult);
    find(winhttp, "WinHttpFreeProxyResult", f.WinHttpFreeProxyResult);
    return loaded;
}

}  // namespace

const WinHttpFunctions* winHttpFunctions()
{
    // Made once, by the first caller, while any others wait for it.
    static const Loaded loaded = load();
    // A failed load is kept too: later calls give null without trying again. The pointer leads
    // into the static, so callers may keep it but never free it.
    return loaded.complete ? &loaded.functions : nullptr;
}
