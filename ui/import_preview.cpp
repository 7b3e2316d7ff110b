// The import preview: what a file that was taken would do, before it does anything.
#include "ui/import_preview.h"

#include "persistence/server_list.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/dialogs.h"
#include "ui/string_table.h"

#include <algorithm>

namespace {

// Builds the text that tells what an import would do, and runs the dialog that shows it.
// importPreviewText joins a part on the list, one on the servers and one on the choices, all drawn
// from one ImportCheck that is only read; where the outcome depends on the import's own rules,
// importInto is asked for it. setUp breaks the text to the width of the edit control and enables
// the buttons that the plan and the file allow. The dialog ends with the id of the chosen button,
// and acting on it is left to the caller. The parts and the line breaking share this one line end,
// the one a multiline edit control needs.
constexpr wchar_t lineEnd[] = L"\r\n";

// The name is added only where there is one. The address is converted from ANSI and the name from
// UTF-8, so the two conversions must not be swapped.
std::wstring mappingLine(HINSTANCE module, const MappingValue& mapping)
{
    std::wstring line = stringTableText(module, IDS_PREVIEW_MAPPING, static_cast<unsigned>(mapping.localPort),
                                        fromAnsi(mapping.address).c_str(), static_cast<unsigned>(mapping.remotePort));
    if (!mapping.name.empty())
        line += stringTableText(module, IDS_PREVIEW_NAMED, fromUtf8(mapping.name).c_str());
    return line;
}

// heldBy is an index into `list`, or negative for none. The list must be the one the plan was made
// against, or the index would name the wrong mapping or run past the end.
std::wstring addedLine(HINSTANCE module, const AddedMapping& added, const std::vector<MappingValue>& list)
{
    std::wstring line = mappingLine(module, added.value);
    if (added.heldBy >= 0) {
        const MappingValue& holder = list[static_cast<std::size_t>(added.heldBy)];
        // A holder without a name is told by its address and remote port instead.
        line += holder.name.empty()
                    ? stringTableText(module, IDS_PREVIEW_HELD_MAPPING, fromAnsi(holder.address).c_str(),
                                      static_cast<unsigned>(holder.remotePort))
                    : stringTableText(module, IDS_PREVIEW_HELD_NAMED, fromUtf8(holder.name).c_str());
    } else if (!added.value.forwarding) {
        // Said only of a mapping that nothing holds; a held one has its reason on the line
        // already.
        line += stringTableText(module, IDS_PREVIEW_OFF);
    }
    return line;
}

// A heading for one mapping, or for a number of them.
std::wstring counted(HINSTANCE module, UINT one, UINT many, std::size_t count)
{
    // Zero would take the wording for many, but listPart asks only for lists that are not empty.
    return count == 1 ? stringTableText(module, one) : stringTableText(module, many, static_cast<unsigned>(count));
}

// Needs check.read.file to hold a value, which importPreviewText tests before it calls the parts.
std::wstring listPart(HINSTANCE module, const ImportCheck& check)
{
    const SettingsFile& file = *check.read.file;
    if (!file.mappings)
        return stringTableText(module, IDS_PREVIEW_NO_LIST) + lineEnd;
    const ImportPlan& plan = check.plan;
    std::wstring text;
    // Tested before the rest, since an add that does not fit adds nothing: with 90 mappings in the
    // list and 20 to add, the line says 110 against mostMappings, and the 20 are not listed. Those
    // passed over still are, further down.
    if (!plan.addFits) {
        text += stringTableText(module, IDS_PREVIEW_NO_ROOM,
                                static_cast<unsigned>(check.list.size() + plan.added.size()),
                                static_cast<unsigned>(mostMappings));
        text += lineEnd;
    } else if (plan.added.empty()) {
        text += stringTableText(module, IDS_PREVIEW_ADDS_NONE) + lineEnd;
    } else {
        text += counted(module, IDS_PREVIEW_ADDS_ONE, IDS_PREVIEW_ADDS, plan.added.size()) + lineEnd;
        for (const AddedMapping& added : plan.added)
            text += addedLine(module, added, check.list) + lineEnd;
    }
    if (!plan.skipped.empty()) {
        text += counted(module, IDS_PREVIEW_SKIPS_ONE, IDS_PREVIEW_SKIPS, plan.skipped.size()) + lineEnd;
        for (const MappingValue& skipped : plan.skipped)
            text += mappingLine(module, skipped) + lineEnd;
    }
    text += lineEnd;
    // Counts the file's whole list, not just what an add would take: of 5 mappings with 2 passed
    // over, this still says 5.
    text += stringTableText(module, IDS_PREVIEW_REPLACES, static_cast<unsigned>(file.mappings->size()),
                            static_cast<unsigned>(check.list.size()));
    text += lineEnd;
    if (!check.backupPath.empty())
        text += stringTableText(module, IDS_PREVIEW_BACKUP, check.backupPath.c_str()) + lineEnd;
    return text;
}

// The names, quoted, one after another.
std::wstring nameList(const std::vector<std::string>& names)
{
    // An empty text marks the first name, which gets no comma before it: a and b become "a", "b".
    // After one name the text holds at least its quotes, so the test works for an empty name too.
    std::wstring text;
    for (const std::string& name : names)
        text += (text.empty() ? L"\"" : L", \"") + fromUtf8(name) + L"\"";
    return text;
}

// The servers the import brings that the list has no server of that name for, and those whose
// kind, address, port, user or boxes it changes; and a pinned choice that it changes.
std::wstring laterServersPart(HINSTANCE module, const ImportCheck& check)
{
    const SettingsFile& file = *check.read.file;
    std::vector<ServerValue> before = serverList(check.settings);
    // Taken from the import itself rather than from the file's servers, so that the preview
    // follows the same rules. The result is a new value, and the check's settings stay as they
    // are.
    std::vector<ServerValue> after = serverList(importInto(check.settings, check.list, file, ImportMode::replace).settings);
    std::vector<std::string> added, changed;
    for (const ServerValue& server : after) {
        // Servers are matched by name alone, so one that comes under a new name counts as added.
        // The loop goes over the servers after the import; one that is only in `before` is not
        // mentioned.
        auto own = std::find_if(before.begin(), before.end(),
                                [&](const ServerValue& earlier) { return earlier.name == server.name; });
        // A field that is not compared here can change without the preview saying so, so a new
        // field of a server belongs in this list.
        if (own == before.end())
            added.push_back(server.name);
        else if (own->host != server.host || own->port != server.port || own->user != server.user
                 || own->remoteNames != server.remoteNames || own->readyConnection != server.readyConnection
                 || own->kind != server.kind || own->loginAtOnce != server.loginAtOnce
                 || own->windowsSignIn != server.windowsSignIn)
            changed.push_back(server.name);
    }
    std::wstring text;
    // The first server is said above, in the words of a single one.
    if (!added.empty() && !(added.size() == 1 && after.size() == 1))
        text += stringTableText(module, IDS_PREVIEW_SERVERS_ADDED, nameList(added).c_str()) + lineEnd;
    if (!changed.empty() && !(changed.size() == 1 && after.size() == 1))
        text += stringTableText(module, IDS_PREVIEW_SERVERS_CHANGED, nameList(changed).c_str()) + lineEnd;
    // The test for a value comes first because the others look inside the optional.
    if (file.pinnedServer && !file.pinnedServer->empty() && *file.pinnedServer != check.settings.pinnedServer)
        text += stringTableText(module, IDS_PREVIEW_SERVER_PINNED, fromUtf8(*file.pinnedServer).c_str()) + lineEnd;
    return text;
}

std::wstring serverPart(HINSTANCE module, const ImportCheck& check)
{
    const SettingsFile& file = *check.read.file;
    // A file without a server gets this one line, and none of the lines on the password or on
    // servers by name.
    if (!file.server)
        return stringTableText(module, IDS_PREVIEW_SERVER_KEPT) + lineEnd;
    const FileServer& server = *file.server;
    const SettingsValue& now = check.settings;
    std::wstring text;
    // The match is tested first, so that a server without a user that stays the same is called the
    // same and not announced as new.
    if (server.host == now.host && server.port == now.port && server.user == now.user)
        text = stringTableText(module, IDS_PREVIEW_SERVER_SAME);
    else if (server.user.empty())
        text = stringTableText(module, IDS_PREVIEW_SERVER, fromAnsi(server.host).c_str(),
                               static_cast<unsigned>(server.port));
    else
        text = stringTableText(module, IDS_PREVIEW_SERVER_USER, fromAnsi(server.host).c_str(),
                               static_cast<unsigned>(server.port), fromUtf8(server.user).c_str());
    text += lineEnd;
    if (server.passwordSet) {
        // The same rule as the import's own, worked out by it.
        bool asked = importInto(now, check.list, file, ImportMode::replace).passwordWanted;
        text += stringTableText(module, asked ? IDS_PREVIEW_PASSWORD_ASKED : IDS_PREVIEW_PASSWORD_KEPT) + lineEnd;
    }
    return text + laterServersPart(module, check);
}

std::wstring choicesPart(HINSTANCE module, const ImportCheck& check)
{
    const SettingsFile& file = *check.read.file;
    const SettingsValue& now = check.settings;
    // The first member refers to the optional inside the check's file, so a Choice must not
    // outlive the check.
    struct Choice {
        const std::optional<bool>& fromFile;
        bool now;
        UINT label;
    };
    // The lines come in the order of these rows. A further choice needs only a row here to be
    // shown.
    const Choice choices[] = {
        {file.lanClients, now.lanClients, IDS_LABEL_LAN_CLIENTS},
        {file.remoteNames, now.remoteNames, IDS_LABEL_REMOTE_DNS},
        {file.notifyFailures, now.notifyFailures, IDS_LABEL_NOTIFY_FAILURES},
        {file.readyConnection, now.readyConnection, IDS_LABEL_READY_CONNECTION},
        {file.logFile, now.logFile, IDS_LABEL_LOG_FILE},
        {file.keepAlive, now.keepAlive, IDS_LABEL_KEEP_ALIVE},
    };
    std::wstring text;
    for (const Choice& choice : choices) {
        // A choice that the file leaves out, or sets as it is already, gets no line. What remains
        // is a real change: off now and true in the file is a tick, on now and false in the file
        // clears one.
        if (!choice.fromFile || *choice.fromFile == choice.now)
            continue;
        std::wstring label = stringTableText(module, choice.label);
        text += stringTableText(module, *choice.fromFile ? IDS_PREVIEW_TICKS : IDS_PREVIEW_CLEARS, label.c_str());
        text += lineEnd;
    }
    return text;
}

// The edit control would wrap a long line back to its first column, so that a mapping's
// "(comes in off: ...)" ran on under the headings: each line is broken here instead, at a blank
// where it can be, every later part under the line's own start.
std::wstring wrappedUnderStart(HWND edit, const std::wstring& text)
{
    RECT format = {};
    // The formatting rectangle is the area where the control lays out its text, so its width is
    // the one that counts, not the window's.
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(edit);
    auto font = reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0));
    // WM_GETFONT gives null for a control that uses the system font. Widths measured in any other
    // font than the control's would break the lines at the wrong places.
    HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    auto width = [dc](const std::wstring& part) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &size);
        return static_cast<int>(size.cx);
    };
    // A little short of the edit's own width, so that it never breaks a line again itself.
    const int room = format.right - format.left - width(L"0");
    std::wstring out;
    // The bound takes in text.size() itself, so that a text that ends in a line end gets its empty
    // last line: after "ab" and a line end, start is 4, nothing more is found, and the loop leaves
    // with the line end kept.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(lineEnd, start);
        const std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // A line that is empty or all blanks gives npos, which min turns into the line's length:
        // the whole line is then indent and has no words.
        const std::size_t indent = std::min(line.find_first_not_of(L' '), line.size());
        const std::wstring lead(indent, L' ');
        std::wstring shown = lead;
        bool empty = true;  // nothing of the line's text on the shown line yet
        for (std::size_t at = indent; at < line.size();) {
            std::size_t blank = line.find(L' ', at);
            std::wstring word = line.substr(at, blank == std::wstring::npos ? std::wstring::npos : blank - at);
            // Steps over one blank only. Of two in a row the second gives an empty word, and
            // joining that with a blank keeps both on the shown line.
            at = blank == std::wstring::npos ? line.size() : blank + 1;
            std::wstring longer = empty ? shown + word : shown + L' ' + word;
            // Without any room there is nothing to wrap to, and each word counts as fitting, so
            // that the line passes unbroken.
            if (room <= 0 || width(longer) <= room) {
                shown = longer;
                empty = false;
                continue;
            }
            // Closes the shown line and starts the next at the same indent. An empty word is
            // dropped there, so that a double blank at a break does not push the next line in.
            if (!empty) {
                out += shown + lineEnd;
                shown = lead;
                empty = true;
                if (word.empty())
                    continue;
            }
            // A word longer than the room, such as a path, is broken where the room ends.
            while (width(lead + word) > room && word.size() > 1) {
                // Each round takes at least one character, however narrow the room, so the loop
                // must end. With room for ten characters of equal width after the indent, a word
                // of 25 goes out as 10 and 10, and the last 5 start the line that the next word
                // may join.
                std::size_t fits = 1;
                while (fits + 1 < word.size() && width(lead + word.substr(0, fits + 1)) <= room)
                    ++fits;
                out += lead + word.substr(0, fits) + lineEnd;
                word.erase(0, fits);
            }
            shown = lead + word;
            empty = false;
        }
        out += shown;
        if (end == std::wstring::npos)
            break;
        out += lineEnd;
        // The 2 is the length of lineEnd.
        start = end + 2;
    }
    // The font belongs to the control, so the device context gets its former one back before it is
    // released.
    SelectObject(dc, previous);
    ReleaseDC(edit, dc);
    return out;
}

// Runs at WM_INITDIALOG, when the edit control already has the size and font that the line
// breaking measures with. The check's file must hold a value here.
void setUp(HWND dialog, const ImportCheck& check)
{
    auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    HWND preview = GetDlgItem(dialog, IDC_IMPORT_PREVIEW);
    SetWindowTextW(preview, wrappedUnderStart(preview, importPreviewText(module, check)).c_str());
    bool canAdd = check.plan.addFits;
    bool canReplace = check.read.file->mappings.has_value();
    // Both buttons are set before the focus moves, since a disabled one could not take it.
    EnableWindow(GetDlgItem(dialog, IDC_IMPORT_ADD), canAdd);
    EnableWindow(GetDlgItem(dialog, IDC_IMPORT_REPLACE), canReplace);
    // The first choice that is open becomes both the default button and the one with the focus, so
    // that Enter and the space bar do the same. With neither add nor replace open it is Cancel.
    int first = canAdd ? IDC_IMPORT_ADD : canReplace ? IDC_IMPORT_REPLACE : IDCANCEL;
    SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(first), 0);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, first)), TRUE);
    centreWindow(dialog);
}

}  // namespace

// Gives an empty text when no file was taken; the parts below look into the file without testing
// again.
std::wstring importPreviewText(HINSTANCE module, const ImportCheck& check)
{
    if (!check.read.file)
        return {};
    std::wstring text = stringTableText(module, IDS_PREVIEW_FROM, check.path.c_str()) + lineEnd + lineEnd;
    text += listPart(module, check);
    text += lineEnd;
    text += serverPart(module, check);
    text += choicesPart(module, check);
    return text;
}

INT_PTR CALLBACK importPreviewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // The pointer is used during this message only and is not kept.
        setUp(dialog, *reinterpret_cast<const ImportCheck*>(lParam));
        // The focus is on the first choice already.
        return FALSE;
    case WM_COMMAND:
        // Tests again that the button is enabled, because a WM_COMMAND can arrive without a click
        // on it. Cancel is let through without that test.
        if (HIWORD(wParam) == 0 && (LOWORD(wParam) == IDC_IMPORT_ADD || LOWORD(wParam) == IDC_IMPORT_REPLACE
                                    || LOWORD(wParam) == IDCANCEL)
            && (LOWORD(wParam) == IDCANCEL || IsWindowEnabled(GetDlgItem(dialog, LOWORD(wParam)))))
            EndDialog(dialog, LOWORD(wParam));
        return 1;
    default:
        return 0;
    }
}

// The call returns only when the dialog has ended, so the check outlives the pointer to it. If the
// dialog cannot be made, the result is 0 or -1 and none of the three ids.
INT_PTR runImportPreview(HINSTANCE module, HWND owner, const ImportCheck& check)
{
    return DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_IMPORT), owner, importPreviewProc,
                           reinterpret_cast<LPARAM>(&check));
}
