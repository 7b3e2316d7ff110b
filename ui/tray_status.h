// What the notification-area icon tells beyond its name: a badge and a count while mappings fail,
// and a notice when one starts to fail.
#pragma once

#include <windows.h>

// While failing is 0 the icon and its tip are the plain ones, exactly as when the icon was added;
// otherwise the icon with the no-entry badge and "Quillor: N mapping(s) failing". The shell is
// told only when that changes, and anew after it has lost the icon.
void showFailingCount(HWND window, HINSTANCE instance, HICON plainIcon, int failing);
// The shell lost the icon (it restarted) and the window added it again, plain.
void forgetShownFailingCount();
// How many failing mappings the icon tells of now, and its tip for that many.
int shownFailingCount();
void failingTip(HINSTANCE instance, int failing, wchar_t (&tip)[128]);
// A notice over the icon, titled "Quillor", with the warning image.
void showFailureNotice(HWND window, const wchar_t* text);
// The same with the information image, for what was done; false when the shell did not take it,
// as when the icon is not there.
bool showDoneNotice(HWND window, const wchar_t* text);
