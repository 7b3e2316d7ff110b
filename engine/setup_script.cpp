// Asks a proxy setup script (a PAC file) through WinHTTP which ways a connection to a remote takes.
#include "engine/setup_script.h"

#include "engine/proxy_list.h"
#include "engine/wide_text.h"

#include <chrono>
#include <memory>

namespace {

// What a browser would ask the script for a plain connection there.
std::wstring urlFor(const std::string& host, std::uint16_t port)
{
    std::wstring name = wideFromUtf8(host);
    if (host.find(':') != std::string::npos)
        name = L"[" + name + L"]";
    return L"http://" + name + L":" + std::to_wstring(port) + L"/";
}

WINHTTP_AUTOPROXY_OPTIONS optionsFor(const std::wstring& scriptUrl)
{
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = scriptUrl.c_str();
    // A script served where the network asks for the user's sign-in is fetched with it.
    options.fAutoLogonIfChallenged = TRUE;
    return options;
}

// One asynchronous question to the resolver. Owned by the resolver's handle from the moment it
// is its context: WinHTTP's last word about the handle, that it is closing, frees it, so a
// question given up on is never answered into freed memory.
struct PendingAnswer {
    EventHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD error = 0;  // written before done is set
};

void CALLBACK resolverCallback(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD)
{
    auto* pending = reinterpret_cast<PendingAnswer*>(context);
    if (pending == nullptr)
        return;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE:
        SetEvent(pending->done.get());
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        pending->error = static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError;
        SetEvent(pending->done.get());
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        delete pending;
        break;
    default:
        break;
    }
}

}  // namespace

SetupScripts::SetupScripts(const WinHttpFunctions* functions, int stepLimit)
    : winHttp(*functions),
      stepLimitMs(stepLimit),
      session(winHttp.WinHttpOpen(L"Quillor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0))
{
    if (session.valid())
        winHttp.WinHttpSetTimeouts(session.get(), stepLimitMs, stepLimitMs, stepLimitMs, stepLimitMs);

    if (!winHttp.WinHttpCreateProxyResolver || !winHttp.WinHttpGetProxyForUrlEx || !winHttp.WinHttpGetProxyResult
        || !winHttp.WinHttpFreeProxyResult)
        return;
    wholeSession.reset(winHttp.WinHttpOpen(L"Quillor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!wholeSession.valid())
        return;
    winHttp.WinHttpSetTimeouts(wholeSession.get(), stepLimitMs, stepLimitMs, stepLimitMs, stepLimitMs);
    if (winHttp.WinHttpSetStatusCallback(wholeSession.get(), resolverCallback,
                                         WINHTTP_CALLBACK_FLAG_GETPROXYFORURL_COMPLETE
                                             | WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_HANDLES,
                                         0)
        == WINHTTP_INVALID_STATUS_CALLBACK)
        return;
    wholeAnswers = true;
}

ScriptAnswer SetupScripts::ask(const std::wstring& scriptUrl, const std::string& host, std::uint16_t port)
{
    std::wstring url = urlFor(host, port);
    if (wholeAnswers) {
        ScriptAnswer whole = askWhole(scriptUrl, url);
        if (whole.error != ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR)
            return whole;
        // Windows' resolver does not run here (Wine 8 has none): the older call does.
        wholeAnswers = false;
    }
    return askFirstProxies(scriptUrl, url);
}

ScriptAnswer SetupScripts::askWhole(const std::wstring& scriptUrl, const std::wstring& url)
{
    ScriptAnswer answer;
    HINTERNET made = nullptr;
    answer.error = winHttp.WinHttpCreateProxyResolver(wholeSession.get(), &made);
    if (answer.error != ERROR_SUCCESS)
        return answer;
    WinHttpHandle resolver(made);
    auto pending = std::make_unique<PendingAnswer>();
    if (!pending->done.valid()) {
        answer.error = GetLastError();
        return answer;
    }
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(pending.get());
    if (!winHttp.WinHttpSetOption(resolver.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        answer.error = GetLastError();
        return answer;
    }
    PendingAnswer* asked = pending.release();  // the handle's now

    WINHTTP_AUTOPROXY_OPTIONS options = optionsFor(scriptUrl);
    answer.error = winHttp.WinHttpGetProxyForUrlEx(resolver.get(), url.c_str(), &options, context);
    if (answer.error != ERROR_IO_PENDING)
        return answer;
    // Each step of the download has its bound, the script's run has none of its own: this
    // bounds the whole.
    DWORD limit = static_cast<DWORD>(stepLimitMs) * 5;
    if (WaitForSingleObject(asked->done.get(), limit) != WAIT_OBJECT_0) {
        answer.error = ERROR_WINHTTP_TIMEOUT;
        return answer;
    }
    answer.error = asked->error;
    if (answer.error != ERROR_SUCCESS)
        return answer;

    WINHTTP_PROXY_RESULT result = {};
    answer.error = winHttp.WinHttpGetProxyResult(resolver.get(), &result);
    if (answer.error != ERROR_SUCCESS)
        return answer;
    answer.whole = true;
    for (DWORD i = 0; i < result.cEntries; ++i) {
        const WINHTTP_PROXY_RESULT_ENTRY& entry = result.pEntries[i];
        if (!entry.fProxy) {
            answer.candidates.push_back({});
            continue;
        }
        ProxyCandidate candidate{ServerKind::http, utf8FromWide(entry.pwszProxy), entry.ProxyPort};
        if (entry.ProxyScheme == INTERNET_SCHEME_SOCKS)
            candidate.kind = ServerKind::socks5;
        else if (entry.ProxyScheme != INTERNET_SCHEME_HTTP)
            continue;  // TLS to the proxy itself, which Quillor does not speak
        if (!candidate.host.empty() && candidate.port != 0)
            answer.candidates.push_back(std::move(candidate));
    }
    winHttp.WinHttpFreeProxyResult(&result);
    return answer;
}

ScriptAnswer SetupScripts::askFirstProxies(const std::wstring& scriptUrl, const std::wstring& url)
{
    ScriptAnswer answer;
    if (!session.valid()) {
        answer.error = ERROR_WINHTTP_NOT_INITIALIZED;
        return answer;
    }
    WINHTTP_AUTOPROXY_OPTIONS options = optionsFor(scriptUrl);
    WINHTTP_PROXY_INFO info = {};
    // One at a time: under Wine 8, WinHttpGetProxyForUrl in several threads at once fails now
    // and then with ERROR_CAN_NOT_COMPLETE, again when asked again at once. A caller waits for
    // the one before it no longer than one step of a download, and then asks all the same, so a
    // download that hangs holds the others only that long.
    std::unique_lock<std::timed_mutex> turn(firstProxiesTurn, std::defer_lock);
    (void)turn.try_lock_for(std::chrono::milliseconds(stepLimitMs));
    if (!winHttp.WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info)) {
        answer.error = GetLastError();
        return answer;
    }
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr)
        answer.candidates = candidatesFromProxyString(utf8FromWide(info.lpszProxy));
    else
        answer.candidates.push_back({});
    if (info.lpszProxy != nullptr)
        GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass != nullptr)
        GlobalFree(info.lpszProxyBypass);
    return answer;
}
