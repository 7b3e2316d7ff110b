// The installer's round trip in a new prefix: install, run, install again over a running Quillor, which
// comes back with the user's sign-in choice, uninstall.
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/running_program.h"
#include "tests/support/wait.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the silent installer, the installed program and the silent uninstaller as real processes,
// and checks what each leaves in the install folder, the programs menu and the registry. Small
// helpers read registry keys, shortcuts, files and processes for the single test at the end. That
// test is one chain in which each step starts from the state the step before it left, so it needs
// a user profile without an installed Quillor. Messages sent through the mappings show that the
// installed program works, and the saved mappings and the Run value are compared again after each
// upgrade.
constexpr char settingsKey[] = "Software\\Quillor";
constexpr char runKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char uninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillor";
constexpr unsigned installerLimitMs = 120000;
// Like a user's display at 150 %: the installed program must come up with scaled columns. Wine
// gives this DPI even to a program that declares no DPI awareness, where Windows would give 96, so
// only on Windows does this also show the manifest at work; release_exe_test reads the manifest.
constexpr DWORD testDpi = 144;

// Gives an empty string if the folder cannot be found, because path starts out empty.
std::string folder(int id)
{
    char path[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::string lowered(std::string text)
{
    // The character is taken as unsigned because std::tolower is undefined for negative values
    // other than EOF. Callers use this to compare paths, whose case Windows ignores.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened gives an empty vector, so two missing files would compare equal.
// The test therefore first asserts that the released program is not empty.
std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Equality covers the type as well as the bytes, so comparing two RegistryValues maps also notices
// a value rewritten with another type.
struct RegistryValue {
    DWORD type;
    std::vector<std::uint8_t> data;
    bool operator==(const RegistryValue&) const = default;
};
using RegistryValues = std::map<std::string, RegistryValue>;

// Owns an open key under HKEY_CURRENT_USER.
class Key {
public:
    // With create the key is made if it is missing and opened for writing; without it a missing
    // key stays missing. Any failure leaves key null, which exists() reports and the destructor
    // respects.
    Key(const char* path, bool create)
    {
        LONG status = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                             : RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS)
            key = nullptr;
    }
    ~Key()
    {
        if (key)
            RegCloseKey(key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool exists() const { return key != nullptr; }
    // Needs a Key made with create, since the other way of opening it asks for read access only.
    void set(const char* name, DWORD type, const void* data, DWORD size)
    {
        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    // Walks the indexes from 0 until the call fails, which it does after the last value. A key
    // that could not be opened gives an empty map, the same as a key without values; keyExists
    // tells the two apart.
    RegistryValues values() const
    {
        RegistryValues all;
        for (DWORD index = 0; key; ++index) {
            char name[256];
            // Both sizes are set afresh for each value, because the call takes them as buffer
            // sizes and overwrites them with the lengths it found.
            DWORD nameSize = sizeof name, type = 0;
            std::vector<std::uint8_t> data(8192);
            DWORD size = static_cast<DWORD>(data.size());
            if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
                break;
            // Cut to the real length, so that comparisons and the size check in number() do not
            // see the rest of the buffer.
            data.resize(size);
            all[name] = {type, data};
        }
        return all;
    }

private:
    HKEY key = nullptr;
};

RegistryValues values(const char* path)
{
    return Key(path, false).values();
}

bool keyExists(const char* path)
{
    return Key(path, false).exists();
}

// A missing value or one of another type gives a text that no expected value equals, so the
// comparison fails and shows why. The string ends at the first zero byte, or at the end of the
// data if there is none.
std::string text(const RegistryValues& all, const char* name)
{
    auto found = all.find(name);
    if (found == all.end() || found->second.type != REG_SZ)
        return "(no string)";
    const std::vector<std::uint8_t>& data = found->second.data;
    return std::string(data.begin(), std::find(data.begin(), data.end(), 0));
}

// Gives 0xFFFFFFFF for a value that is missing, of another type or not four bytes long; none of
// the expected numbers comes near it.
DWORD number(const RegistryValues& all, const char* name)
{
    auto found = all.find(name);
    if (found == all.end() || found->second.type != REG_DWORD || found->second.data.size() != sizeof(DWORD))
        return 0xFFFFFFFF;
    DWORD value;
    // Copied byte by byte, as the vector's data is not a DWORD object that could be read through a
    // cast pointer.
    std::copy_n(found->second.data.data(), sizeof value, reinterpret_cast<std::uint8_t*>(&value));
    return value;
}

std::vector<std::uint8_t> currentSavedData()
{
    DWORD type = 0;
    return SettingsKey(false).get("savedata", type);
}

// The file a shortcut starts, as the shell reads the shortcut.
std::string shortcutTarget(const std::string& path)
{
    // Stays the result if any of the steps below fails, so a broken shortcut shows up as this text
    // in the comparison.
    std::string target = "(unreadable)";
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            std::wstring widePath(path.begin(), path.end());
            char found[MAX_PATH] = "";
            if (SUCCEEDED(file->Load(widePath.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(found, MAX_PATH, nullptr, 0)))
                target = found;
            file->Release();
        }
        link->Release();
    }
    // Both interfaces are released before this, as COM objects must not be used once the library
    // is closed.
    CoUninitialize();
    return target;
}

// The setup or uninstall program with its arguments; ended by force only if the test leaves it running.
class Process {
public:
    // No program name is passed, so Windows takes the program from the start of the command line.
    // A path with spaces must therefore come in quotes, as setup and the registry's uninstall
    // command do.
    explicit Process(std::string commandLine)
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &info) != FALSE;
    }
    ~Process()
    {
        if (!started)
            return;
        // A limit of 0 only asks whether the process has ended, without waiting.
        if (!endedWithin(0))
            TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Also false for a process that never started.
    bool endedWithin(unsigned limitMs) const { return started && WaitForSingleObject(info.hProcess, limitMs) == WAIT_OBJECT_0; }
    // Gives STILL_ACTIVE while the process runs, so it is meant to be read after endedWithin has
    // returned true.
    DWORD exitCode() const
    {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
    // The open process handle keeps Windows from giving this id to another process, so it can
    // still be used to look for children after the process has ended.
    DWORD id() const { return info.dwProcessId; }

    bool started = false;

private:
    PROCESS_INFORMATION info = {};
};

// Gives "(unknown)" if the process cannot be opened, which fails the comparison with the installed
// path.
std::string imagePath(DWORD processId)
{
    char path[MAX_PATH] = "(unknown)";
    DWORD size = MAX_PATH;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)) {
        QueryFullProcessImageNameA(process, 0, path, &size);
        CloseHandle(process);
    }
    return path;
}

// The processes that one started, found once it has ended: the uninstaller goes on in a copy.
// Gives how many there were, or -1 if one did not end in time.
int childrenEndWithin(DWORD parent, unsigned limitMs)
{
    std::vector<HANDLE> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        // The snapshot keeps the parent's id for each process even when that parent has ended. A
        // child that has itself ended may no longer be found, so a result of 0 does not prove that
        // none was started.
        if (entry.th32ParentProcessID == parent)
            if (HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID))
                children.push_back(child);
    }
    CloseHandle(snapshot);
    bool ended = true;
    for (HANDLE child : children) {
        // The limit holds for each child in turn. After one timeout the rest are not waited for,
        // but their handles are still closed.
        ended = ended && WaitForSingleObject(child, limitMs) == WAIT_OBJECT_0;
        CloseHandle(child);
    }
    return ended ? static_cast<int>(children.size()) : -1;
}

// The process of a Quillor's main window, or 0 while there is none.
DWORD quillorProcess()
{
    // #32770 is the window class of Windows dialogs, so the title has to tell this window from
    // other dialogs.
    HWND window = FindWindowA("#32770", "Quillor");
    DWORD processId = 0;
    if (window)
        GetWindowThreadProcessId(window, &processId);
    return processId;
}

// Prints each step with the time since the test began, for the reader of the log.
class Steps {
public:
    void done(const char* what)
    {
        std::printf("[%6.1f s] %s\n", (GetTickCount64() - start) / 1000.0, what);
        // Flushed at once, so the log shows the last step reached even if the test then hangs or
        // is killed.
        std::fflush(stdout);
    }

private:
    ULONGLONG start = GetTickCount64();
};

TEST(Installer, InstallsRunsReplacesARunningQuillorAndUninstallsKeepingTheSettings)
{
    Steps steps;
    startNetworkOnce();
    std::unique_ptr<LoopbackServer> echo = startEchoServer();
    ASSERT_NE(dantePort(), 0) << "no Dante in this test environment";
    const std::string setup = "\"" + windowsPath(QUILLOR_SETUP_EXE) + "\"";
    const std::vector<char> released = fileBytes(windowsPath(QUILLOR_RELEASE_EXE));
    ASSERT_FALSE(released.empty()) << "no released Quillor.exe";

    const std::string installDir = folder(CSIDL_LOCAL_APPDATA) + "\\Programs\\Quillor";
    const std::string exe = installDir + "\\Quillor.exe";
    const std::string uninstaller = installDir + "\\uninstall.exe";
    const std::string shortcut = folder(CSIDL_PROGRAMS) + "\\Quillor.lnk";
    // Stops before anything is changed, as files left by an earlier install would make the later
    // checks meaningless.
    ASSERT_FALSE(exists(installDir)) << "the prefix is not new";

    // Has to be set before the installed program starts for its first window to come up at this
    // DPI.
    Key(R"(Control Panel\Desktop)", true).set("LogPixels", REG_DWORD, &testDpi, sizeof testDpi);
    const SavedMapping first{"127.0.0.1", echo->port(), freeLoopbackPort()};
    // The proxy and one mapping are in the registry before the install, so the first start already
    // has something to forward, and the install must leave them usable.
    seedRegistry("127.0.0.1", dantePort(), savedData({first}));

    {
        Process installer(setup + " /S");
        ASSERT_TRUE(installer.endedWithin(installerLimitMs)) << "setup /S did not end";
        ASSERT_EQ(installer.exitCode(), 0u);
    }
    steps.done("setup.exe /S installed");
    for (const char* file : {"Quillor.exe", "README.txt", "LICENSE.txt", "uninstall.exe"})
        EXPECT_TRUE(exists(installDir + "\\" + file)) << file;
    EXPECT_EQ(fileBytes(exe), released) << "the installed Quillor.exe is not the released one";
    const std::string releasedExe = windowsPath(QUILLOR_RELEASE_EXE);
    // The released readme lies next to the released program: everything up to and including the
    // last backslash is kept and the file name is added.
    const std::string releasedReadme = releasedExe.substr(0, releasedExe.rfind('\\') + 1) + "README.txt";
    EXPECT_EQ(fileBytes(installDir + "\\README.txt"), fileBytes(releasedReadme)) << "the zip and the install differ";
    EXPECT_EQ(lowered(shortcutTarget(shortcut)), lowered(exe)) << shortcut;
    const std::string runCommand = text(values(runKey), "Quillor");
    ASSERT_EQ(runCommand, "\"" + exe + "\"");
    const RegistryValues apps = values(uninstallKey);
    EXPECT_EQ(text(apps, "DisplayName"), "Quillor");
    EXPECT_EQ(text(apps, "DisplayVersion"), QUILLOR_VERSION);
    EXPECT_EQ(text(apps, "DisplayIcon"), exe);
    EXPECT_EQ(text(apps, "UninstallString"), "\"" + uninstaller + "\"");
    EXPECT_EQ(text(apps, "QuietUninstallString"), "\"" + uninstaller + "\" /S");
    size_t installedBytes = 0;
    for (const char* file : {"Quillor.exe", "README.txt", "LICENSE.txt", "uninstall.exe"})
        installedBytes += fileBytes(installDir + "\\" + file).size();
    // The value counts kilobytes. Rounding each of the four files up to a whole one adds less than
    // 4 in all, which the tolerance allows.
    EXPECT_NEAR(number(apps, "EstimatedSize"), installedBytes / 1024.0, 4) << "kilobytes of the four files";
    EXPECT_EQ(number(apps, "NoModify"), 1u);
    EXPECT_EQ(number(apps, "NoRepair"), 1u);

    // Started as sign-in starts it: the program the Run value names.
    const std::string runProgram = runCommand.substr(1, runCommand.size() - 2);
    auto quillor = std::make_unique<Program>(runProgram);
    ASSERT_TRUE(quillor->started);
    HWND mainWindow = quillor->waitForMainWindow();
    ASSERT_NE(mainWindow, nullptr) << "the installed Quillor shows no main window";
    EXPECT_EQ(lowered(imagePath(quillor->id())), lowered(exe));
    // The window is found as soon as it exists; its list and columns come while it is initialised.
    HWND listView = nullptr;
    // The list is looked up again on each try. Column 4 is the last one, so a width other than 0
    // there means that all five exist; while the list is missing, the message to a null window
    // gives 0.
    EXPECT_TRUE(waitUntil([&] {
        listView = GetDlgItem(mainWindow, IDC_MAPPING_LIST);
        return SendMessageA(listView, LVM_GETCOLUMNWIDTH, 4, 0) != 0;
    })) << "no columns";
    // At least; wider where the font needs it for a header (app_window_layout_test measures that).
    const int scaledWidths[] = {90, 165, 83, 60, 120};
    for (int column = 0; column < 5; ++column)
        EXPECT_GE(SendMessageA(listView, LVM_GETCOLUMNWIDTH, column, 0), scaledWidths[column])
            << "column " << column << " at " << testDpi << " DPI";
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(first.localPort); }, 30000))
        << "no listener took clients on the local port";
    EXPECT_TRUE(forwardsThrough(first.localPort, "through the installed Quillor and Dante"));
    steps.done("the installed Quillor started from the Run value and forwarded through Dante");

    const SavedMapping added{"127.0.0.1", echo->port(), freeLoopbackPort()};
    ASSERT_TRUE(quillor->addMapping(added.localPort, added.address, added.remotePort)) << "the Add dialog failed";
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(added.localPort); }, 30000))
        << "the added mapping does not listen";
    // Read while the program is still running, so the save at exit cannot be what put the new
    // mapping there.
    ASSERT_EQ(currentSavedData(), savedData({first, added})) << "the mapping was not kept the moment it was confirmed";
    steps.done("a mapping was added through the Add dialog");

    // The user's choice in the running program's dialog outlives each silent upgrade over it:
    // first off, then on again.
    for (bool startAtSignIn : {false, true}) {
        SCOPED_TRACE(startAtSignIn ? "upgrade with the Run value" : "upgrade without the Run value");
        HWND dialog = quillor->openDialog(IDC_SETTINGS, "Settings");
        ASSERT_NE(dialog, nullptr) << "the settings dialog did not open";
        SendDlgItemMessageA(dialog, IDC_START_AT_SIGN_IN, BM_SETCHECK, startAtSignIn ? BST_CHECKED : BST_UNCHECKED, 0);
        ASSERT_TRUE(Program::confirm(dialog));
        ASSERT_EQ(signInValue(), startAtSignIn ? runCommand : "") << "the dialog did not set the Run value";
        steps.done(startAtSignIn ? "sign-in ticked in the running Quillor's dialog"
                                 : "sign-in unticked in the running Quillor's dialog");

        // Marked, so that the install shows whether it wrote the file anew.
        FILETIME marked = {0x12345678, 0x01C00000};
        {
            // Asks only for the right to write attributes and shares everything, because the
            // program is running from this file and Windows would refuse to open it for writing
            // data.
            HANDLE file = CreateFileA(exe.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &marked));
            CloseHandle(file);
        }
        // Kept to tell the restarted program from the old one, which is the only difference the
        // window search can see.
        const DWORD before = quillor->id();
        {
            Process installer(setup + " /S");
            ASSERT_TRUE(installer.endedWithin(installerLimitMs)) << "the second setup /S did not end";
            EXPECT_EQ(installer.exitCode(), 0u);
        }
        steps.done("setup.exe /S ran again over the running Quillor");
        // No waiting here: the old program must already be gone when the installer ends. The exit
        // code of 0 below then shows that it left by itself.
        EXPECT_TRUE(quillor->ended(0)) << "the running Quillor was not asked to exit";
        EXPECT_EQ(quillor->exitCode(), 0u);
        EXPECT_EQ(currentSavedData(), savedData({first, added})) << "Quillor did not save the mapping added since its start";
        WIN32_FILE_ATTRIBUTE_DATA attributes = {};
        ASSERT_TRUE(GetFileAttributesExA(exe.c_str(), GetFileExInfoStandard, &attributes));
        EXPECT_NE(CompareFileTime(&attributes.ftLastWriteTime, &marked), 0) << "Quillor.exe was not written anew";
        EXPECT_EQ(fileBytes(exe), released);

        DWORD again = 0;
        // quillorProcess gives 0 while no main window exists, so the wait goes on until there is
        // one that belongs to a different process.
        ASSERT_TRUE(waitUntil([&] { return (again = quillorProcess()) != 0 && again != before; }, 30000))
            << "the installer did not start the Quillor it had closed";
        // Takes over the process the installer started, by its id. The Program for the ended
        // process is dropped, and the next round or the uninstall works with this one.
        quillor = std::make_unique<Program>(again);
        ASSERT_TRUE(quillor->started);
        EXPECT_EQ(lowered(imagePath(again)), lowered(exe)) << "another Quillor than the installed one";
        ASSERT_NE(quillor->waitForMainWindow(), nullptr);
        for (const SavedMapping& mapping : {first, added}) {
            ASSERT_TRUE(waitUntil([&] { return acceptsConnections(mapping.localPort); }, 30000))
                << "port " << mapping.localPort << " does not listen after the upgrade";
            EXPECT_TRUE(forwardsThrough(mapping.localPort, "through the upgraded Quillor"));
        }
        ASSERT_TRUE(waitUntil([&] { return quillor->listRows(1).size() == 2; }, 30000))
            << "the list never showed every mapping";
        EXPECT_EQ(signInValue(), startAtSignIn ? runCommand : "") << "the silent upgrade changed the Run value";
        steps.done("the upgraded Quillor runs again with both mappings and the Run value as it was");
    }

    // Running, so that the uninstaller too must ask it to exit.
    const RegistryValues settings = values(settingsKey);
    {
        // Runs the command exactly as the registry holds it, which tests the quoting and the /S
        // switch along with the uninstaller.
        Process uninstall(text(values(uninstallKey), "QuietUninstallString"));
        ASSERT_TRUE(uninstall.started);
        ASSERT_TRUE(uninstall.endedWithin(installerLimitMs)) << "uninstall.exe /S did not end";
        EXPECT_EQ(uninstall.exitCode(), 0u);
        // The copy must be waited for before the folder is checked, since it carries on after
        // uninstall.exe has ended. This stays inside the block because uninstall's open handle
        // keeps its id valid.
        int copies = childrenEndWithin(uninstall.id(), installerLimitMs);
        ASSERT_GE(copies, 0) << "the uninstaller's copy did not end";
        std::printf("uninstall.exe started %d process(es), waited for\n", copies);
    }
    steps.done("the uninstaller ran silently and ended");
    EXPECT_TRUE(quillor->ended(0)) << "the running Quillor was not asked to exit";
    EXPECT_EQ(quillor->exitCode(), 0u);
    EXPECT_FALSE(exists(installDir)) << "the install folder is still there";
    EXPECT_FALSE(exists(shortcut));
    EXPECT_EQ(values(runKey).count("Quillor"), 0u) << "the Run value is still there";
    EXPECT_FALSE(keyExists(uninstallKey));
    // Every value under the settings key must match in name, type and bytes, so a value that was
    // added, lost or altered fails here.
    EXPECT_EQ(values(settingsKey), settings) << "the silent uninstaller changed the user's settings";
    EXPECT_EQ(currentSavedData(), savedData({first, added}));
}

}  // namespace
