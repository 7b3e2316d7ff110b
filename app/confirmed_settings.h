// The settings as the user last confirmed them, applied to the engine, how the user left the
// main window, and the one save.
#pragma once

#include "app/registry_place.h"
#include "app/running_mappings.h"
#include "app/settings_place.h"
#include "persistence/settings_value.h"
#include "ui/main_window_actions.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class ConfirmedSettings final : public MainWindowActions {
public:
    // Every change of the mappings and of the settings their connections read goes to `running`;
    // the settings are kept in `where`, the registry unless the run is portable.
    explicit ConfirmedSettings(RunningMappings& mappings,
                               std::unique_ptr<SettingsPlace> where = std::make_unique<RegistryPlace>())
        : running(mappings), place(std::move(where))
    {
    }

    // Reads the place, hands its settings and list to the running mappings, and keeps the window
    // layout for the main window.
    void load();
    // Keeps the settings, the mapping list and what the user changed of the window layout in the
    // place, and tells the user in a message box what it could not keep: Exit and the end of a
    // session save here. Every change the user confirms is saved through it at once, and says
    // what it could not keep in its verdict.
    void save();

    // An import's settings and list (importInto), in place of those confirmed, through the one
    // save. With `replacing` the running mappings all go and the list's come; otherwise the list
    // is the running mappings and, after them, those to add. The verdict's message says what
    // could not be saved, and a mapping there was no memory for, which ends the import there.
    Verdict takeImported(const SettingsValue& settings, const std::vector<MappingValue>& list, bool replacing);
    // What load found to tell the user once the program has started, and why the password is
    // to be typed again; each is given once, and is empty after.
    std::wstring takeStartNotice() { return std::exchange(startNotice, std::wstring()); }
    std::wstring takePasswordAsk() { return std::exchange(passwordAsk, std::wstring()); }
    // The next save that fails says so, even where the place says a lasting failure once and has.
    void sayNextSaveFailure() { place->sayNextFailure(); }

    SettingsValue settings() const override;
    bool notifyFailures() const override { return confirmed.notifyFailures; }
    Verdict confirmSettings(const SettingsValue& settings) override;
    Verdict confirmServers(const SettingsValue& settings, const ServerRenames& renames) override;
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
    void networkChanged() override;
    void exit() override;

private:
    // What the save could not do, in words; empty when it did everything.
    std::wstring saveNow();
    // The save after a change of the mapping list, which from now on is the user's to keep.
    Verdict saveTheList();

    RunningMappings& running;
    std::unique_ptr<SettingsPlace> place;
    SettingsValue confirmed;
    WindowLayout layout;
    std::wstring startNotice;
    std::wstring passwordAsk;
};
