// Export.. and Import.. on the real main window: the Save and Open dialogs, the preview and its
// choices, a refused file, the password asked for, what start-up found, and a later start's task.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/engine_events.h"
#include "app/portable_file_place.h"
#include "app/server_tests.h"
#include "app/settings_files.h"
#include "persistence/settings_file_io.h"
#include "resources/resource.h"
#include "tests/persistence/saved_bytes.h"
#include "tests/support/loopback.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/running_program.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"
#include "ui/main_window.h"
#include "ui/settings_file_commands.h"
#include "ui/string_table.h"

#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// Adds to the main window fixture what the import and export commands need: confirmed settings,
// the settings files object and a scratch folder. A test calls start() first, since add, handle
// and rowCount work on the settings and the window that it makes. Mappings go in through settings,
// and tests check them in running, which the settings were built on, or in the list control.
class SettingsFileCommandsTest : public MainWindowFixture {
protected:
    std::wstring file(const wchar_t* name) const { return folder.file(name); }

    // Builds things in the order of their dependence: the settings are loaded before the window is
    // created, so the window opens on what the place held, and files and params refer to the
    // settings made first. The window receives the address of params, which is therefore a member
    // and not a local. A test that brings its own place must write that place's file before the
    // call, because load() reads it here.
    void start(std::unique_ptr<SettingsPlace> place = std::make_unique<RegistryPlace>())
    {
        settings = std::make_unique<ConfirmedSettings>(running, std::move(place));
        settings->load();
        files = std::make_unique<SettingsFiles>(*settings, running);
        params = std::make_unique<MainWindowParams>(
            MainWindowParams{*settings, running, LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP)),
                             running, events, serverTests, files.get()});
        window = CreateDialogParamA(appInstance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainWindowProc,
                                    reinterpret_cast<LPARAM>(params.get()));
        ASSERT_NE(window, nullptr);
    }

    // Confirms the mapping through the settings instead of handing it straight to running, and
    // fails the test when it is not taken, so that later counts start from a known list.
    void add(const MappingValue& mapping) { ASSERT_TRUE(settings->confirmNewMapping(mapping).taken); }

    // Calls the dialog procedure directly, so the result is the procedure's own 1 for a handled
    // message. It comes back once the dialogs that the command opened have closed, which is why
    // tests set up their DialogDrivers before calling it.
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam) { return mainWindowProc(window, message, wParam, lParam); }

    // Asks the list control and not running, so a test can tell a list that was not refreshed from
    // a mapping that was not added.
    int rowCount() const
    {
        return static_cast<int>(SendDlgItemMessageA(window, IDC_MAPPING_LIST, LVM_GETITEMCOUNT, 0, 0));
    }

    // Members are destroyed in reverse order: params first, then files, then the settings both
    // refer to, and the folder last. Keep a new member below whatever it refers to.
    ScratchFolder folder{L"file commands"};
    std::unique_ptr<ConfirmedSettings> settings;
    std::unique_ptr<SettingsFiles> files;
    std::unique_ptr<MainWindowParams> params;
};

// The text with every run of blanks and line ends as one blank: what it says, however the preview
// broke its lines to fit.
std::wstring flowing(const std::wstring& text)
{
    // A blank is put in only after a letter, so leading blanks go and a trailing run leaves one: "
    // a \r\n b " becomes "a b ". Both sides of a comparison must go through here, or a wrapped
    // line would not match its unwrapped wording.
    std::wstring out;
    for (wchar_t c : text) {
        bool blank = c == L' ' || c == L'\r' || c == L'\n';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != L' ')
            out += L' ';
    }
    return out;
}

// Replaces what the path held, so a test may write the same name twice. It returns void because
// ASSERT_EQ leaves the function with a bare return.
void write(const std::wstring& path, const std::string& text)
{
    ASSERT_EQ(replaceWholeFile(path, text), static_cast<DWORD>(ERROR_SUCCESS));
}

// Types the path into a Save or Open dialog's file name and presses its OK.
void chooseIn(HWND dialog, const std::wstring& path)
{
    // The explorer-style dialog's file name box; the older style's is an edit of its own.
    if (!SetDlgItemTextW(dialog, cmb13, path.c_str()))
        SetDlgItemTextW(dialog, edt1, path.c_str());
    // Posted, not sent, so that the driver's callback has returned before the dialog acts on OK
    // and closes.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// Exports one mapping, reads the file back and compares it with the running list, then imports the
// same file. As the list holds that mapping already, the preview must say that adding brings
// nothing, and the test cancels there.
TEST_F(SettingsFileCommandsTest, TheButtonsGoThroughTheSaveAndOpenDialogsToExportAndToTheImportsPreview)
{
    start();
    add(mappingValue("db.example", 5432, freeLoopbackPort(), "live db", false));
    // The driver is matched to its dialog by caption and must exist before the Export command,
    // which does not return while the Save dialog is open.
    DialogDriver save("Export settings to a file", [&](HWND dialog) { chooseIn(dialog, file(L"exported.json")); });
    // Regression: Export gave no word that it was done. Without the tray icon here, a box says it.
    std::string said;
    DialogDriver done("Quillor", [&](HWND box) {
        said = messageText(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(handle(WM_COMMAND, IDC_EXPORT, 0), 1);
    ASSERT_TRUE(save.ran());
    ASSERT_TRUE(done.ran()) << "nothing said the export was done";
    const std::wstring path = file(L"exported.json");
    // One mapping was added above, hence the count of 1 and the singular "mapping".
    EXPECT_EQ(said, "Exported 1 mapping to " + std::string(path.begin(), path.end()) + ".");
    SettingsFileRead exported = readSettingsFile(file(L"exported.json"));
    // The list in a settings file is optional, as one may carry settings alone, so both the file
    // and its list are checked before the comparison dereferences them.
    ASSERT_TRUE(exported.file && exported.file->mappings);
    EXPECT_EQ(*exported.file->mappings, running.values());

    std::wstring preview;
    DialogDriver open("Import settings from a file", [&](HWND dialog) { chooseIn(dialog, file(L"exported.json")); });
    DialogDriver shown("Import settings", [&](HWND dialog) {
        preview = wideItemText(dialog, IDC_IMPORT_PREVIEW);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(handle(WM_COMMAND, IDC_IMPORT, 0), 1);
    ASSERT_TRUE(open.ran());
    ASSERT_TRUE(shown.ran());
    // rfind with a start of 0 can match at the very beginning and nowhere else, which makes it a
    // test for a prefix.
    EXPECT_EQ(preview.rfind(L"From " + file(L"exported.json") + L":\r\n", 0), 0u) << testing::PrintToString(preview);
    EXPECT_NE(flowing(preview).find(flowing(stringTableText(appInstance, IDS_PREVIEW_ADDS_NONE))), std::wstring::npos);
}

// What the preview showed before a choice was pressed. The text stays empty and both flags false
// when no preview came up.
struct PreviewRun {
    std::wstring text;
    bool addEnabled = false;
    bool replaceEnabled = false;
};

// The preview of the file as Import.. shows it, where `choice` is pressed; should that leave the
// preview open, as a greyed button does, Cancel after it.
PreviewRun previewAndChoose(HWND window, MainWindowParams& params, const std::wstring& path, int choice)
{
    // Filled by the callback through a reference while importSettingsFrom is still running, so it
    // is complete once that call returns.
    PreviewRun run;
    DialogDriver shown("Import settings", [&](HWND dialog) {
        run.text = wideItemText(dialog, IDC_IMPORT_PREVIEW);
        run.addEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_IMPORT_ADD)) != FALSE;
        run.replaceEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_IMPORT_REPLACE)) != FALSE;
        // Read before the choice is posted, since the dialog may be gone afterwards. Cancel is
        // left out because it needs no second Cancel after it.
        bool greyed = choice != IDCANCEL && !IsWindowEnabled(GetDlgItem(dialog, choice));
        // WM_COMMAND goes to the dialog itself and not through a click, so it arrives even when
        // the button is greyed. That puts the dialog's own handling of a choice it does not offer
        // to the test.
        PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(choice), 0);
        // The flush comes first so that the greyed choice is dealt with before Cancel is queued.
        // Without the Cancel a preview left open would hold importSettingsFrom, and with it the
        // test.
        if (greyed && flushDialog(dialog))
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    importSettingsFrom(window, params, path);
    EXPECT_TRUE(shown.ran()) << "no preview showed";
    return run;
}

// The file's three mappings meet the list in three ways. The first has the local port, address and
// remote port of "live db" and is passed over, though its name and its forward flag differ. The
// second shares just the port. The third is new. Adding therefore brings two, and adding again
// brings none.
TEST_F(SettingsFileCommandsTest, ThePreviewSaysWhatAnAddBringsPassesOverAndSetsAndASecondAddBringsNothing)
{
    start();
    // This port belongs to a mapping that is on, so a second mapping on it cannot come in
    // forwarding.
    const std::uint16_t live = freeLoopbackPort();
    add(mappingValue("live.example", 5432, live, "live db", true));
    add(mappingValue("mail.example", 25, freeLoopbackPort(), "", false));
    const std::vector<MappingValue> before = running.values();
    const std::uint16_t fresh = freeLoopbackPort();
    write(file(L"theirs.json"),
          "{\"version\": 1,\r\n"
          " \"socks_server\": {\"address\": \"127.0.0.1\", \"port\": 1080, \"user\": \"alice\", \"password_set\": true},\r\n"
          " \"remote_dns\": true,\r\n"
          " \"mappings\": [\r\n"
          "  {\"local_port\": " + std::to_string(live) + ", \"address\": \"live.example\", \"remote_port\": 5432, \"name\": \"ours too\", \"forward\": false},\r\n"
          "  {\"local_port\": " + std::to_string(live) + ", \"address\": \"test.example\", \"remote_port\": 5432, \"name\": \"test db\"},\r\n"
          "  {\"local_port\": " + std::to_string(fresh) + ", \"address\": \"10.0.0.9\", \"remote_port\": 80, \"forward\": false}]}\r\n");

    SaidAtField asked;
    // The password dialog opens during the same importSettingsFrom call as the preview, so its
    // driver has to be waiting before Add is pressed. The flush lets the dialog finish its pending
    // messages before the field and its message are read.
    DialogDriver password("Server settings", [&](HWND dialog) {
        flushDialog(dialog);
        asked = saidAtField(dialog);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    PreviewRun first = previewAndChoose(window, *params, file(L"theirs.json"), IDC_IMPORT_ADD);
    ASSERT_TRUE(password.ran()) << "the password was not asked for";
    const std::wstring arrow = L" \u2192 ";
    // The expected wording in the order of the preview: what is added, what is passed over, what
    // replacing does, then the settings that either choice brings. Line ends are for reading here,
    // since flowing turns them into blanks.
    const std::wstring lines[] = {
        L"\"Add to my list\" adds these 2:\r\n",
        L"    " + std::to_wstring(live) + arrow + L"test.example:5432   \"test db\"   (comes in off: \"live db\" forwards its port)\r\n",
        L"    " + std::to_wstring(fresh) + arrow + L"10.0.0.9:80   (off)\r\n",
        L"It passes over this one, which your list has already:\r\n    " + std::to_wstring(live) + arrow
            + L"live.example:5432   \"ours too\"\r\n",
        L"\"Replace my list\" puts the file's 3 in place of your 2.\r\n",
        L"Either way the SOCKS server becomes 127.0.0.1, port 1080, with the user alice.\r\n",
        stringTableText(appInstance, IDS_PREVIEW_PASSWORD_ASKED) + L"\r\n",
        L"Either way it ticks \"Resolve remote names through the SOCKS server\".\r\n",
    };
    // Moves past each line that is found, so the next one must stand after it and the loop checks
    // order as well as wording. A missing line leaves it where it was, and the lines after that
    // one are still looked for.
    std::size_t at = 0;
    const std::wstring shown = flowing(first.text);
    for (const std::wstring& whole : lines) {
        const std::wstring line = flowing(whole);
        std::size_t found = shown.find(line, at);
        EXPECT_NE(found, std::wstring::npos) << "not in its place: " << testing::PrintToString(line) << "\nin "
                                             << testing::PrintToString(first.text);
        at = found == std::wstring::npos ? at : found + line.size();
    }
    EXPECT_TRUE(first.addEnabled && first.replaceEnabled);
    EXPECT_EQ(asked.field, IDC_SOCKS_PASSWORD);
    EXPECT_EQ(asked.text, stringTableText(appInstance, IDS_PASSWORD_FOR_IMPORT, file(L"theirs.json").c_str()));

    // Additions go to the end in the order of the file, without the one passed over: two of the
    // user's own and two new make the four rows expected.
    std::vector<MappingValue> afterAdd = before;
    afterAdd.push_back(mappingValue("test.example", 5432, live, "test db", false));
    afterAdd.push_back(mappingValue("10.0.0.9", 80, fresh, "", false));
    EXPECT_EQ(running.values(), afterAdd);
    EXPECT_EQ(rowCount(), 4);
    // The settings came in with the list although the password dialog was cancelled.
    EXPECT_TRUE(settings->settings().remoteNames);

    // No password was typed for the user: the same file asks for one again.
    DialogDriver again("Server settings", [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
    // Pressing Add again on the same file is harmless to the list, as the comparison below shows,
    // but still brings the settings and their password question.
    PreviewRun second = previewAndChoose(window, *params, file(L"theirs.json"), IDC_IMPORT_ADD);
    EXPECT_TRUE(again.ran());
    EXPECT_NE(flowing(second.text).find(flowing(stringTableText(appInstance, IDS_PREVIEW_ADDS_NONE))), std::wstring::npos)
        << testing::PrintToString(second.text);
    // The two mappings added the first time now count as known too. The test.example one matches
    // even though it is off in the list and on in the file.
    EXPECT_NE(second.text.find(L"It passes over these 3"), std::wstring::npos);
    EXPECT_EQ(running.values(), afterAdd) << "the second import added something";

    // Cancel leaves the list as it was, and there is no driver for a password dialog because none
    // is expected after it.
    previewAndChoose(window, *params, file(L"theirs.json"), IDCANCEL);
    EXPECT_EQ(running.values(), afterAdd);
}

// Replaces a list with a file's, then tries the same with a file that has no "mappings". The
// second must leave the list from the first in place, which shows that a missing list is not
// treated as an empty one.
TEST_F(SettingsFileCommandsTest, ReplaceMyListMakesTheFilesListTheListAndAFileWithoutOneCannotReplaceIt)
{
    start();
    add(mappingValue("own.example", 1, freeLoopbackPort(), "own", true));
    const std::uint16_t theirs = freeLoopbackPort();
    // Neither "version" nor "forward" is given: the file is still accepted, and the mapping is
    // expected to come in switched on.
    write(file(L"theirs.json"), "{\"mappings\": [{\"local_port\": " + std::to_string(theirs)
                                    + ", \"address\": \"theirs.example\", \"remote_port\": 2, \"name\": \"theirs\"}]}");
    previewAndChoose(window, *params, file(L"theirs.json"), IDC_IMPORT_REPLACE);
    EXPECT_EQ(running.values(), std::vector<MappingValue>{mappingValue("theirs.example", 2, theirs, "theirs", true)});
    EXPECT_EQ(rowCount(), 1);
    // Connects to the port for real, which shows that the replacement was started and not just
    // listed.
    EXPECT_TRUE(acceptsConnections(theirs)) << "the imported mapping does not listen";

    // Overwrites the file with one that holds a setting and no list. Add stays possible because it
    // can still bring the setting, while Replace has nothing to put in place of the list.
    write(file(L"theirs.json"), "{\"lan_clients\": false}");
    PreviewRun settingsOnly = previewAndChoose(window, *params, file(L"theirs.json"), IDC_IMPORT_REPLACE);
    EXPECT_FALSE(settingsOnly.replaceEnabled);
    EXPECT_TRUE(settingsOnly.addEnabled);
    EXPECT_NE(flowing(settingsOnly.text).find(flowing(stringTableText(appInstance, IDS_PREVIEW_NO_LIST))),
              std::wstring::npos);
    EXPECT_EQ(rowCount(), 1) << "a greyed Replace replaced the list";
}

// The path that the preview says "Replace my list" keeps the settings in; empty when it names none.
std::wstring backupNamedIn(const std::wstring& preview)
{
    // Searches the flowing text, so the sentence is found wherever the preview broke it.
    const std::wstring said = flowing(preview), before = L"as they are now are kept in ";
    std::size_t at = said.find(before);
    if (at == std::wstring::npos)
        return {};
    // From here the name begins; the blank after "in" belongs to the searched words.
    at += before.size();
    std::size_t end = said.find(L".json: ", at);
    // The 5 is the length of ".json", which belongs to the path, while the colon after it does
    // not. With the name starting at 40 and ".json" found at 60, 25 letters are taken.
    return end == std::wstring::npos ? std::wstring() : said.substr(at, end + 5 - at);
}

// Regression: "Replace my list" could not be undone.
TEST_F(SettingsFileCommandsTest, ReplaceMyListFirstKeepsTheSettingsItReplacesWhereThePreviewSaysAndImportingThemUndoesIt)
{
    start();
    add(mappingValue("own.example", 1, freeLoopbackPort(), "own", true));
    add(mappingValue("other.example", 2, freeLoopbackPort(), "", false));
    // Taken before the import, as this is what importing the backup has to bring back, with names,
    // order and the on or off of both mappings.
    const std::vector<MappingValue> own = running.values();
    write(file(L"theirs.json"), "{\"mappings\": [{\"local_port\": " + std::to_string(freeLoopbackPort())
                                    + ", \"address\": \"theirs.example\", \"remote_port\": 2}]}");
    PreviewRun replaced = previewAndChoose(window, *params, file(L"theirs.json"), IDC_IMPORT_REPLACE);
    const std::wstring backup = backupNamedIn(replaced.text);
    ASSERT_FALSE(backup.empty()) << "the preview names no copy: " << testing::PrintToString(replaced.text);
    wchar_t localAppData[MAX_PATH] = L"";
    // The copies lie in the user's local application data and not in the scratch folder, so the
    // expected start of the path is built from the environment.
    GetEnvironmentVariableW(L"LOCALAPPDATA", localAppData, MAX_PATH);
    const std::wstring named = std::wstring(localAppData) + L"\\Quillor\\before-import-";
    // A wrong folder is reported without ending the test. The start given to substr below is
    // capped at the path's length because a start beyond the end throws; a path that is too short
    // then leaves an empty string, which the pattern refuses.
    EXPECT_EQ(backup.rfind(named, 0), 0u) << testing::PrintToString(backup);
    // before-import-YYYYMMDD-HHMMSS.json, and -2 and on after the time for more within a second.
    EXPECT_TRUE(std::regex_match(backup.substr(std::min(backup.size(), named.size())),
                                 std::wregex(L"[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.json")))
        << testing::PrintToString(backup);
    // Makes sure that the replacement happened. If it had not, the list would still equal the
    // user's own and the undo below would seem to work.
    ASSERT_EQ(running.values().size(), 1u);

    // The undo is an ordinary replacement, so it keeps a copy of its own before it changes the
    // list.
    PreviewRun undone = previewAndChoose(window, *params, backup, IDC_IMPORT_REPLACE);
    EXPECT_EQ(running.values(), own) << "importing the copy did not bring the list back";
    const std::wstring second = backupNamedIn(undone.text);
    // The two replacements can fall within the same second, where the time alone would give both
    // copies one name; the number after the time keeps them apart.
    EXPECT_NE(second, backup) << "the undo wrote over the copy it came from";
    // Both copies are outside the scratch folder and have to be removed here.
    DeleteFileW(backup.c_str());
    DeleteFileW(second.c_str());
}

// Regression: a long line of the preview wrapped back to the first column, under the headings.
TEST_F(SettingsFileCommandsTest, APreviewLineTooLongForTheBoxGoesOnUnderItsOwnStart)
{
    // Both names are long on purpose. The imported mapping shares a port with one that is on, so
    // its line also carries the reason for coming in off and becomes too long for the box.
    start();
    const std::uint16_t held = freeLoopbackPort();
    add(mappingValue("live.example", 5432, held, "the live database of the accounts department", true));
    write(file(L"theirs.json"), "{\"mappings\": [{\"local_port\": " + std::to_string(held)
                                    + ", \"address\": \"test.example\", \"remote_port\": 5432,"
                                      " \"name\": \"the test database of the accounts department\"}]}");
    std::vector<std::wstring> lines;
    int shownLines = 0;
    DialogDriver shown("Import settings", [&](HWND dialog) {
        HWND box = GetDlgItem(dialog, IDC_IMPORT_PREVIEW);
        std::wstring text = wideItemText(dialog, IDC_IMPORT_PREVIEW);
        // Cuts the text at its line ends and steps over the two characters of each. Text after the
        // last line end is not collected: "a\r\nb\r\n" gives two lines, while an edit box counts
        // three, the last one empty. That is the 1 added in the comparison below.
        for (std::size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        // Counts lines as the box displays them, so a line that the box wrapped by itself would
        // make this larger than the number of lines in the text.
        shownLines = static_cast<int>(SendMessageW(box, EM_GETLINECOUNT, 0, 0));
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    importSettingsFrom(window, *params, file(L"theirs.json"));
    ASSERT_TRUE(shown.ran());
    // The box breaks no line itself: it shows each line of its text as one.
    EXPECT_EQ(shownLines, static_cast<int>(lines.size()) + 1);
    // Finds the mapping's line by its indent of four blanks and its local port. Running off the
    // end is caught by the check that follows, which also needs one more line to exist for the
    // continuation.
    std::size_t first = 0;
    while (first < lines.size() && lines[first].rfind(L"    " + std::to_wstring(held), 0) != 0)
        ++first;
    ASSERT_LT(first + 1, lines.size()) << "no line of the mapping";
    // Its name and why it comes in off go on, on lines under its start.
    std::wstring mapping = lines[first];
    // A continuation has the same four blanks as the line it continues. The file holds one
    // mapping, so the indented lines that follow directly belong to it. A fifth blank would mean a
    // deeper indent than the line's start; the indent is cut off and the pieces joined to get the
    // whole wording back.
    for (std::size_t more = first + 1; more < lines.size() && lines[more].rfind(L"    ", 0) == 0; ++more) {
        EXPECT_NE(lines[more][4], L' ') << "not under the start: " << testing::PrintToString(lines[more]);
        mapping += L" " + lines[more].substr(4);
    }
    // Guards the test itself: if the line fitted the box, nothing would have been continued and
    // the indent would have gone unchecked.
    EXPECT_GT(mapping.size(), lines[first].size()) << "the line did not need breaking: make the names longer";
    EXPECT_NE(flowing(mapping).find(L"(comes in off: \"the live database of the accounts department\" forwards its port)"),
              std::wstring::npos)
        << testing::PrintToString(mapping);
}

// The first mapping and "lan_clients" in the file are valid and just the second mapping is not.
// The whole file must be refused, with none of the valid parts taken.
TEST_F(SettingsFileCommandsTest, ARefusedFileIsSaidInABoxWithItsFirstProblemAndNothingChanges)
{
    start();
    add(mappingValue("own.example", 1, freeLoopbackPort(), "own", true));
    // Taken after the user's own mapping is in, so a difference at the end can come from the
    // refused import alone.
    const RegistrySnapshot before = registrySnapshot();
    write(file(L"bad.json"), "{\"lan_clients\": true, \"mappings\": [\r\n"
                             " {\"local_port\": 1, \"address\": \"a\", \"remote_port\": 2},\r\n"
                             " {\"local_port\": 3, \"address\": \"b\", \"remote_port\": 70000}]}");
    std::wstring said;
    DialogDriver box("Quillor", [&](HWND dialog) {
        // 0xFFFF is the control id that a Windows message box gives its text.
        said = wideItemText(dialog, 0xFFFF);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    importSettingsFrom(window, *params, file(L"bad.json"));
    ASSERT_TRUE(box.ran()) << "no box said why";
    // Mappings are counted from 1 in the message, so the bad entry at index 1 is called Mapping 2.
    EXPECT_EQ(said, L"Quillor did not import " + file(L"bad.json")
                        + L":\r\n\r\nMapping 2: the remote port 70000 is not from 1 to 65535.\r\n\r\nNothing has changed.");
    EXPECT_EQ(running.rowCount(), 1);
    // As a first start has it.
    EXPECT_FALSE(settings->settings().lanClients);
    EXPECT_EQ(registrySnapshot(), before);
}

// Sends a task to the window as a later start of the program does and returns the window's raw
// answer. A kind other than 0 replaces the one that copyDataOf set, to play a message from
// elsewhere.
LRESULT handOver(HWND window, CommandLineTask task, const std::wstring& path, ULONG_PTR kind = 0)
{
    CommandLineRequest request{task, path};
    // Holds the bytes of the request. It must live until SendMessageW returns, which waits for the
    // window's answer, so a local is enough; a posted message would outlive it.
    std::vector<BYTE> bytes;
    COPYDATASTRUCT data = copyDataOf(request, bytes);
    if (kind != 0)
        data.dwData = kind;
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// Goes through the answers one by one: a file that can be read but not accepted is refused, a
// missing one fails, an import fails while the window is disabled, and an export works even then.
TEST_F(SettingsFileCommandsTest, ALaterStartsTaskIsAnsweredWithItsExitCodeAndNoImportHappensUnderAnOpenDialog)
{
    start();
    const std::uint16_t port = freeLoopbackPort();
    write(file(L"theirs.json"), "{\"mappings\": [{\"local_port\": " + std::to_string(port)
                                    + ", \"address\": \"theirs.example\", \"remote_port\": 2}]}");
    write(file(L"bad.json"), "{\"mappings\": 7}");
    // "mappings" is a number here and not a list, so the content is at fault. The missing file on
    // the next line must get a different exit code.
    EXPECT_EQ(exitOfAnswer(handOver(window, CommandLineTask::importAdding, file(L"bad.json"))), commandRefused);
    EXPECT_EQ(exitOfAnswer(handOver(window, CommandLineTask::importAdding, file(L"missing.json"))), commandFailed);
    // As while "Modify.." is open on a row that the import would move.
    EnableWindow(window, FALSE);
    // Disabled is how a main window stands under a modal dialog. The import must be turned down
    // and leave the list empty.
    EXPECT_EQ(exitOfAnswer(handOver(window, CommandLineTask::importReplacing, file(L"theirs.json"))), commandFailed);
    EXPECT_EQ(running.rowCount(), 0);
    EXPECT_EQ(exitOfAnswer(handOver(window, CommandLineTask::exportTo, file(L"exported.json"))), commandDone)
        << "an export moves nothing";
    // With the window enabled again the task that failed can be done, which shows that the open
    // dialog was what stood in its way.
    EnableWindow(window, TRUE);
    EXPECT_EQ(exitOfAnswer(handOver(window, CommandLineTask::importAdding, file(L"theirs.json"))), commandDone);
    EXPECT_EQ(rowCount(), 1) << "the list does not show the imported mapping";
    // A file that brings nothing new is still a success, so the exit code is the same as for the
    // first import.
    EXPECT_EQ(exitOfAnswer(handOver(window, CommandLineTask::importAdding, file(L"theirs.json"))), commandDone);
    EXPECT_EQ(running.rowCount(), 1) << "the same file twice added twice";

    // Data of another program, or a path that means another folder to the window than it did to the sender.
    EXPECT_EQ(handOver(window, CommandLineTask::exportTo, file(L"exported.json"), 0x1234), 0);
    // A path without a folder is turned down. The raw answer 0 is compared, without exitOfAnswer,
    // because no exit code is expected for a request that was not taken.
    EXPECT_EQ(handOver(window, CommandLineTask::exportTo, L"exported.json"), 0);
}

TEST_F(SettingsFileCommandsTest, WhatStartUpFoundIsSaidOnceAndThePasswordAFileDoesNotCarryIsAskedForAtItsField)
{
    // The file says that a password is set but does not contain one, which is what start-up must
    // find. It is written before start(), since that loads it.
    const std::wstring portable = file(L"Quillor.json");
    write(portable, "{\"socks_server\": {\"address\": \"127.0.0.1\", \"port\": 1080, \"user\": \"alice\", "
                    "\"password_set\": true}}");
    start(std::make_unique<PortableFilePlace>(portable, PortableFilePlace::WhenUnreadable::moveAside));
    SaidAtField asked;
    DialogDriver dialog("Server settings", [&](HWND shown) {
        flushDialog(shown);
        asked = saidAtField(shown);
        // Typing the password and pressing OK settles the question, so the second notice command
        // at the end has no driver waiting for a dialog.
        setWideItemText(shown, IDC_SOCKS_PASSWORD, L"typed at last");
        PostMessageW(shown, WM_COMMAND, IDOK, 0);
    });
    // Calls the window's command for the notices directly, which returns once the dialog has been
    // answered.
    handle(WM_COMMAND, IDM_START_NOTICES, 0);
    ASSERT_TRUE(dialog.ran());
    EXPECT_EQ(asked.field, IDC_SOCKS_PASSWORD);
    EXPECT_EQ(asked.text, stringTableText(appInstance, IDS_PASSWORD_NOT_IN_FILE, portable.c_str()));
    EXPECT_TRUE(asked.balloonShows);
    EXPECT_STREQ(settings->settings().password, "typed at last");
    // Confirming the dialog also has to write the portable file, where the password now stands
    // under "password_sealed".
    EXPECT_NE(fileBytes(portable).find("\"password_sealed\""), std::string::npos);
    // Said once: a second look finds nothing to say, and opens nothing.
    handle(WM_COMMAND, IDM_START_NOTICES, 0);
}

// Regression: the first server renamed where its password was asked for left the mappings and
// the pin naming the old name, so both quietly took any server.
TEST_F(SettingsFileCommandsTest, AServerRenamedWhereItsPasswordIsAskedForTakesItsMappingsAndThePinAlong)
{
    // The name "office" appears in three places, as the server's own name, as the pin and in the
    // mapping. The rename has to reach them all.
    const std::wstring portable = file(L"Quillor.json");
    write(portable, "{\"socks_server\": {\"name\": \"office\", \"address\": \"127.0.0.1\", \"port\": 1080, "
                    "\"user\": \"alice\", \"password_set\": true}, \"pinned_server\": \"office\", \"mappings\": ["
                    "{\"local_port\": 1, \"address\": \"a.example\", \"remote_port\": 1, \"server\": \"office\"}]}");
    start(std::make_unique<PortableFilePlace>(portable, PortableFilePlace::WhenUnreadable::moveAside));
    DialogDriver dialog("Server settings", [&](HWND shown) {
        flushDialog(shown);
        // The name is changed in the same dialog and confirmed by the same OK as the password, so
        // both edits arrive as one change.
        setWideItemText(shown, IDC_SERVER_NAME, L"work");
        setWideItemText(shown, IDC_SOCKS_PASSWORD, L"typed at last");
        PostMessageW(shown, WM_COMMAND, IDOK, 0);
    });
    handle(WM_COMMAND, IDM_START_NOTICES, 0);
    ASSERT_TRUE(dialog.ran());
    EXPECT_EQ(settings->settings().serverName, "work");
    EXPECT_EQ(settings->settings().pinnedServer, "work");
    MappingValue mapping;
    // The mapping is read from running and not from the file, which shows that the rename reached
    // the list in use.
    ASSERT_TRUE(running.valueAt(0, mapping));
    EXPECT_EQ(mapping.server, "work");
}

}  // namespace
