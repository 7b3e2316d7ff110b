// The "Server settings" dialog: one server of the list, its name, address and login, how names
// are resolved through it and whether a connection to it is kept ready.
#include "ui/dialogs.h"

#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/dialog_keyboard.h"
#include "ui/field_entries.h"
#include "ui/server_test.h"
#include "ui/string_table.h"
#include "ui/window_instance.h"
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

void fill(HWND dialog, const ServerValue& server)
{
    // The fields take what is typed or pasted whole, and OK refuses what is longer than the
    // settings keep: a field's own limit would cut a pasted text without a word.
    SetDlgItemTextW(dialog, IDC_SERVER_NAME, fromUtf8(server.name).c_str());
    SetDlgItemTextA(dialog, IDC_ADDRESS, server.host.c_str());
    SetDlgItemInt(dialog, IDC_PORT, server.port, FALSE);
    SetDlgItemTextW(dialog, IDC_SOCKS_USER, fromUtf8(server.user).c_str());
    SetDlgItemTextW(dialog, IDC_SOCKS_PASSWORD, !server.password.empty() ? passwordPlaceholder.c_str() : L"");
    check(dialog, IDC_REMOTE_DNS, server.remoteNames);
    check(dialog, IDC_READY_CONNECTION, server.readyConnection);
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

// A name that another server of the list has already.
Verdict checkNameFree(HWND dialog, const ServerEdit& edit, const std::string& name)
{
    for (const std::string& other : edit.otherNames)
        if (other == name)
            return refusal(IDC_SERVER_NAME, stringTableText(instanceOf(dialog), IDS_SERVER_NAME_TAKEN,
                                                            fromUtf8(name).c_str()));
    return {};
}

// In the fields' order, so that the first one that does not make sense is the one said. What the
// fields do not show, the password while its field shows the stand-in, stays as it was.
Verdict read(HWND dialog, const ServerEdit& edit, ServerValue& server)
{
    Verdict verdict = readServerName(dialog, IDC_SERVER_NAME, server.name);
    if (verdict.taken)
        verdict = checkNameFree(dialog, edit, server.name);
    ProxySettings::HostText host;
    ProxySettings::LoginText user, password;
    if (verdict.taken)
        verdict = readAddress(dialog, IDC_ADDRESS, host, sizeof host);
    if (verdict.taken) {
        server.host = host;
        verdict = readPort(dialog, IDC_PORT, server.port);
    }
    if (verdict.taken)
        verdict = readUser(dialog, IDC_SOCKS_USER, user, sizeof user);
    if (verdict.taken)
        server.user = user;
    if (verdict.taken && !showsPlaceholder(dialog)) {
        std::wstring typed = fieldText(dialog, IDC_SOCKS_PASSWORD);
        typed.erase(std::remove(typed.begin(), typed.end(), placeholderCharacter), typed.end());
        verdict = readLogin(typed, dialog, IDC_SOCKS_PASSWORD, password, sizeof password);
        SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
        if (verdict.taken) {
            wipe(server.password.data(), server.password.size());
            server.password = password;
            // A password typed in place of one that did not unseal replaces it; an empty field is
            // where such a one stands.
            if (!server.password.empty())
                server.keptSealed.clear();
        }
    }
    wipe(password, sizeof password);
    // The secret goes when the user turns the login off, so a user typed later does not bring it back.
    if (verdict.taken && server.user.empty() && !edit.value.user.empty()) {
        wipe(server.password.data(), server.password.size());
        server.password.clear();
        server.keptSealed.clear();
    }
    server.remoteNames = checked(dialog, IDC_REMOTE_DNS);
    server.readyConnection = checked(dialog, IDC_READY_CONNECTION);
    return verdict;
}

ServerEdit& serverEditOf(HWND dialog)
{
    // runServerDialog is given a ServerEdit, and the dialog keeps it as the edit it runs on.
    return static_cast<ServerEdit&>(editOf<ServerValue>(dialog));
}

// What "Test" reads: a change to any of these makes its answer stale.
bool testReads(int field)
{
    return field == IDC_ADDRESS || field == IDC_PORT || field == IDC_SOCKS_USER || field == IDC_SOCKS_PASSWORD;
}

// "Test": what the fields hold, checked as OK checks them, tried without being saved.
void testServer(HWND dialog)
{
    ServerEdit& edit = serverEditOf(dialog);
    ServerValue typed = edit.value;
    Verdict verdict = read(dialog, edit, typed);
    if (verdict.taken)
        startServerTest(dialog, edit.tester, edit.awaitedTest, typed);
    else if (verdict.field != 0)
        edit.said.show(dialog, verdict.field, verdict.message);
}

Verdict confirm(HWND dialog)
{
    ServerEdit& edit = serverEditOf(dialog);
    ServerValue server = edit.value;
    Verdict verdict = read(dialog, edit, server);
    if (!verdict.taken)
        return verdict;
    verdict = edit.confirm(server);
    if (verdict.taken)
        edit.value = server;
    return verdict;
}

}  // namespace

INT_PTR CALLBACK proxyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        startSettingsDialog(dialog, lParam, reinterpret_cast<DialogEdit<ServerValue>*>(lParam)->said);
        fill(dialog, reinterpret_cast<DialogEdit<ServerValue>*>(lParam)->value);
        focusControl(dialog, IDC_SERVER_NAME);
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
            forgetServerTest(dialog, serverEditOf(dialog).awaitedTest);
        if (LOWORD(wParam) == IDC_TEST_SERVER && HIWORD(wParam) == BN_CLICKED) {
            testServer(dialog);
            return 1;
        }
        return settingsDialogCommand(dialog, wParam, confirm);
    case serverTestDoneMessage:
        showServerTestResult(dialog, serverEditOf(dialog).tester, serverEditOf(dialog).awaitedTest, wParam);
        return 1;
    default:
        return 0;
    }
}

INT_PTR runServerDialog(HINSTANCE module, HWND owner, ServerEdit& edit)
{
    // The dialog keeps the edit as its base, as every settings dialog does.
    DialogEdit<ServerValue>* kept = &edit;
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_PROXY), owner, proxyDialogProc, reinterpret_cast<LPARAM>(kept));
}
