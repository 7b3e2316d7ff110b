// One Quillor per store of settings in a user session: a later start of the same store hands
// over to the running one and ends, while a copy with a store of its own runs beside it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

class SingleInstance {
public:
    // Claims the session-wide name of the store: the registry of this user when `portableFile` is
    // none, otherwise that settings file. A later start finds the running one's window; should
    // that one be ending, this one waits for it and then runs.
    explicit SingleInstance(const std::optional<std::wstring>& portableFile);
    // Lets a waiting start go on: by now this one has saved its settings and closed its ports.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Whether this process is the one that runs.
    bool shouldRun() const { return owned || mutex == nullptr; }
    // Where this one does not run: the running one's main window, null when none was found.
    HWND runningWindow() const { return running; }
    // Shows that window, as "Show window" does.
    void showRunningWindow() const;
    // Lets later starts of the same store find this process's main window.
    void markMainWindow(HWND window) const;

private:
    HWND markedWindow() const;

    // The mutex's name and the window's mark, both of the store.
    std::wstring mutexName;
    std::wstring windowMark;
    HANDLE mutex = nullptr;
    bool owned = false;
    HWND running = nullptr;
};

// The part of the names that tells a portable file from every other: the same for every spelling
// of its path (case, short names, a folder reached through a junction), different for another file.
std::wstring storeNameOf(const std::wstring& portableFile);
