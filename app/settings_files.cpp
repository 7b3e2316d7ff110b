// Export, import and a later start's command line, on the settings as confirmed and the mappings
// as they run.
#include "app/settings_files.h"

#include "app/app_state.h"
#include "app/command_line.h"
#include "persistence/import_backup.h"
#include "persistence/settings_file_io.h"
#include "resources/resource.h"
#include "ui/file_problem_text.h"
#include "ui/string_table.h"

std::wstring SettingsFiles::exportTo(const std::wstring& path)
{
    DWORD error = replaceWholeFile(path, settingsFileText(exportedSettings(settings.settings(), running.values())));
    if (error == ERROR_SUCCESS)
        return {};
    return stringTableText(appInstance, IDS_EXPORT_FAILED, path.c_str(), static_cast<unsigned>(error));
}

ImportCheck SettingsFiles::checkImport(const std::wstring& path) const
{
    ImportCheck check = checkImportFile(path, running.values(), settings.settings());
    check.backupPath = importBackupPath();
    return check;
}

ImportOutcome SettingsFiles::importChecked(const ImportCheck& check, ImportMode mode)
{
    ImportOutcome outcome;
    if (!check.read.file) {
        outcome.verdict = refusal(0, importRefusalText(appInstance, check.path, check.read.problem));
        return outcome;
    }
    // Worked out again: the tray menu may have switched a mapping while the preview showed.
    ImportedValues after = importInto(settings.settings(), running.values(), *check.read.file, mode);
    if (!after.fits) {
        outcome.verdict = refusal(0, noRoomText(appInstance, check.path, after.afterAdd));
        return outcome;
    }
    if (mode == ImportMode::replace) {
        // What it replaces is kept first, so that importing that file undoes it; without the copy
        // nothing is replaced.
        std::wstring backup = check.backupPath.empty() ? importBackupPath() : check.backupPath;
        DWORD kept = writeImportBackup(backup, settingsFileText(exportedSettings(settings.settings(), running.values())));
        if (kept != ERROR_SUCCESS) {
            outcome.verdict = refusal(0, stringTableText(appInstance, IDS_IMPORT_BACKUP_FAILED, backup.c_str(),
                                                         static_cast<unsigned>(kept)));
            return outcome;
        }
    }
    outcome.verdict = settings.takeImported(after.settings, after.list, after.replaced);
    if (after.passwordWanted)
        outcome.passwordAsk = stringTableText(appInstance, IDS_PASSWORD_FOR_IMPORT, check.path.c_str());
    return outcome;
}

CommandLineExit SettingsFiles::commandLine(const CommandLineRequest& request)
{
    if (request.task == CommandLineTask::exportTo)
        return exportTo(request.path).empty() ? commandDone : commandFailed;
    ImportCheck check = checkImport(request.path);
    if (!check.read.file)
        return exitOfProblem(check.read.problem);
    ImportOutcome outcome =
        importChecked(check, request.task == CommandLineTask::importReplacing ? ImportMode::replace : ImportMode::add);
    if (!outcome.verdict.taken)
        return commandRefused;
    return outcome.verdict.message.empty() ? commandDone : commandFailed;
}
