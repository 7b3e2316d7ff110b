// Quillor.exe as its own process, started and driven from a test through its windows and registry.
#include "tests/support/running_program.h"

#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/process_windows.h"
#include "tests/support/remote_block.h"
#include "tests/support/wait.h"

#include <commctrl.h>
#include <sddl.h>

#include <gtest/gtest.h>

namespace {

// Starts or attaches to a process and works it from outside: its windows are found by process id,
// commands are posted to them, and list view contents are read through memory allocated inside
// that process. Registry helpers prepare the settings before a start and read them back
// afterwards. A typical run seeds the registry, starts a Program, waits for its main window,
// drives dialogs, then asks for exit and waits for the end. The window methods look the main
// window up anew at each call, so no window handle is kept between them.
constexpr char keyPath[] = "Software\\Quillor";

// "#32770" is the window class the system gives to dialogs, and message boxes have it too, so one
// search serves both.
HWND findDialog(DWORD processId, const char* caption, bool visibleOnly)
{
    return findWindowOf(processId, "#32770", caption, visibleOnly);
}

// Carries the wanted process id into the EnumWindows callback and the match back out; found stays
// null when no window matched.
struct MainWindowSearch {
    DWORD processId;
    HWND found = nullptr;
};

// EnumWindows calls this for each top-level window until it returns FALSE. The program's other
// dialogs share the class, so holding IDC_MAPPING_LIST is what decides.
BOOL CALLBACK matchMainWindow(HWND window, LPARAM lParam)
{
    auto& search = *reinterpret_cast<MainWindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Room for 15 characters is enough: a longer class name is cut short and still cannot equal
    // "#32770".
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (owner != search.processId || std::string(className) != "#32770" || GetDlgItem(window, IDC_MAPPING_LIST) == nullptr)
        return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace

std::string windowsPath(std::string path)
{
    // "/tmp/a.exe" becomes "Z:\tmp\a.exe"; a path that does not begin with a slash, an empty one
    // included, comes back unchanged.
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        path = "Z:" + path;
    }
    return path;
}

// Each mapping is its address length, the address without a terminator, the remote port and the
// local port, numbers low byte first. {"ab", 80, 8080} gives 02 00 61 62 50 00 90 1F. No count
// goes in front, so no mappings give no bytes.
std::vector<std::uint8_t> savedData(const std::vector<SavedMapping>& mappings)
{
    std::vector<std::uint8_t> bytes;
    auto put16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (const SavedMapping& m : mappings) {
        put16(static_cast<std::uint16_t>(m.address.size()));
        bytes.insert(bytes.end(), m.address.begin(), m.address.end());
        put16(m.remotePort);
        put16(m.localPort);
    }
    return bytes;
}

SettingsKey::SettingsKey(bool create)
{
    if (create)
        RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    else if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        key = nullptr;
}

SettingsKey::~SettingsKey()
{
    if (key)
        RegCloseKey(key);
}

void SettingsKey::set(const char* name, DWORD type, const void* data, DWORD size)
{
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

// The buffer is fixed at 8192 bytes and cut to the size the registry reports. A larger value makes
// the query fail and so reads as missing, just like an absent key.
std::vector<std::uint8_t> SettingsKey::get(const char* name, DWORD& type) const
{
    std::vector<std::uint8_t> data(8192);
    DWORD size = static_cast<DWORD>(data.size());
    if (!key || RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        type = REG_NONE;
        return {};
    }
    data.resize(size);
    return data;
}

void deleteSettingsKey()
{
    // The result is ignored, so a key that is already gone is no error. RegDeleteKeyA does not
    // remove a key that has subkeys.
    RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
}

namespace {

// Replaces the key's permissions with the descriptor's; false when they could not be changed.
bool setSettingsKeyPermissions(PSECURITY_DESCRIPTOR descriptor)
{
    HKEY key = nullptr;
    // Only WRITE_DAC is asked for, because the read-only permissions would refuse a wider request
    // when the old ones are put back. Windows grants this right to a key's owner whatever the list
    // says.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, WRITE_DAC, &key) != ERROR_SUCCESS)
        return false;
    bool set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

}  // namespace

ReadOnlySettingsKey::ReadOnlySettingsKey()
{
    HKEY key = nullptr;
    // READ_CONTROL is enough to read the permissions; setSettingsKeyPermissions opens the key
    // again for the change.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, READ_CONTROL, &key) != ERROR_SUCCESS)
        return;
    std::vector<std::uint8_t> before(4096);
    DWORD size = static_cast<DWORD>(before.size());
    bool read = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, before.data(), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    // Protected, so that nothing is inherited: everyone may read, and that is all.
    if (!read || !ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                                        nullptr))
        return;
    // The old permissions are kept only once the new ones are in place. After any failure original
    // stays empty, applied() is false and the destructor leaves the key alone. size now holds the
    // descriptor's true length within the 4096 bytes.
    if (setSettingsKeyPermissions(readOnly))
        original.assign(before.begin(), before.begin() + size);
    // The conversion allocated the descriptor with LocalAlloc, so it has to go back through
    // LocalFree.
    LocalFree(readOnly);
}

ReadOnlySettingsKey::~ReadOnlySettingsKey()
{
    if (applied())
        setSettingsKeyPermissions(original.data());
}

std::string programText(const std::string& exePath, UINT id)
{
    // Loaded as data, the program's resources can be read without running any of its code. A file
    // that does not load, or an id it lacks, gives "".
    HMODULE program = LoadLibraryExA(windowsPath(exePath).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char text[1024] = "";
    if (program) {
        LoadStringA(program, id, text, sizeof text);
        FreeLibrary(program);
    }
    return text;
}

std::string messageText(HWND box)
{
    // The message box's text is its static control 0xFFFF; WM_GETTEXT crosses processes.
    char text[2048] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

namespace {

constexpr char runKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

std::string signInValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, runKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    char value[MAX_PATH + 8] = "";
    // One byte is held back because registry strings may be stored without a terminator; the
    // zeroed last byte then ends the text. Of the 268 bytes 267 are offered, and a longer value
    // fails and reads as "".
    DWORD size = sizeof value - 1;
    bool found = RegQueryValueExA(key, "Quillor", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found ? value : "";
}

void writeSignInValue(const std::string& command)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, runKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "Quillor", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>(command.size() + 1));
    RegCloseKey(key);
}

void deleteSignInValue()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, runKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "Quillor");
        RegCloseKey(key);
    }
}

void seedRegistry(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& savedata)
{
    // Deleting first drops values left by an earlier test, which creating the key would keep.
    deleteSettingsKey();
    SettingsKey key(true);
    key.set("socks_addr", REG_SZ, host.c_str(), static_cast<DWORD>(host.size() + 1));
    // A REG_DWORD is four bytes, so the 16-bit port is widened before its address is passed.
    DWORD portValue = port;
    key.set("socks_port", REG_DWORD, &portValue, sizeof portValue);
    key.set("savedata", REG_BINARY, savedata.data(), static_cast<DWORD>(savedata.size()));
}

Program::Program(const std::string& exePath)
{
    // The quotes keep a path with spaces together as the program name, since no separate
    // application name is given.
    std::string command = "\"" + windowsPath(exePath) + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // CreateProcess may write into the command line, so it gets the string's own writable buffer.
    // When the start fails, started stays false and the destructor has nothing to close.
    started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process) != FALSE;
}

Program::Program(const std::wstring& commandLine)
{
    // Copied because CreateProcessW may change the buffer it is given. Nothing is quoted or
    // converted here: the command line must arrive complete.
    std::wstring command = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process) != FALSE;
}

Program::Program(DWORD processId)
{
    // Waiting needs SYNCHRONIZE, the exit code needs the query right and a forced end needs
    // PROCESS_TERMINATE. No thread handle comes with this, so hThread stays null.
    process.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, processId);
    process.dwProcessId = processId;
    started = process.hProcess != nullptr;
}

Program::~Program()
{
    if (!started)
        return;
    // Ended by force only when a test left it running; the next test must not meet it still going.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && TerminateProcess(process.hProcess, 1)
        && WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        ADD_FAILURE() << "Quillor.exe " << process.dwProcessId << " went on for 10 s after it was ended by force";
    if (process.hThread)
        CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

bool Program::running() const
{
    // A wait of 0 ms returns at once, and a timeout means that the process has not ended.
    return started && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
}

bool Program::ended(unsigned limitMs) const
{
    return started && WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;
}

bool Program::kill() const
{
    // TerminateProcess only begins the end, so the wait is what makes true mean that the process
    // has gone. Its exit code is then 9.
    return started && TerminateProcess(process.hProcess, 9) && WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
}

DWORD Program::exitCode() const
{
    // While the process runs the code reads STILL_ACTIVE, so call ended() first and rely on the
    // result after that.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
}

HWND Program::mainWindow() const
{
    // Told by its list rather than its caption: a portable copy's caption says where its file is.
    MainWindowSearch search{id()};
    EnumWindows(matchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Program::waitForMainWindow() const
{
    HWND window = nullptr;
    // The condition stores each look's handle in window, so the last look is also the result: null
    // when none was found.
    waitUntil([&] { return (window = mainWindow()) != nullptr; }, 30000);
    return window;
}

void Program::exit() const
{
    // Posted, so this returns before the program has acted on it; ended() tells when it has
    // finished.
    PostMessageA(mainWindow(), WM_COMMAND, IDM_EXIT, 0);
}

HWND Program::waitForDialog(const char* caption, unsigned limitMs) const
{
    HWND dialog = nullptr;
    waitUntil([&] { return (dialog = findDialog(id(), caption, true)) != nullptr; }, limitMs);
    return dialog;
}

HWND Program::openDialog(int command, const char* caption) const
{
    // Posted rather than sent: a command handler that runs a modal dialog does not return until
    // the dialog closes, and a sent message would hold the test there.
    PostMessageA(mainWindow(), WM_COMMAND, static_cast<WPARAM>(command), 0);
    return waitForDialog(caption);
}

bool Program::confirm(HWND dialog)
{
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    // A dialog that refuses its entries stays open, so false after the limit can also mean that OK
    // was not accepted.
    return waitUntil([&] { return !IsWindow(dialog); }, 30000);
}

bool Program::addMapping(std::uint16_t localPort, const std::string& address, std::uint16_t remotePort) const
{
    HWND dialog = openDialog(IDC_ADD, "Connection settings");
    if (!dialog)
        return false;
    // WM_SETTEXT is one of the messages the system carries across processes.
    SetDlgItemTextA(dialog, IDC_LOCAL_PORT, std::to_string(localPort).c_str());
    SetDlgItemTextA(dialog, IDC_ADDRESS, address.c_str());
    SetDlgItemTextA(dialog, IDC_PORT, std::to_string(remotePort).c_str());
    return confirm(dialog);
}

HWND Program::openFirstServer() const
{
    HWND list = openDialog(IDC_SOCKS_SERVER, "Servers");
    if (!list)
        return nullptr;
    // The list opens with its first row selected.
    PostMessageA(list, WM_COMMAND, IDC_SERVER_MODIFY, 0);
    return waitForDialog("Server settings");
}

bool Program::confirmServer(HWND serverDialog) const
{
    if (!confirm(serverDialog))
        return false;
    // The server's dialog must be gone first, as it lies over "Servers"; the list is then found
    // again by its caption.
    HWND list = waitForDialog("Servers");
    return list != nullptr && confirm(list);
}

bool Program::cancelServer(HWND serverDialog) const
{
    PostMessageA(serverDialog, WM_COMMAND, IDCANCEL, 0);
    if (!waitUntil([&] { return !IsWindow(serverDialog); }, 30000))
        return false;
    HWND list = waitForDialog("Servers");
    if (list == nullptr)
        return false;
    PostMessageA(list, WM_COMMAND, IDCANCEL, 0);
    return waitUntil([&] { return !IsWindow(list); }, 30000);
}

bool Program::setProxy(const std::string& host, std::uint16_t port) const
{
    HWND dialog = openFirstServer();
    if (!dialog)
        return false;
    SetDlgItemTextA(dialog, IDC_ADDRESS, host.c_str());
    SetDlgItemTextA(dialog, IDC_PORT, std::to_string(port).c_str());
    return confirmServer(dialog);
}

// List view messages that take a pointer are not carried across processes, so the LVITEMA is
// written into the program's memory and that address is sent. It is copied byte for byte, so test
// and program must agree on its layout, pointer size included.
bool Program::selectRow(int row) const
{
    HWND listView = GetDlgItem(mainWindow(), IDC_MAPPING_LIST);
    RemoteBlock remote(id(), sizeof(LVITEMA));
    if (!remote.valid())
        return false;
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    remote.put(0, &item, sizeof item);
    // Index -1 addresses every row. With state still 0 under the mask, this clears selection and
    // focus everywhere before the one row gets them.
    SendMessageA(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(remote.at(0)));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    // The same block can be reused because SendMessage returns only after the list has handled the
    // first request.
    remote.put(0, &item, sizeof item);
    return SendMessageA(listView, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(remote.at(0))) != FALSE;
}

RECT Program::rowRect(int row) const
{
    // LVM_GETITEMRECT reads the wanted part from the left field and then overwrites the whole
    // rectangle with its answer.
    RECT place = {LVIR_BOUNDS, 0, 0, 0};
    RemoteBlock remote(id(), sizeof place);
    if (!remote.valid())
        return {};
    remote.put(0, &place, sizeof place);
    SendMessageA(GetDlgItem(mainWindow(), IDC_MAPPING_LIST), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(remote.at(0)));
    remote.take(0, &place, sizeof place);
    return place;
}

// Finds the box by hit-testing each of 64 pixels from the row's left edge, at half its height, and
// taking the middle of the hits. Hits from x = 4 to x = 16 give 10; with no hit, x is -1.
POINT Program::checkBoxOf(int row) const
{
    HWND listView = GetDlgItem(mainWindow(), IDC_MAPPING_LIST);
    RECT bounds = rowRect(row);
    RemoteBlock remote(id(), sizeof(LVHITTESTINFO));
    int y = (bounds.top + bounds.bottom) / 2, first = -1, last = -1;
    for (int x = bounds.left; remote.valid() && x < bounds.left + 64; ++x) {
        LVHITTESTINFO hit = {};
        hit.pt = {x, y};
        remote.put(0, &hit, sizeof hit);
        SendMessageA(listView, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(remote.at(0)));
        remote.take(0, &hit, sizeof hit);
        // On the item as a whole, the flags hold every part's bit.
        if (hit.iItem == row && (hit.flags & LVHT_ONITEM) == LVHT_ONITEMSTATEICON) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {(first + last) / 2, y};
}

bool Program::rowChecked(int row) const
{
    HWND listView = GetDlgItem(mainWindow(), IDC_MAPPING_LIST);
    // A list view with check boxes shows state image 1 for an empty box and 2 for a ticked one. No
    // pointer is passed, so no remote block is needed.
    return (SendMessageA(listView, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK)
           == INDEXTOSTATEIMAGEMASK(2);
}

std::wstring Program::cellText(int row, int column) const
{
    constexpr SIZE_T textCharacters = 512;
    // The block holds the LVITEMW first and the text buffer straight after it. pszText must be the
    // buffer's address in the program, not in the test.
    RemoteBlock remote(id(), sizeof(LVITEMW) + textCharacters * sizeof(wchar_t));
    if (!remote.valid())
        return L"";
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(remote.at(sizeof(LVITEMW)));
    item.cchTextMax = textCharacters;
    remote.put(0, &item, sizeof item);
    SendMessageW(GetDlgItem(mainWindow(), IDC_MAPPING_LIST), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote.at(0)));
    wchar_t text[textCharacters] = L"";
    // Takes 511 of the 512 characters, so the last one of the zeroed local buffer always ends the
    // string.
    remote.take(sizeof(LVITEMW), text, (textCharacters - 1) * sizeof(wchar_t));
    return text;
}

HWND Program::focus() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    // GetFocus sees only the calling thread's windows, so the focus is asked of the thread that
    // owns the main window.
    GetGUIThreadInfo(GetWindowThreadProcessId(mainWindow(), nullptr), &info);
    return info.hwndFocus;
}

bool Program::deleteRow(int row) const
{
    HWND listView = GetDlgItem(mainWindow(), IDC_MAPPING_LIST);
    // Counted before the command is posted: with 3 rows, success is the count reaching 2.
    int before = static_cast<int>(SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
    if (!selectRow(row))
        return false;
    PostMessageA(mainWindow(), WM_COMMAND, IDC_DELETE, 0);
    return waitUntil([&] { return SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0) == before - 1; }, 30000);
}

std::vector<std::vector<std::string>> Program::listRows(int columns) const
{
    return rowsOf(GetDlgItem(mainWindow(), IDC_MAPPING_LIST), columns);
}

std::vector<std::vector<std::string>> Program::rowsOf(HWND listView, int columns) const
{
    std::vector<std::vector<std::string>> rows;
    constexpr SIZE_T textSize = 256;
    // One block serves all cells, each overwriting the last. The list view must belong to this
    // program, as the block's addresses mean nothing in another process.
    RemoteBlock remote(id(), sizeof(LVITEMA) + textSize);
    if (!remote.valid())
        return rows;
    int count = static_cast<int>(SendMessageA(listView, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) {
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = reinterpret_cast<char*>(remote.at(sizeof(LVITEMA)));
            item.cchTextMax = textSize;
            // Written again for each cell, since the column changes and the list view may alter
            // the structure while answering.
            remote.put(0, &item, sizeof item);
            SendMessageA(listView, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(remote.at(0)));
            char text[textSize] = "";
            remote.take(sizeof(LVITEMA), text, textSize - 1);
            cells.emplace_back(text);
        }
        rows.push_back(cells);
    }
    return rows;
}

bool forwardsThrough(std::uint16_t localPort, const std::string& message)
{
    Socket client = connectLoopback(localPort);
    if (!client.valid() || !sendAll(client.get(), message.data(), message.size()))
        return false;
    std::string echoed(message.size(), '\0');
    // Waits for just as many bytes as were sent, so whatever listens at the far end has to echo
    // the message.
    return receiveExactly(client.get(), echoed.data(), echoed.size()) && echoed == message;
}
