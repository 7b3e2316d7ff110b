// What the main window shows of failures beyond the row images: a Failed row's tip, the badge
// and count on the tray icon, and the notice when a mapping starts to fail.
#pragma once

#include "ui/mapping_rows.h"
#include "ui/server_states.h"

#include <windows.h>

#include <cstdint>
#include <string>

// Whether the row shows a failure: its mapping forwards and its last attempt failed. One that
// does not forward shows none, whatever it last did.
bool rowFails(const MappingRow& row);

// The tip of a row that shows a failure: its last failure, with the time it happened; false for
// a row that shows none.
bool failedRowTip(HINSTANCE instance, const MappingRow& row, wchar_t* out, int size);

// One look at every mapping, from the main window's refresh: the tray's badge and tip follow how
// many fail, and a mapping that has started to fail is told in a notice when notices are on and
// the rules allow one (FailureNotices), at nowMs on GetTickCount64's clock. With the servers, the
// tip also says while a later server stands in for the first, and each server that goes down or
// answers again is told in a notice under the same setting (ServerNotices).
void showFailures(HWND window, HINSTANCE instance, HICON plainIcon, const MappingRows& rows, bool notify,
                  std::uint64_t nowMs, const ServerStates* servers = nullptr);
// The user changed the mapping: should it fail again, that is told anew.
void forgetFailureOf(std::uint32_t mappingId);
// How many notices have been shown since the start, for a look from a test.
int failureNoticesShown();
// The same for the servers' notices, and the text of the last one.
int serverNoticesShown();
const std::wstring& lastServerNotice();
