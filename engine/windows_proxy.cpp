// Windows' proxy setting for the current user, as WinHTTP reads it: the ways a connection to a
// remote is to take, in order, kept up to date as the user changes the setting.
#include "engine/windows_proxy.h"

#include "engine/proxy_bypass.h"
#include "engine/proxy_list.h"
#include "engine/wide_text.h"

#include <process.h>

#include <chrono>
#include <iterator>

namespace {

struct RegistryKeyKind {
    using Value = HKEY;
    static constexpr HKEY none = nullptr;
    static void close(HKEY key) { RegCloseKey(key); }
};
using RegistryKey = OwnedHandle<RegistryKeyKind>;

// Where Windows keeps the setting: the values of the key itself (ProxyEnable, ProxyServer,
// ProxyOverride, AutoConfigURL) and the Connections subkey's DefaultConnectionSettings.
constexpr wchar_t settingsPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t connectionsPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// A script's download: each of resolving its host, connecting, sending and receiving has this long.
constexpr int scriptStepLimitMs = 10000;

// Frees what WinHTTP allocated for the caller, as its functions ask.
void freeWinHttpText(wchar_t* text)
{
    if (text != nullptr)
        GlobalFree(text);
}

std::uint64_t nowMs()
{
    return GetTickCount64();
}

}  // namespace

WindowsProxy::WindowsProxy(NothingDetected nothingDetected)
    : sayNothingDetected(std::move(nothingDetected)),
      winHttp(winHttpFunctions()),
      stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      networkChange(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    // Without its thread the setting is never read, and every answer says so.
    if (winHttp == nullptr)
        return;
    scripts = std::make_unique<SetupScripts>(winHttp, scriptStepLimitMs);
    if (stop.valid() && networkChange.valid())
        watcher.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, watch, this, 0, nullptr)));
}

WindowsProxy::~WindowsProxy()
{
    if (watcher.valid()) {
        SetEvent(stop.get());
        WaitForSingleObject(watcher.get(), INFINITE);
    }
}

unsigned __stdcall WindowsProxy::watch(void* self)
{
    static_cast<WindowsProxy*>(self)->watchLoop();
    return 0;
}

void WindowsProxy::watchLoop()
{
    // Each notification is asked for on this thread, which Windows ties it to, and asked for
    // again only once it has come.
    RegistryKey keys[2];
    EventHandle changed[2] = {EventHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
                              EventHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr))};
    bool armed[2] = {false, false};
    const wchar_t* paths[2] = {settingsPath, connectionsPath};
    bool saidNothingDetected = false;
    Detection detection;
    bool detectAgain = true;
    for (;;) {
        // Asked for before the read, so that a change made while it reads is not missed.
        for (int i = 0; i < 2; ++i) {
            if (!keys[i].valid()) {
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_CURRENT_USER, paths[i], 0, KEY_NOTIFY, &key) == ERROR_SUCCESS)
                    keys[i].reset(key);
            }
            // The key's own values and its subkeys' names: a Connections key made later shows
            // as a change of the first.
            if (keys[i].valid() && changed[i].valid() && !armed[i])
                armed[i] = RegNotifyChangeKeyValue(keys[i].get(), FALSE,
                                                   REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                                   changed[i].get(), TRUE) == ERROR_SUCCESS;
        }

        if (nowMs() - detection.at >= detectAgainEveryMs)
            detectAgain = true;
        Setting read = readSetting(detection, detectAgain);
        detectAgain = false;
        // WinHTTP reads the binary value in two steps, its size and then its bytes; one that
        // changes size in between reads as nothing set but auto-detection, for that one read
        // (measured under Wine 8). So a read that finds a change stands only once the next agrees.
        if (!(read == currentSetting()))
            for (int more = 0; more < 3; ++more) {
                Setting again = readSetting(detection, false);
                if (again == read)
                    break;
                read = std::move(again);
            }
        bool readsNothingDetected = read.nothingDetected;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!(read == setting) || readCount == 0) {
                setting = std::move(read);
                ++settingVersion;
                scriptAnswers.clear();
            }
            ++readCount;
        }
        firstRead.notify_all();
        if (readsNothingDetected && !saidNothingDetected && sayNothingDetected)
            sayNothingDetected();
        saidNothingDetected = readsNothingDetected;

        HANDLE waits[4] = {stop.get(), networkChange.get()};
        int watched[2];
        DWORD count = 2;
        for (int i = 0; i < 2; ++i)
            if (armed[i]) {
                watched[count - 2] = i;
                waits[count++] = changed[i].get();
            }
        DWORD woke = WaitForMultipleObjects(count, waits, FALSE, rereadEveryMs);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            return;
        // A change of the setting or of the network may change what detection finds; the minute's
        // read alone does not look again.
        if (woke != WAIT_TIMEOUT)
            detectAgain = true;
        if (woke >= WAIT_OBJECT_0 + 2 && woke < WAIT_OBJECT_0 + count)
            armed[watched[woke - WAIT_OBJECT_0 - 2]] = false;
    }
}

WindowsProxy::Setting WindowsProxy::currentSetting() const
{
    std::lock_guard<std::mutex> guard(lock);
    return setting;
}

WindowsProxy::Setting WindowsProxy::readSetting(Detection& detection, bool detectAgain)
{
    Setting read;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    // Where even that fails, the setting reads as nothing set, as WinHTTP's own callers take it.
    if (!winHttp->WinHttpGetIEProxyConfigForCurrentUser(&config))
        return read;
    read.proxy = utf8FromWide(config.lpszProxy);
    read.bypass = utf8FromWide(config.lpszProxyBypass);
    bool detectedNothing = false;
    if (config.fAutoDetect) {
        // Here rather than once a connection: a network without a script can take seconds to say
        // so, and nobody waits for this thread but the first callers.
        if (detectAgain || !detection.done) {
            wchar_t* detected = nullptr;
            detection.url.clear();
            if (winHttp->WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, &detected) &&
                detected != nullptr)
                detection.url = detected;
            freeWinHttpText(detected);
            detection.done = true;
            detection.at = nowMs();
        }
        if (!detection.url.empty()) {
            read.scriptUrl = detection.url;
            read.scriptSource = Source::detectedScript;
        } else {
            detectedNothing = true;
        }
    }
    if (read.scriptUrl.empty() && config.lpszAutoConfigUrl != nullptr && *config.lpszAutoConfigUrl != L'\0') {
        read.scriptUrl = config.lpszAutoConfigUrl;
        read.scriptSource = Source::script;
    }
    read.nothingDetected = detectedNothing && read.scriptUrl.empty() && read.proxy.empty();
    freeWinHttpText(config.lpszAutoConfigUrl);
    freeWinHttpText(config.lpszProxy);
    freeWinHttpText(config.lpszProxyBypass);
    return read;
}

WindowsProxy::Answer WindowsProxy::candidatesFor(const std::string& host, std::uint16_t port)
{
    if (!watcher.valid())
        return {};
    Setting now;
    std::uint32_t version;
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!firstRead.wait_for(guard, std::chrono::milliseconds(firstReadLimitMs), [this] { return readCount > 0; }))
            return {};
        now = setting;
        version = settingVersion;
    }
    if (now.scriptUrl.empty())
        return answerBy(now, host, port);

    std::string key = host + ":" + std::to_string(port);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto kept = scriptAnswers.find(key);
        if (kept != scriptAnswers.end() && kept->second.expires > nowMs())
            return kept->second.answer;
    }
    Answer answer = answerBy(now, host, port);
    std::lock_guard<std::mutex> guard(lock);
    if (answer.scriptError == 0)
        scriptErrorTold = 0;
    else if (scriptErrorTold != version + 1)
        answer.tellScriptError = version == settingVersion;
    if (answer.tellScriptError)
        scriptErrorTold = version + 1;
    // An answer for a setting read before the last change is not kept.
    if (version == settingVersion) {
        std::uint64_t at = nowMs();
        if (scriptAnswers.size() >= scriptAnswersKept && scriptAnswers.find(key) == scriptAnswers.end()) {
            for (auto it = scriptAnswers.begin(); it != scriptAnswers.end();)
                it = it->second.expires <= at ? scriptAnswers.erase(it) : std::next(it);
            if (scriptAnswers.size() >= scriptAnswersKept) {
                // All kept for as long, so the one that expires first was kept first.
                auto oldest = scriptAnswers.begin();
                for (auto it = scriptAnswers.begin(); it != scriptAnswers.end(); ++it)
                    if (it->second.expires < oldest->second.expires)
                        oldest = it;
                scriptAnswers.erase(oldest);
            }
        }
        scriptAnswers[key] = {answer, at + scriptAnswerLifetimeMs};
        scriptAnswers[key].answer.tellScriptError = false;
    }
    return answer;
}

WindowsProxy::Answer WindowsProxy::answerBy(const Setting& now, const std::string& host, std::uint16_t port)
{
    Answer answer;
    if (!now.scriptUrl.empty()) {
        ScriptAnswer scripted = scripts->ask(now.scriptUrl, host, port);
        if (scripted.error == ERROR_SUCCESS) {
            answer.source = now.scriptSource;
            answer.candidates = std::move(scripted.candidates);
            answer.wholeScriptAnswer = scripted.whole;
            return answer;
        }
        answer.scriptError = scripted.error;
    }
    if (!now.proxy.empty()) {
        if (bypassesProxy(now.bypass, host, port)) {
            answer.source = Source::bypassed;
            answer.candidates = {ProxyCandidate{}};
        } else {
            answer.source = Source::staticProxy;
            answer.candidates = candidatesFromProxyString(now.proxy);
            if (answer.candidates.empty())
                answer.candidates.push_back({});
        }
        return answer;
    }
    answer.source = now.nothingDetected ? Source::nothingDetected : Source::direct;
    answer.candidates = {ProxyCandidate{}};
    return answer;
}

void WindowsProxy::networkChanged()
{
    if (networkChange.valid())
        SetEvent(networkChange.get());
}

std::uint32_t WindowsProxy::reads() const
{
    std::lock_guard<std::mutex> guard(lock);
    return readCount;
}
