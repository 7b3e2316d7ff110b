// Windows' proxy setting for the current user, as WinHTTP reads it: the ways a connection to a
// remote is to take, in order, kept up to date as the user changes the setting.
#pragma once

#include "engine/handles.h"
#include "engine/proxy_candidate.h"
#include "engine/setup_script.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class WindowsProxy {
public:
    // Where an answer comes from.
    enum class Source : std::uint8_t {
        notRead,          // the setting was not read in time: no candidates
        direct,           // nothing is set: straight to the remote
        nothingDetected,  // only auto-detection is on, and it found no script: straight to the remote
        staticProxy,      // the proxy the user typed (direct where it names none for a tunnel)
        bypassed,         // the remote is in the bypass list beside that proxy: straight to the remote
        script,           // the setup script at the address the user typed
        detectedScript,   // the setup script that auto-detection found
    };

    struct Answer {
        // Tried in this order, like the servers of a list. Empty only when the setting was not
        // read in time, or a script named nothing Quillor can speak to (TLS to the proxy, say).
        std::vector<ProxyCandidate> candidates;
        Source source = Source::notRead;
        // The WinHTTP error that kept a setup script from answering, in which case the answer
        // is what the setting gives without it (its static proxy, or direct); 0 otherwise.
        DWORD scriptError = 0;
        // A script's answer is its whole list (Windows 8 on); otherwise only its HTTP proxies up
        // to its first DIRECT, which is all WinHttpGetProxyForUrl gives (Windows 7, Wine).
        bool wholeScriptAnswer = false;
        // The first answer since the setting was read whose script failed: the caller says so,
        // once, and again only after the script has answered in between.
        bool tellScriptError = false;
    };

    // Called on this object's own thread when a read of the setting finds that it reads as
    // Direct because auto-detection found nothing; once, and again only after a read found
    // otherwise in between.
    using NothingDetected = std::function<void()>;

    // Reads the setting on a thread of its own: at once, whenever Windows says it changed, when
    // told the network changed, and at least once a minute. Auto-detection looks again at each of
    // these but the minute's, and at least every detectAgainEveryMs. Opens the WinHTTP sessions
    // the setup scripts run in.
    explicit WindowsProxy(NothingDetected nothingDetected = {});
    // Returns once its thread has ended.
    ~WindowsProxy();
    WindowsProxy(const WindowsProxy&) = delete;
    WindowsProxy& operator=(const WindowsProxy&) = delete;

    // For a connection to host (UTF-8, an IPv6 address without brackets) and port. Any thread
    // may ask at any time. Waits for the first read of the setting for at most firstReadLimitMs;
    // a setup script is asked for http://host:port/, without waiting for others that ask, and
    // its answer kept for that host and port for scriptAnswerLifetimeMs. Windows bounds a script's
    // download by the session's timeouts; Wine 8 does not (it downloads in a session of its own).
    Answer candidatesFor(const std::string& host, std::uint16_t port);

    // The computer woke, or its network addresses changed: the setting is read again and
    // auto-detection looks again, on this object's thread. Returns at once.
    void networkChanged();

    // How many times the setting has been read; grows after each read is in place.
    std::uint32_t reads() const;
    // Whether it reads the setting at all: not where WinHTTP or its thread could not be had.
    bool reading() const { return watcher.valid(); }

    static constexpr unsigned firstReadLimitMs = 20000;
    static constexpr unsigned rereadEveryMs = 60000;
    static constexpr unsigned detectAgainEveryMs = 15 * 60000;
    static constexpr unsigned scriptAnswerLifetimeMs = 60000;
    static constexpr std::size_t scriptAnswersKept = 256;

private:
    // The setting as one read found it.
    struct Setting {
        bool operator==(const Setting&) const = default;

        std::wstring scriptUrl;  // the one typed, or the one auto-detection found
        Source scriptSource = Source::script;
        bool nothingDetected = false;
        std::string proxy;   // UTF-8
        std::string bypass;  // UTF-8
    };
    // What auto-detection found last, and when (GetTickCount64).
    struct Detection {
        bool done = false;
        std::wstring url;
        std::uint64_t at = 0;
    };
    struct KeptAnswer {
        Answer answer;
        std::uint64_t expires = 0;
    };

    static unsigned __stdcall watch(void* self);
    void watchLoop();
    Setting readSetting(Detection& detection, bool detectAgain);
    Setting currentSetting() const;
    Answer answerBy(const Setting& setting, const std::string& host, std::uint16_t port);

    NothingDetected sayNothingDetected;
    // Null where Windows has no WinHTTP to read the setting with: then no thread starts, and
    // every answer says the setting was not read.
    const WinHttpFunctions* winHttp;
    std::unique_ptr<SetupScripts> scripts;
    EventHandle stop;
    EventHandle networkChange;
    ThreadHandle watcher;

    mutable std::mutex lock;  // guards setting, settingVersion, readCount, scriptAnswers and scriptErrorTold
    std::condition_variable firstRead;
    Setting setting;
    std::uint32_t settingVersion = 0;  // grows when a read finds the setting changed
    std::uint32_t readCount = 0;
    std::map<std::string, KeptAnswer> scriptAnswers;  // by "host:port", for the setting read
    // settingVersion + 1 once a failure of its script was told; 0 while none was.
    std::uint32_t scriptErrorTold = 0;
};
