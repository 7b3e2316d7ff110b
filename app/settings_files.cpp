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
#include "ui/windows_error_text.h"

std::wstring SettingsFiles::exportTo(const std::wstring& path)
{
    FileWriteFailure failure =
        writeWholeFile(path, settingsFileText(exportedSettings(settings.settings(), running.values())));
    if (!failure.failed())
        return {};
    return exportFailureText(appInstance, path, failure);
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
                                                         windowsErrorText(appInstance, kept).c_str()));
            return outcome;
        }
    }
    outcome.verdict = settings.takeImported(after.settings, after.list, after.replaced);
    if (after.passwordWanted)
        outcome.passwordAsk = stringTableText(appInstance, IDS_PASSWORD_FOR_IMPORT, check.path.c_str());
    return outcome;
}

CommandLineAnswer SettingsFiles::commandLine(const CommandLineRequest& request)
{
    CommandLineAnswer answer;
    if (request.task == CommandLineTask::exportTo) {
        answer.said = exportTo(request.path);
        answer.exit = answer.said.empty() ? commandDone : commandFailed;
        return answer;
    }
    ImportCheck check = checkImport(request.path);
    if (!check.read.file) {
        answer.said = importRefusalText(appInstance, request.path, check.read.problem);
        answer.exit = exitOfProblem(check.read.problem);
        return answer;
    }
    ImportOutcome outcome =
        importChecked(check, request.task == CommandLineTask::importReplacing ? ImportMode::replace : ImportMode::add);
    answer.said = outcome.verdict.message;
    if (!outcome.verdict.taken)
        answer.exit = commandRefused;
    else if (!answer.said.empty())
        answer.exit = commandFailed;
    // Said to the starter alone: the window's user has not seen it, and the next failure of a
    // change made in the window is said there.
    if (answer.exit == commandFailed)
        settings.sayNextSaveFailure();
    return answer;
}
