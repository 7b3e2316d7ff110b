// The "Socks server settings" dialog: the SOCKS5 server, its login, and how Quillor listens,
// resolves and starts.
#include "ui/dialogs.h"

#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/allowed_clients_field.h"
#include "ui/dialog_keyboard.h"
#include "ui/field_entries.h"
#include "ui/open_log_folder.h"
#include "ui/server_test.h"
#include "ui/window_messages.h"

#include <algorithm>
#include <string>

namespace {

// Stands in the password field for a password that is set: the password itself never goes back
// into a window. Masked, it looks like any password; untouched, it keeps the one there is. Its
// character is half of a surrogate pair, which nothing the user types holds on its own and no
// password can carry (it has no UTF-8), so it can always be told apart from what was typed.
constexpr wchar_t placeholderCharacter = 0xDC00;
const std::wstring passwordPlaceholder(8, placeholderCharacter);

void check(HWND dialog, int id, bool on)
{
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

bool checked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void fill(HWND dialog, const SettingsValue& settings)
{
    // The fields take what is typed or pasted whole, and OK refuses what is longer than the
    // settings keep: a field's own limit would cut a pasted text without a word.
    SetDlgItemTextA(dialog, IDC_ADDRESS, settings.host);
    SetDlgItemInt(dialog, IDC_PORT, settings.port, FALSE);
    SetDlgItemTextW(dialog, IDC_SOCKS_USER, fromUtf8(settings.user).c_str());
    SetDlgItemTextW(dialog, IDC_SOCKS_PASSWORD, settings.password[0] != '\0' ? passwordPlaceholder.c_str() : L"");
    check(dialog, IDC_LAN_CLIENTS, settings.lanClients);
    SetDlgItemTextA(dialog, IDC_ALLOWED_CLIENTS, settings.allowedClients.c_str());
    check(dialog, IDC_REMOTE_DNS, settings.remoteNames);
    check(dialog, IDC_START_AT_SIGN_IN, settings.startAtSignIn);
    check(dialog, IDC_NOTIFY_FAILURES, settings.notifyFailures);
    check(dialog, IDC_READY_CONNECTION, settings.readyConnection);
    check(dialog, IDC_LOG_FILE, settings.logFile);
    check(dialog, IDC_KEEP_ALIVE, settings.keepAlive);
}

bool showsPlaceholder(HWND dialog)
{
    HWND field = GetDlgItem(dialog, IDC_SOCKS_PASSWORD);
    if (GetWindowTextLengthW(field) != static_cast<int>(passwordPlaceholder.size()))
        return false;
    wchar_t text[16] = L"";
    GetWindowTextW(field, text, 16);
    bool shows = passwordPlaceholder == text;
    SecureZeroMemory(text, sizeof text);
    return shows;
}

// However the field was changed (typed into or pasted with the caret anywhere in the stand-in,
// a character deleted from it), what is left of the stand-in goes at once, so that the field
// holds exactly what the user put there, the caret where it was in that.
void dropWhatIsLeftOfThePlaceholder(HWND dialog)
{
    HWND field = GetDlgItem(dialog, IDC_SOCKS_PASSWORD);
    std::wstring text = fieldText(dialog, IDC_SOCKS_PASSWORD);
    if (text == passwordPlaceholder || text.find(placeholderCharacter) == std::wstring::npos)
        return;
    DWORD caret = 0;
    SendMessageW(field, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    caret = std::min<DWORD>(caret, static_cast<DWORD>(text.size()));
    auto before = static_cast<DWORD>(std::count(text.begin(), text.begin() + caret, placeholderCharacter));
    text.erase(std::remove(text.begin(), text.end(), placeholderCharacter), text.end());
    // Setting the text also empties the field's undo, which could otherwise bring the stand-in back.
    SetWindowTextW(field, text.c_str());
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    SendMessageW(field, EM_SETSEL, caret - before, caret - before);
    SendMessageW(field, EM_SETMODIFY, TRUE, 0);
}

// In the fields' order, so that the first one that does not make sense is the one said. What the
// fields do not show, the password while its field shows the stand-in, stays as it was.
Verdict read(HWND dialog, SettingsValue& settings)
{
    Verdict verdict = readAddress(dialog, IDC_ADDRESS, settings.host, sizeof settings.host);
    if (verdict.taken)
        verdict = readPort(dialog, IDC_PORT, settings.port);
    if (verdict.taken)
        verdict = readUser(dialog, IDC_SOCKS_USER, settings.user, sizeof settings.user);
    if (verdict.taken && !showsPlaceholder(dialog)) {
        std::wstring typed = fieldText(dialog, IDC_SOCKS_PASSWORD);
        typed.erase(std::remove(typed.begin(), typed.end(), placeholderCharacter), typed.end());
        verdict = readLogin(typed, dialog, IDC_SOCKS_PASSWORD, settings.password, sizeof settings.password);
        SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
    }
    settings.lanClients = checked(dialog, IDC_LAN_CLIENTS);
    if (verdict.taken)
        verdict = readAllowedClients(dialog, IDC_ALLOWED_CLIENTS, settings.allowedClients);
    settings.remoteNames = checked(dialog, IDC_REMOTE_DNS);
    settings.startAtSignIn = checked(dialog, IDC_START_AT_SIGN_IN);
    settings.notifyFailures = checked(dialog, IDC_NOTIFY_FAILURES);
    settings.readyConnection = checked(dialog, IDC_READY_CONNECTION);
    settings.logFile = checked(dialog, IDC_LOG_FILE);
    settings.keepAlive = checked(dialog, IDC_KEEP_ALIVE);
    return verdict;
}

SettingsEdit& settingsEditOf(HWND dialog)
{
    // runProxyDialog is given a SettingsEdit, and the dialog keeps it as the edit it runs on.
    return static_cast<SettingsEdit&>(editOf<SettingsValue>(dialog));
}

// What "Test" reads: a change to any of these makes its answer stale.
bool testReads(int field)
{
    return field == IDC_ADDRESS || field == IDC_PORT || field == IDC_SOCKS_USER || field == IDC_SOCKS_PASSWORD;
}

// "Test": what the fields hold, checked as OK checks them, tried without being saved.
void testServer(HWND dialog)
{
    SettingsEdit& edit = settingsEditOf(dialog);
    SettingsValue typed = edit.value;
    Verdict verdict = read(dialog, typed);
    if (verdict.taken)
        startServerTest(dialog, edit, typed);
    else if (verdict.field != 0)
        edit.said.show(dialog, verdict.field, verdict.message);
}

Verdict confirm(HWND dialog)
{
    SettingsEdit& edit = settingsEditOf(dialog);
    SettingsValue settings = edit.value;
    Verdict verdict = read(dialog, settings);
    if (!verdict.taken)
        return verdict;
    verdict = edit.confirm(settings);
    if (verdict.taken)
        edit.value = settings;
    return verdict;
}

}  // namespace

INT_PTR CALLBACK proxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        startSettingsDialog(dialog, lParam, reinterpret_cast<DialogEdit<SettingsValue>*>(lParam)->said);
        fill(dialog, reinterpret_cast<DialogEdit<SettingsValue>*>(lParam)->value);
        focusControl(dialog, IDC_ADDRESS);
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_SOCKS_PASSWORD) {
            // Typing into the field replaces the stand-in for a password instead of adding to it.
            if (HIWORD(wParam) == EN_SETFOCUS && showsPlaceholder(dialog))
                SendDlgItemMessageW(dialog, IDC_SOCKS_PASSWORD, EM_SETSEL, 0, -1);
            else if (HIWORD(wParam) == EN_CHANGE)
                dropWhatIsLeftOfThePlaceholder(dialog);
        }
        if (testReads(LOWORD(wParam)) && HIWORD(wParam) == EN_CHANGE)
            forgetServerTest(dialog, settingsEditOf(dialog));
        if (LOWORD(wParam) == IDC_TEST_SERVER && HIWORD(wParam) == BN_CLICKED) {
            testServer(dialog);
            return 1;
        }
        if (LOWORD(wParam) == IDC_OPEN_LOG_FOLDER && HIWORD(wParam) == BN_CLICKED) {
            openLogFolder(dialog);
            return 1;
        }
        return settingsDialogCommand(dialog, wParam, confirm);
    case serverTestDoneMessage:
        showServerTestResult(dialog, settingsEditOf(dialog), wParam);
        return 1;
    default:
        return 0;
    }
}

INT_PTR runProxyDialog(HINSTANCE module, HWND owner, SettingsEdit& edit)
{
    // The dialog keeps the edit as its base, as both settings dialogs do.
    DialogEdit<SettingsValue>* kept = &edit;
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_PROXY), owner, proxyDialogProc, reinterpret_cast<LPARAM>(kept));
}
