// Quillor.exe as its own process, started and driven from a test through its windows and registry.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Wine shows the Unix file system as drive Z:.
std::string windowsPath(std::string path);

struct SavedMapping {
    std::string address;
    std::uint16_t remotePort;
    std::uint16_t localPort;

    bool operator==(const SavedMapping&) const = default;
};

// The bytes of "savedata" for these mappings, in this order.
std::vector<std::uint8_t> savedData(const std::vector<SavedMapping>& mappings);

// HKCU\Software\Quillor, opened for reading or created for writing; closed when it goes.
class SettingsKey {
public:
    explicit SettingsKey(bool create);
    ~SettingsKey();
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    bool exists() const { return key != nullptr; }
    void set(const char* name, DWORD type, const void* data, DWORD size);
    // The value's bytes, with type REG_NONE when it is missing.
    std::vector<std::uint8_t> get(const char* name, DWORD& type) const;

private:
    HKEY key = nullptr;
};

void deleteSettingsKey();

// While it lives, HKCU\Software\Quillor lets everyone read it and nobody change it, as a key
// whose permissions another program or an administrator narrowed would; then the permissions it
// had come back. The key must exist.
class ReadOnlySettingsKey {
public:
    ReadOnlySettingsKey();
    ~ReadOnlySettingsKey();
    ReadOnlySettingsKey(const ReadOnlySettingsKey&) = delete;
    ReadOnlySettingsKey& operator=(const ReadOnlySettingsKey&) = delete;

    bool applied() const { return !original.empty(); }

private:
    std::vector<std::uint8_t> original;
};

// The "Quillor" value of the user's Run key, which Windows starts programs from at sign-in;
// "" when there is none.
std::string signInValue();
void writeSignInValue(const std::string& command);
void deleteSignInValue();
// A key that holds exactly these three values, as a last Exit would have left it.
void seedRegistry(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& savedata);

// A text of the program's string table, as the program at that path has it.
std::string programText(const std::string& exePath, UINT id);
// What a message box says.
std::string messageText(HWND box);

// One running Quillor.exe; ended by force only if a test leaves it running.
class Program {
public:
    explicit Program(const std::string& exePath);
    // Started as Windows starts a command line, such as a Run value's.
    explicit Program(const std::wstring& commandLine);
    // A Quillor that another program started, such as the installer.
    explicit Program(DWORD processId);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const;
    bool ended(unsigned limitMs = 30000) const;
    DWORD exitCode() const;
    DWORD id() const { return process.dwProcessId; }
    // Ends it at once, as Task Manager, a crash or a power cut would: nothing of it runs on.
    // True once it has ended.
    bool kill() const;

    // The program's main window, hidden or not: its one dialog with the mapping list.
    HWND mainWindow() const;
    HWND waitForMainWindow() const;
    // Exit from the tray menu.
    void exit() const;

    // A visible dialog or message box of the program with this caption, once it shows; null when
    // none showed within the limit.
    HWND waitForDialog(const char* caption, unsigned limitMs = 30000) const;
    // Opens one of the main window's dialogs with its command and gives the dialog, or null when
    // it did not show. Nothing in it is confirmed until confirm().
    HWND openDialog(int command, const char* caption) const;
    // OK in an open dialog; true once the dialog has gone.
    static bool confirm(HWND dialog);
    // "Servers..", then "Modify.." on its first row: the first server's dialog, "Servers" open
    // under it, or null when either did not show.
    HWND openFirstServer() const;
    // OK in the server's dialog, then in "Servers" under it, which saves; true once both have gone.
    bool confirmServer(HWND serverDialog) const;
    // Cancel in the server's dialog, then in "Servers"; true once both have gone.
    bool cancelServer(HWND serverDialog) const;

    // "Add.." with these entries and OK.
    bool addMapping(std::uint16_t localPort, const std::string& address, std::uint16_t remotePort) const;
    // The first server in "Servers.." with these entries, and OK in both.
    bool setProxy(const std::string& host, std::uint16_t port) const;
    // Selects the row and presses "Delete"; true once the row count has fallen.
    bool deleteRow(int row) const;
    // Makes the row the only selected one, with the focus rectangle, as a click on it would.
    bool selectRow(int row) const;
    // The row's place in the list view's client area.
    RECT rowRect(int row) const;
    // The middle of the row's check box in the list view's client area, and whether it is ticked.
    POINT checkBoxOf(int row) const;
    bool rowChecked(int row) const;
    // One cell of the main window's list, as Unicode.
    std::wstring cellText(int row, int column) const;
    // The window that has the keyboard focus in the program's windows.
    HWND focus() const;
    // The cells of every row of the main window's list view, up to `columns` columns.
    std::vector<std::vector<std::string>> listRows(int columns) const;
    // The same for any list view of the program's, such as the one of "Recent events".
    std::vector<std::vector<std::string>> rowsOf(HWND listView, int columns) const;

    bool started = false;

private:
    PROCESS_INFORMATION process = {};
};

// The mapping's port gets a client through the running program and its SOCKS server, whose
// echo comes back whole.
bool forwardsThrough(std::uint16_t localPort, const std::string& message);
