// Export, import and a later start's command line, on the settings as confirmed and the
// mappings as they run.
#pragma once

#include "app/confirmed_settings.h"
#include "app/running_mappings.h"
#include "ui/settings_file_actions.h"

class SettingsFiles final : public SettingsFileActions {
public:
    SettingsFiles(ConfirmedSettings& confirmed, const RunningMappings& mappings) : settings(confirmed), running(mappings)
    {
    }

    std::wstring exportTo(const std::wstring& path) override;
    ImportCheck checkImport(const std::wstring& path) const override;
    ImportOutcome importChecked(const ImportCheck& check, ImportMode mode) override;
    CommandLineAnswer commandLine(const CommandLineRequest& request) override;
    std::wstring startNotice() override { return settings.takeStartNotice(); }
    std::wstring passwordToAsk() override { return settings.takePasswordAsk(); }

private:
    ConfirmedSettings& settings;
    const RunningMappings& running;
};
