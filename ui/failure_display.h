// What the main window shows of failures beyond the row images: a Failed row's tip, the badge
// and count on the tray icon, and the notice when a mapping starts to fail.
#pragma once

#include "ui/failure_notices.h"

#include <windows.h>

class PortMapping;

// The tip of a row whose mapping shows Failed: its last failure, with the time it happened;
// false for a row that does not show Failed.
bool failedRowTip(HINSTANCE instance, const PortMapping& mapping, wchar_t* out, int size);

class FailureDisplay {
public:
    // One look at every mapping: the tray's badge and tip follow how many fail, and a mapping
    // that has started to fail is told in a notice when notices are on and the rules allow one.
    void refresh(HWND window, HINSTANCE instance, HICON plainIcon, bool notify);
    // The user changed the mapping: should it fail again, that is told anew.
    void forget(std::uint32_t mappingId) { notices.forget(mappingId); }
    int noticesShown() const { return shown; }

private:
    FailureNotices notices;
    int shown = 0;
};
