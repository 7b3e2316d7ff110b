// What the notification-area icon tells beyond its name: a badge and a count while mappings fail,
// a line while a later server stands in for the first, and a notice when one starts to fail.
#pragma once

#include "ui/server_states.h"

#include <windows.h>

#include <string>
#include <vector>

// While failing is 0 and there is no line about the servers, the icon and its tip are the plain
// ones, exactly as when the icon was added; otherwise the icon with the no-entry badge where
// mappings fail, and a tip of "Quillor: N mapping(s) failing" (or "Quillor" where none does) with
// the servers' line under it. The shell is told only when that changes, and anew after it has
// lost the icon.
void showFailingCount(HWND window, HINSTANCE instance, HICON plainIcon, int failing,
                      const std::wstring& serverLine = {});
// The shell lost the icon (it restarted) and the window added it again, plain.
void forgetShownFailingCount();
// How many failing mappings the icon tells of now, and its tip for that many.
int shownFailingCount();
void failingTip(HINSTANCE instance, int failing, wchar_t (&tip)[128]);
// The tip for that many failing mappings and that line about the servers.
void trayTipWith(HINSTANCE instance, int failing, const std::wstring& serverLine, wchar_t (&tip)[128]);
// The servers' line the tip shows now; empty while it shows none.
const std::wstring& shownServerLine();
// Where the first server is down and a later one stands in for it, and no server is pinned:
// 'Using "home": "office" is down', each name cut to leave the tip room for its other lines.
// Empty otherwise: the first server serves, one is pinned, or none is up.
std::wstring laterServerLine(HINSTANCE instance, const std::vector<ServerState>& servers, const std::string& pinned);
// A notice over the icon, titled "Quillor", with the warning image.
void showFailureNotice(HWND window, const wchar_t* text);
// The same with the information image, for what was done; false when the shell did not take it,
// as when the icon is not there.
bool showDoneNotice(HWND window, const wchar_t* text);
