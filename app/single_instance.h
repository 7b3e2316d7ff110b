// One Quillor per user session: a later start hands over to the running one and ends.
#pragma once

#include <windows.h>

class SingleInstance {
public:
    // Claims the session-wide name. A later start finds the running one's window; should that one
    // be ending, this one waits for it and then runs.
    SingleInstance();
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
    // Lets later starts find this process's main window.
    void markMainWindow(HWND window) const;

private:
    HANDLE mutex = nullptr;
    bool owned = false;
    HWND running = nullptr;
};
