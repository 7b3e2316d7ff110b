// The settings as the user last confirmed them, applied to the engine, how the user left the
// main window, and the one save.
#pragma once

#include "app/running_mappings.h"
#include "persistence/byte_buffer.h"
#include "persistence/settings_value.h"
#include "ui/main_window_actions.h"

#include <string>

class ConfirmedSettings final : public MainWindowActions {
public:
    // Every change of the mappings and of the settings their connections read goes to `running`.
    explicit ConfirmedSettings(RunningMappings& mappings) : running(mappings) {}

    // Reads the registry, hands its settings and the saved list to the running mappings, and
    // keeps the window layout for the main window.
    void load();
    // Writes the settings, the mapping list and what the user changed of the window layout to
    // the registry, and tells the user in a message box what it could not write: Exit and the
    // end of a session save here. Every change the user confirms is saved through it at once, and
    // says what it could not write in its verdict.
    void save();

    SettingsValue settings() const override;
    bool notifyFailures() const override { return confirmed.notifyFailures; }
    Verdict confirmSettings(const SettingsValue& settings) override;
    bool mappingAt(int row, MappingValue& mapping) const override;
    Verdict confirmNewMapping(const MappingValue& mapping) override;
    Verdict confirmMappingChange(int row, const MappingValue& mapping) override;
    Verdict switchMapping(int row, bool on) override;
    Verdict deleteMappingAt(int row) override;
    WindowLayout windowLayout() const override;
    void windowPlaced(const WINDOWPLACEMENT& placement) override;
    void columnsSized(const ColumnWidths& widths) override;
    void eventsWindowSized(SIZE at96) override;
    void sessionEnds() override;
    void exit() override;

private:
    // What the save could not do, in words; empty when it did everything.
    std::wstring saveNow();
    // The save after a change of the mapping list, which from now on is the user's to keep.
    Verdict saveTheList();

    RunningMappings& running;
    SettingsValue confirmed;
    WindowLayout layout;
    // Serves the whole run: the saved list is read into it at start-up, and written from it.
    ByteBuffer buffer;
};
