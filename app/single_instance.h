// One Quillor per user session: a later start hands over to the running one and ends.
#pragma once

#include <windows.h>

class SingleInstance {
public:
    // Claims the session-wide name. A later start shows the running one's window as "Show
    // window" does; should that one be ending, this one waits for it and then runs.
    SingleInstance();
    // Lets a waiting start go on: by now this one has saved its settings and closed its ports.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Whether this process is the one that runs.
    bool shouldRun() const { return owned || mutex == nullptr; }
    // Lets later starts find this process's main window.
    void markMainWindow(HWND window) const;

private:
    HANDLE mutex = nullptr;
    bool owned = false;
};
