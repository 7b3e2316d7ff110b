// One Quillor per user session: a later start hands over to the running one and ends.
#pragma once

#include <windows.h>

class SingleInstance {
public:
    // Claims the session-wide name; the first process to do so is the one that runs.
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool isFirst() const { return first; }
    // Lets later starts find this process's main window.
    void markMainWindow(HWND window) const;
    // From a later start: brings the running one's main window up as "Show window" does.
    void showRunningInstance() const;

private:
    HANDLE mutex = nullptr;
    bool first = false;
};
