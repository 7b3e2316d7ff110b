// Drives Quillor's real windows from a test: modal dialogs from a second thread, posted work by a pump.
#pragma once

#include "tests/support/wait.h"

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Starts Winsock and points the resources at the test program, once.
void startUiOnce();

// Dispatches this thread's messages until the condition holds or limitMs pass.
bool pumpUntil(const std::function<bool()>& condition, unsigned limitMs = 20000);

// The enabled, visible dialog with this caption among the thread's windows, or null.
HWND findDialog(DWORD threadId, const char* caption);

std::string itemText(HWND dialog, int id);
void setItemText(HWND dialog, int id, const char* text);
std::wstring wideItemText(HWND dialog, int id);
void setWideItemText(HWND dialog, int id, const std::wstring& text);
// The text of a list view's cell.
std::wstring listCellText(HWND list, int row, int column);

// Types the text into the field as the keyboard would, one WM_CHAR a character, posted.
void typeInto(HWND field, const std::wstring& text);
// A left click at the point of the window's client area, posted.
void clickAt(HWND window, int x, int y);

// What a settings dialog says at a field while its reason shows: the dialog's own record of it,
// and whether a balloon shows on the screen, the edit control's own or the dialog's. Read it
// after flushDialog.
struct SaidAtField {
    int field = 0;
    std::wstring text;
    bool balloonShows = false;
};
SaidAtField saidAtField(HWND dialog);

// The window with the keyboard focus on that thread.
HWND focusOf(DWORD threadId);

// Waits until every message posted to the dialog before this call has been handled; a dialog
// that does not get to them within 20 s fails the test. Gives whether it did.
bool flushDialog(HWND dialog);

// Runs the script on a second thread against the dialog that the calling thread is about to open
// modally, once the dialog is active with the focus in it. If the dialog never shows within 20 s,
// the test fails, the script is not run, and any other dialog of the calling thread is cancelled
// so that its modal loop comes back. Should the script leave the dialog open, it is closed with
// OK, then with Cancel should OK not close it.
class DialogDriver {
public:
    DialogDriver(const char* caption, std::function<void(HWND)> script);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Whether the dialog was found and the script ran; joins the script's thread first.
    bool ran();

private:
    bool found = false;
    std::unique_ptr<BoundedThread> thread;
};
