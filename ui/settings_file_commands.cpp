// What the main window does with settings files: Export.., Import.. with its preview, a later
// start's command line, and what start-up found to say about them.
#include "ui/settings_file_commands.h"

#include "persistence/program_path.h"
#include "persistence/server_list.h"
#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/file_problem_text.h"
#include "ui/import_preview.h"
#include "ui/main_window_rows.h"
#include "ui/mapping_list_view.h"
#include "ui/string_table.h"
#include "ui/tray_status.h"

#include <commdlg.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr wchar_t defaultExtension[] = L"json";

// Which of the window's dialogs stands in the way of a later start's import, in words: the one
// in front, or the message box that one shows.
std::wstring openDialogText(HWND window)
{
    HINSTANCE module = instanceOf(window);
    HWND popup = GetLastActivePopup(window);
    std::wstring caption(256, L'\0');
    caption.resize(popup != nullptr && popup != window
                       ? static_cast<std::size_t>(GetWindowTextW(popup, caption.data(), static_cast<int>(caption.size())))
                       : 0);
    if (caption.empty() || caption == stringTableText(module, IDS_APP_NAME))
        return stringTableText(module, IDS_COMMAND_MESSAGE_OPEN);
    return stringTableText(module, IDS_COMMAND_DIALOG_OPEN, caption.c_str());
}

// The Save or Open dialog for settings files; none when the user cancelled.
std::optional<std::wstring> chooseFile(HWND window, bool saving)
{
    HINSTANCE module = instanceOf(window);
    std::wstring filter = stringTableText(module, IDS_FILE_FILTER);
    // The table cannot hold the zeros between the filter's parts.
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    std::wstring title = stringTableText(module, saving ? IDS_EXPORT_TITLE : IDS_IMPORT_TITLE);
    std::vector<wchar_t> file(longestPath, L'\0');
    if (saving) {
        std::wstring suggested = stringTableText(module, IDS_EXPORT_FILE_NAME);
        std::copy(suggested.begin(), suggested.end(), file.begin());
    }
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = longestPath;
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = defaultExtension;
    // The program's current folder stays where it was: a later start's relative path means its own.
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY
                   | (saving ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!(saving ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog)))
        return std::nullopt;
    return std::wstring(file.data());
}

// The first server's dialog, which the file's server became, the reason said at its password.
void askForPassword(HWND window, MainWindowParams& params, const std::wstring& why)
{
    MainWindowActions& actions = params.actions;
    const SettingsValue settings = actions.settings();
    std::vector<ServerValue> servers = serverList(settings);
    std::vector<std::string> others;
    for (std::size_t i = 1; i < servers.size(); ++i)
        others.push_back(servers[i].name);
    const std::string openedName = servers.front().name;
    ServerEdit edit{servers.front(), std::move(others),
                    [&](const ServerValue& first) {
                        SettingsValue changed = settings;
                        // A name changed here is a rename, as in "Servers": the mappings follow it.
                        ServerRenames renames;
                        if (first.name != openedName) {
                            renames[openedName] = first.name;
                            if (changed.pinnedServer == openedName)
                                changed.pinnedServer = first.name;
                        }
                        servers.front() = first;
                        setEditedServerList(changed, servers);
                        return actions.confirmServers(changed, renames);
                    },
                    params.serverTests};
    edit.said.showOnOpening(IDC_SOCKS_PASSWORD, why);
    runServerDialog(instanceOf(window), window, edit);
}

}  // namespace

bool dialogIsOpen(HWND window)
{
    if (IsWindowEnabled(window))
        return false;
    SetForegroundWindow(GetLastActivePopup(window));
    return true;
}

void exportSettingsFile(HWND window, MainWindowParams& params)
{
    if (params.files == nullptr || dialogIsOpen(window))
        return;
    std::optional<std::wstring> path = chooseFile(window, true);
    if (!path)
        return;
    std::wstring problem = params.files->exportTo(*path);
    if (!problem.empty()) {
        sayInABox(window, problem);
        return;
    }
    // Said over the icon, where the window may not be; in a box where the icon is not there.
    const auto count = static_cast<unsigned>(params.rows.rowCount());
    HINSTANCE module = instanceOf(window);
    std::wstring done = count == 1 ? stringTableText(module, IDS_EXPORTED_ONE, path->c_str())
                                   : stringTableText(module, IDS_EXPORTED, count, path->c_str());
    if (!showDoneNotice(window, done.c_str()))
        MessageBoxW(window, done.c_str(), stringTableText(module, IDS_APP_NAME).c_str(),
                    MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void importSettingsFile(HWND window, MainWindowParams& params)
{
    if (params.files == nullptr || dialogIsOpen(window))
        return;
    if (std::optional<std::wstring> path = chooseFile(window, false))
        importSettingsFrom(window, params, *path);
}

void importSettingsFrom(HWND window, MainWindowParams& params, const std::wstring& path)
{
    if (params.files == nullptr)
        return;
    HINSTANCE module = instanceOf(window);
    ImportCheck check = params.files->checkImport(path);
    if (!check.read.file) {
        sayInABox(window, importRefusalText(module, path, check.read.problem));
        return;
    }
    INT_PTR chosen = runImportPreview(module, window, check);
    if (chosen != IDC_IMPORT_ADD && chosen != IDC_IMPORT_REPLACE)
        return;
    ImportOutcome outcome =
        params.files->importChecked(check, chosen == IDC_IMPORT_REPLACE ? ImportMode::replace : ImportMode::add);
    refreshList(listViewOf(window), params.rows);
    showSelectionInButtons(window);
    if (!outcome.verdict.message.empty())
        sayInABox(window, outcome.verdict.message);
    if (outcome.verdict.taken && !outcome.passwordAsk.empty())
        askForPassword(window, params, outcome.passwordAsk);
}

void tellWhatStartFound(HWND window, MainWindowParams& params)
{
    if (params.files == nullptr)
        return;
    std::wstring notice = params.files->startNotice();
    if (!notice.empty())
        MessageBoxW(window, notice.c_str(), stringTableText(instanceOf(window), IDS_APP_NAME).c_str(),
                    MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    std::wstring ask = params.files->passwordToAsk();
    if (!ask.empty())
        askForPassword(window, params, ask);
}

INT_PTR answerCommandLine(HWND window, MainWindowParams& params, LPARAM data)
{
    const auto* copied = reinterpret_cast<const COPYDATASTRUCT*>(data);
    std::optional<CommandLineRequest> request = copied != nullptr ? requestOf(*copied) : std::nullopt;
    // Not one of Quillor's tasks: answered as a window that does not know the message.
    if (!request || params.files == nullptr)
        return 0;
    CommandLineAnswer answer;
    if (request->task == CommandLineTask::exportTo || IsWindowEnabled(window)) {
        EndMenu();
        answer = params.files->commandLine(*request);
        refreshList(listViewOf(window), params.rows);
        showSelectionInButtons(window);
    } else {
        answer.exit = commandFailed;
        answer.said = openDialogText(window);
    }
    sendAnswerText(request->answerWindow, answer.said);
    SetWindowLongPtrW(window, DWLP_MSGRESULT, answerOf(answer.exit));
    return 1;
}
