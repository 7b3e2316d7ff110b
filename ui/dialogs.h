// The modal dialogs that the main window opens, and the centring they share with it.
#pragma once

#include "persistence/settings_value.h"
#include "ui/verdict.h"

#include <windows.h>

#include <functional>

// Moves a top-level window to the centre of the whole screen, keeping its size.
void centreWindow(HWND window);

// What a settings dialog is run on, as DialogBoxParam's parameter: the value its fields show,
// and where its OK hands what they hold. After an OK that was taken, value is what was handed.
template <typename Value>
struct DialogEdit {
    Value value;
    std::function<Verdict(const Value&)> confirm;
};
using MappingEdit = DialogEdit<MappingValue>;
using SettingsEdit = DialogEdit<SettingsValue>;

// The edit a settings dialog was run on, kept in its user-data slot from WM_INITDIALOG on.
template <typename Value>
DialogEdit<Value>& editOf(HWND dialog)
{
    return *reinterpret_cast<DialogEdit<Value>*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

// WM_COMMAND in both settings dialogs. OK reads the fields and hands them on through confirm:
// a value taken ends the dialog with 1; one refused keeps it open, with the reason said and the
// focus on the field it names. Cancel (also Esc and the close box) ends with 0 and reads nothing.
// Notifications, such as the edit fields' change messages, are left to the platform.
INT_PTR settingsDialogCommand(HWND dialog, WPARAM wParam, Verdict (*confirm)(HWND dialog));

// Parameter: a MappingEdit. Ends with 1 after an OK that was taken, 0 after Cancel.
INT_PTR CALLBACK connectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Parameter: a SettingsEdit. Ends with 1 after an OK that was taken, 0 after Cancel.
INT_PTR CALLBACK proxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Everything it shows comes from its template; only OK or Enter close it.
INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
