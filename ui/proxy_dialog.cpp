// The "Server settings" dialog: one server of the list, its name and kind, and the fields its kind
// takes: address and login, how names are resolved through it, an HTTP proxy's ways to log in
// and what Test asks it to connect to, and whether a connection to it is kept ready.
#include "ui/dialogs.h"

#include "persistence/mapping_rules.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/dialog_keyboard.h"
#include "ui/field_entries.h"
#include "ui/server_state_text.h"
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

// What a kind takes beyond the name, and how its fields are labelled.
struct KindFields {
    bool address = false;
    bool user = false;
    bool password = false;
    // "Send the login at once", "Use my Windows sign-in" and "Test address".
    bool httpProxy = false;
    bool remoteNames = false;
    bool readyConnection = false;
    std::uint16_t defaultPort = ProxySettings::defaultPort;
    UINT userLabel = IDS_LABEL_USER;
    UINT namesLabel = IDS_LABEL_NAMES_THROUGH_SERVER;
};

constexpr std::uint16_t httpProxyPort = 8080;

KindFields fieldsOf(ServerKind kind)
{
    switch (kind) {
    case ServerKind::socks5:
        return {true, true, true, false, true, true};
    case ServerKind::http:
        return {true, true, true, true, true, false, httpProxyPort, IDS_LABEL_USER, IDS_LABEL_NAMES_THROUGH_PROXY};
    case ServerKind::socks4a:
        return {true, true, false, false, true, false, ProxySettings::defaultPort, IDS_LABEL_USER_ID};
    case ServerKind::direct:
    case ServerKind::windowsProxy:
        break;
    }
    return {};
}

// The kinds' list is in ServerKind's order.
ServerKind shownKind(HWND dialog)
{
    LRESULT at = SendDlgItemMessageW(dialog, IDC_SERVER_KIND, CB_GETCURSEL, 0, 0);
    return at >= 0 && at < serverKindCount ? static_cast<ServerKind>(at) : ServerKind::socks5;
}

void show(HWND dialog, int id, bool shown)
{
    ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOWNA : SW_HIDE);
}

// Only the fields the kind takes show, Tab going through those alone.
void showFieldsOf(HWND dialog, ServerKind kind)
{
    const KindFields fields = fieldsOf(kind);
    HINSTANCE instance = instanceOf(dialog);
    for (int id : {IDC_ADDRESS_LABEL, IDC_ADDRESS, IDC_PORT_LABEL, IDC_PORT})
        show(dialog, id, fields.address);
    for (int id : {IDC_USER_LABEL, IDC_SOCKS_USER})
        show(dialog, id, fields.user);
    for (int id : {IDC_PASSWORD_LABEL, IDC_SOCKS_PASSWORD})
        show(dialog, id, fields.password);
    for (int id : {IDC_LOGIN_AT_ONCE, IDC_WINDOWS_SIGN_IN, IDC_TEST_ADDRESS_LABEL, IDC_TEST_ADDRESS})
        show(dialog, id, fields.httpProxy);
    show(dialog, IDC_REMOTE_DNS, fields.remoteNames);
    show(dialog, IDC_READY_CONNECTION, fields.readyConnection);
    // A direct connection and Windows' proxy setting have nothing of their own to try.
    show(dialog, IDC_TEST_SERVER, fields.address);
    show(dialog, IDC_TEST_RESULT, fields.address);
    SetDlgItemTextW(dialog, IDC_USER_LABEL, stringTableText(instance, fields.userLabel).c_str());
    SetDlgItemTextW(dialog, IDC_REMOTE_DNS, stringTableText(instance, fields.namesLabel).c_str());
}

// Another kind chosen: a port left at the last kind's default takes the new kind's.
void kindChosen(HWND dialog, ServerKind& before)
{
    ServerKind kind = shownKind(dialog);
    if (kind == before)
        return;
    BOOL read = FALSE;
    UINT port = GetDlgItemInt(dialog, IDC_PORT, &read, FALSE);
    if (read && port == fieldsOf(before).defaultPort)
        SetDlgItemInt(dialog, IDC_PORT, fieldsOf(kind).defaultPort, FALSE);
    before = kind;
    showFieldsOf(dialog, kind);
}

// "Test address": a host name or an address, then a colon and a port; an IPv6 address in brackets.
Verdict readTestTarget(HWND dialog, ServerTestTarget& target)
{
    std::string typed;
    toUtf8(fieldText(dialog, IDC_TEST_ADDRESS), typed);
    while (!typed.empty() && typed.back() == ' ')
        typed.pop_back();
    typed.erase(0, typed.find_first_not_of(' '));
    std::size_t colon = typed.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : typed.substr(0, colon);
    std::string port = colon == std::string::npos ? std::string() : typed.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        host.clear();
    bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    unsigned long number = digits ? std::stoul(port) : 0;
    if (host.empty() || number == 0 || number > 65535
        || checkAddress(host, static_cast<int>(sizeof(ProxySettings::HostText)) - 1).fault != FieldFault::none)
        return refusal(IDC_TEST_ADDRESS, stringTableText(instanceOf(dialog), IDS_TEST_ADDRESS_FORMAT));
    target.host = host;
    target.port = static_cast<std::uint16_t>(number);
    return {};
}

void fill(HWND dialog, const ServerValue& server)
{
    // The fields take what is typed or pasted whole, and OK refuses what is longer than the
    // settings keep: a field's own limit would cut a pasted text without a word.
    SetDlgItemTextW(dialog, IDC_SERVER_NAME, fromUtf8(server.name).c_str());
    for (int kind = 0; kind < serverKindCount; ++kind)
        SendDlgItemMessageW(dialog, IDC_SERVER_KIND, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(serverKindText(instanceOf(dialog), static_cast<ServerKind>(kind)).c_str()));
    SendDlgItemMessageW(dialog, IDC_SERVER_KIND, CB_SETCURSEL, static_cast<WPARAM>(server.kind), 0);
    check(dialog, IDC_LOGIN_AT_ONCE, server.loginAtOnce);
    check(dialog, IDC_WINDOWS_SIGN_IN, server.windowsSignIn);
    const ServerTestTarget target;
    SetDlgItemTextA(dialog, IDC_TEST_ADDRESS, (target.host + ":" + std::to_string(target.port)).c_str());
    showFieldsOf(dialog, server.kind);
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
    Verdict verdict = readText(dialog, IDC_SERVER_NAME, IDS_WORD_NAME, serverNameRule, server.name);
    if (verdict.taken)
        verdict = checkNameFree(dialog, edit, server.name);
    server.kind = shownKind(dialog);
    const KindFields fields = fieldsOf(server.kind);
    ProxySettings::HostText host;
    ProxySettings::LoginText user, password;
    if (verdict.taken && fields.address)
        verdict = readAddress(dialog, IDC_ADDRESS, host, sizeof host);
    if (verdict.taken && fields.address) {
        server.host = host;
        verdict = readPort(dialog, IDC_PORT, server.port);
    }
    if (verdict.taken && fields.user)
        verdict = readUser(dialog, IDC_SOCKS_USER, user, sizeof user);
    if (verdict.taken && fields.user)
        server.user = user;
    if (verdict.taken && fields.password && !showsPlaceholder(dialog)) {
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
    // A box the kind does not take is off: it would mean nothing there, or another thing.
    server.remoteNames = fields.remoteNames && checked(dialog, IDC_REMOTE_DNS);
    server.readyConnection = fields.readyConnection && checked(dialog, IDC_READY_CONNECTION);
    server.loginAtOnce = fields.httpProxy && checked(dialog, IDC_LOGIN_AT_ONCE);
    server.windowsSignIn = fields.httpProxy && checked(dialog, IDC_WINDOWS_SIGN_IN);
    return verdict;
}

ServerEdit& serverEditOf(HWND dialog)
{
    // runServerDialog is given a ServerEdit, and the dialog keeps it as the edit it runs on.
    return static_cast<ServerEdit&>(editOf<ServerValue>(dialog));
}

// What "Test" reads: a change to any of these makes its answer stale.
bool testReads(int field, int notification)
{
    if (notification == EN_CHANGE)
        return field == IDC_ADDRESS || field == IDC_PORT || field == IDC_SOCKS_USER || field == IDC_SOCKS_PASSWORD
               || field == IDC_TEST_ADDRESS;
    if (notification == BN_CLICKED)
        return field == IDC_LOGIN_AT_ONCE || field == IDC_WINDOWS_SIGN_IN;
    return field == IDC_SERVER_KIND && notification == CBN_SELCHANGE;
}

// "Test": what the fields hold, checked as OK checks them, tried without being saved.
void testServer(HWND dialog)
{
    ServerEdit& edit = serverEditOf(dialog);
    ServerValue typed = edit.value;
    ServerTestTarget target;
    Verdict verdict = read(dialog, edit, typed);
    if (verdict.taken && fieldsOf(typed.kind).httpProxy)
        verdict = readTestTarget(dialog, target);
    if (verdict.taken)
        startServerTest(dialog, edit.tester, edit.awaitedTest, typed, target);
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
        serverEditOf(dialog).shownKind = serverEditOf(dialog).value.kind;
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
        if (testReads(LOWORD(wParam), HIWORD(wParam)))
            forgetServerTest(dialog, serverEditOf(dialog).awaitedTest);
        if (LOWORD(wParam) == IDC_SERVER_KIND && HIWORD(wParam) == CBN_SELCHANGE) {
            kindChosen(dialog, serverEditOf(dialog).shownKind);
            return 1;
        }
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
