// The modal dialogs that the main window opens, and the centring they share with it.
#pragma once

#include "persistence/server_renames.h"
#include "persistence/settings_value.h"
#include "ui/field_message.h"
#include "ui/server_states.h"
#include "ui/server_tester.h"
#include "ui/verdict.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Moves a top-level window to the centre of the whole screen, keeping its size.
void centreWindow(HWND window);

// What did not go as the user asked, in a warning box owned by the window.
void sayInABox(HWND owner, const std::wstring& text);

// What a settings dialog is run on, as DialogBoxParam's parameter: the value its fields show,
// and where its OK hands what they hold. After an OK that was taken, value is what was handed.
template <typename Value>
struct DialogEdit {
    DialogEdit(const Value& shown, std::function<Verdict(const Value&)> handOn)
        : value(shown), confirm(std::move(handOn))
    {
    }

    Value value;
    std::function<Verdict(const Value&)> confirm;
    // Why the last OK was refused, at its field, while the dialog runs.
    FieldMessage said;
};
// "Connection settings" also offers the servers of the list, by name, for the mapping to go
// through one of them alone.
struct MappingEdit : DialogEdit<MappingValue> {
    MappingEdit(const MappingValue& shown, std::function<Verdict(const MappingValue&)> handOn,
                std::vector<std::string> servers = {})
        : DialogEdit<MappingValue>(shown, std::move(handOn)), serverNames(std::move(servers))
    {
    }

    // UTF-8, in the list's order.
    std::vector<std::string> serverNames;
};

// "Settings": what is no server's own.
using SettingsEdit = DialogEdit<SettingsValue>;

// A server as its dialog edits it, with "Test", which the tester runs. Its name must be none of
// the other servers' names.
struct ServerEdit : DialogEdit<ServerValue> {
    ServerEdit(const ServerValue& shown, std::vector<std::string> others,
               std::function<Verdict(const ServerValue&)> handOn, ServerTester& test)
        : DialogEdit<ServerValue>(shown, std::move(handOn)), otherNames(std::move(others)), tester(test)
    {
    }

    std::vector<std::string> otherNames;
    ServerTester& tester;
    // The test whose answer the dialog waits for, while it waits; 0 when none.
    std::uint32_t awaitedTest = 0;
    // The kind whose fields show, while the dialog runs.
    ServerKind shownKind = ServerKind::socks5;
};

// "Servers": the list of the settings, edited as a copy that OK hands on whole, in the settings,
// with what became of the names of its servers (handOnList; the base's confirm is not used). The
// server each mapping names, as the dialog opens, lets Delete say how many go through a server.
// States tell how each running server does; without them the column stays empty.
struct ServersEdit : DialogEdit<SettingsValue> {
    ServersEdit(const SettingsValue& shown, std::function<Verdict(const SettingsValue&, const ServerRenames&)> handOn,
                ServerTester& test, const ServerStates* running, std::vector<std::string> serversOfMappings = {})
        : DialogEdit<SettingsValue>(shown, nullptr), handOnList(std::move(handOn)), tester(test), states(running),
          mappingServers(std::move(serversOfMappings))
    {
    }

    std::function<Verdict(const SettingsValue&, const ServerRenames&)> handOnList;
    ServerTester& tester;
    const ServerStates* states;
    std::uint32_t awaitedTest = 0;
    // UTF-8, one a mapping, empty for any server.
    std::vector<std::string> mappingServers;
    // The list as edited, from WM_INITDIALOG on, and the name each row's server had as the dialog
    // opened (empty for one added since): a row keeps it through a new name and a move.
    std::vector<ServerValue> servers;
    std::vector<std::string> openedNames;
};

// The edit a settings dialog was run on, kept in its user-data slot from WM_INITDIALOG on.
template <typename Value>
DialogEdit<Value>& editOf(HWND dialog)
{
    return *reinterpret_cast<DialogEdit<Value>*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// WM_INITDIALOG in every settings dialog, before the fields are filled: keeps the edit and its
// field message in the dialog and centres it. What the dialog opens for (showOnOpening) is said
// once the dialog shows.
void startSettingsDialog(HWND dialog, LPARAM edit, FieldMessage& said);

// WM_COMMAND in every settings dialog. OK reads the fields and hands them on through confirm:
// a value taken ends the dialog with 1, after a box that says what did not go as asked, if
// anything; one refused keeps it open, with the reason said at the field it names (in a box when
// it names none). Cancel (also Esc and the close box) ends with 0 and reads nothing.
// Notifications, such as the edit fields' change messages, are left to the platform; an edit or
// a focus change of the field a reason is shown at takes the reason away.
INT_PTR settingsDialogCommand(HWND dialog, WPARAM wParam, Verdict (*confirm)(HWND dialog));

// Each runs its dialog modally, owned by the window, from the module's template; the main
// window runs them so. The connection, server, servers and settings dialogs end with 1 after an
// OK that was taken, 0 after Cancel; the About box ends with 1.
INT_PTR runConnectionDialog(HINSTANCE module, HWND owner, MappingEdit& edit);
INT_PTR runServersDialog(HINSTANCE module, HWND owner, ServersEdit& edit);
INT_PTR runServerDialog(HINSTANCE module, HWND owner, ServerEdit& edit);
INT_PTR runSettingsDialog(HINSTANCE module, HWND owner, SettingsEdit& edit);
INT_PTR runAboutDialog(HINSTANCE module, HWND owner);

// Parameter: a MappingEdit.
INT_PTR CALLBACK connectionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Parameter: a ServerEdit, as the DialogEdit<ServerValue> it is.
INT_PTR CALLBACK proxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Parameter: a ServersEdit, as the DialogEdit<SettingsValue> it is.
INT_PTR CALLBACK serversDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Parameter: a SettingsEdit.
INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Everything it shows comes from its template; OK, Enter, Esc and its close box close it.
INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
