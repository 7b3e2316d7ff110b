// What the main window and its dialogs ask of the program that runs them: the settings to show,
// each change the user confirms, how the user left the window, and Exit. The program implements
// it and hands it over at the window's creation, so the windows never reach up to the program.
// Each change is kept the moment it is confirmed; a verdict's message then says what could not
// be saved.
#pragma once

#include "persistence/server_renames.h"
#include "persistence/settings_value.h"
#include "ui/verdict.h"

class MainWindowActions {
public:
    // The settings as the user last confirmed them, to fill "Servers", "Server settings" and "Settings".
    virtual SettingsValue settings() const = 0;
    // Whether the user wants a notice when a mapping fails; asked at every refresh of the list.
    virtual bool notifyFailures() const = 0;
    // OK in "Settings", or in "Server settings" opened to ask for a password.
    virtual Verdict confirmSettings(const SettingsValue& settings) = 0;
    // OK in "Servers": the whole list, and what became of the names its servers had. The mappings
    // that named a server renamed name it anew, those that named one deleted take any server; they
    // are kept in the same save as the list, so that neither is kept without the other.
    virtual Verdict confirmServers(const SettingsValue& settings, const ServerRenames& renames) = 0;

    // The mapping that the row shows; false when there is none at that row.
    virtual bool mappingAt(int row, MappingValue& mapping) const = 0;
    // OK in "Connection settings" after "Add..": a new mapping at the end of the list. Refused at
    // the local port when it is to forward and another mapping forwards that port already, or no
    // listener could open on it now.
    virtual Verdict confirmNewMapping(const MappingValue& mapping) = 0;
    // OK in "Connection settings" after "Modify..": the row's mapping takes the value. Refused as
    // a new mapping is.
    virtual Verdict confirmMappingChange(int row, const MappingValue& mapping) = 0;
    // The row's check box, or its item in the tray menu: the mapping forwards or stops. Refused,
    // with a message to show in a box, where another forwarding mapping has its local port.
    virtual Verdict switchMapping(int row, bool on) = 0;
    // "Delete": the row's mapping goes, and its listener with it. Always taken.
    virtual Verdict deleteMappingAt(int row) = 0;

    // How the user left the main window and "Recent events", for them to open that way again.
    virtual WindowLayout windowLayout() const = 0;
    // The user moved or resized the main window: where it is now, as GetWindowPlacement gives it.
    virtual void windowPlaced(const WINDOWPLACEMENT& placement) = 0;
    // The user set the width of a column of the list: every column's width now.
    virtual void columnsSized(const ColumnWidths& widths) = 0;
    // The user resized "Recent events": its outer size now, in pixels at 96 DPI.
    virtual void eventsWindowSized(SIZE at96) = 0;

    // The computer woke from sleep, or its addresses changed.
    virtual void networkChanged() = 0;
    // Windows ends the session: the process is ended once the window has answered.
    virtual void sessionEnds() = 0;
    // The program is to end; the window has destroyed itself already.
    virtual void exit() = 0;

protected:
    ~MainWindowActions() = default;
};
