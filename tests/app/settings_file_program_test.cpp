// Quillor.exe with settings files: the command line with and without a running Quillor, and a
// portable copy that keeps everything in its Quillor.json, through kills, a file it cannot write
// and one it cannot read.
#include "persistence/settings_file.h"
#include "persistence/settings_file_io.h"
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/peers.h"
#include "tests/support/private_folder.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/running_program.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wait.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Widens one char at a time with no decoding, so it is right for ASCII only; a UTF-8 letter of two
// bytes would come out as two wrong characters. Text with other letters in it has to be a wide
// literal from the start.
std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Made during static initialisation, before any test runs. The tests put it in quotes for command
// lines of their own, while Program is given QUILLOR_EXE_PATH itself.
const std::wstring builtExe = wide(windowsPath(QUILLOR_EXE_PATH));

std::string contents(const std::wstring& path)
{
    return fileBytes(path);
}

// The assertion returns from this helper alone: a failed write marks the test as failed, but the
// caller goes on to its next line. A fatal assertion also needs the function to return void.
void write(const std::wstring& path, const std::string& text)
{
    ASSERT_EQ(replaceWholeFile(path, text), static_cast<DWORD>(ERROR_SUCCESS));
}

// A scratch folder, optionally with a copy of Quillor.exe in it, portable once a Quillor.json
// stands beside it.
class Folder : public ScratchFolder {
public:
    // The name holds a letter outside ASCII on purpose or not, so paths built on it must be
    // carried as wide strings and turned into UTF-8 with utf8() before they are compared with what
    // a command printed.
    explicit Folder(bool withProgram) : ScratchFolder(L"\u00fcberall")
    {
        // Without the copy, exe() and settings() still return paths, but no program stands there;
        // such a folder serves the tests that run the built program and need a place for their
        // files.
        if (withProgram)
            CopyFileW(builtExe.c_str(), exe().c_str(), FALSE);
    }

    std::wstring file(const wchar_t* name) const { return ScratchFolder::file(name); }
    std::wstring exe() const { return file(L"Quillor.exe"); }
    std::wstring settings() const { return file(L"Quillor.json"); }
    // The program's path is quoted so that a space in it does not end it. The arguments go in as
    // they are, so callers quote their own paths: command(L"/import \"a.json\"") gives
    // "<folder>\Quillor.exe" /import "a.json". Without arguments there is no trailing space.
    std::wstring command(const std::wstring& arguments = L"") const
    {
        return L"\"" + exe() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    }
};

// The exit code begins as STILL_ACTIVE, which is 259, so a command that never started cannot be
// taken for one that ended with the 0, 1 or 2 that the tests expect.
struct Finished {
    DWORD exitCode = STILL_ACTIVE;
    // What it said on its standard error, UTF-8.
    std::string said;
};

// Runs a command line to its end, bounded, with its standard error into a file of its own.
Finished runToEnd(const std::wstring& commandLine, const Folder& scratch)
{
    Finished finished;
    // The third member makes the handle inheritable. The child gets it only because CreateProcessW
    // below is also told to let handles be inherited; either one alone would leave the child
    // without a standard error.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    // A name of its own each time: Windows may keep the last one's name a moment after its end.
    static int runs = 0;
    const std::wstring errorsPath = scratch.file((L"stderr-" + std::to_wstring(++runs) + L".txt").c_str());
    // CREATE_ALWAYS empties a file of that name left from before, so what is read back at the end
    // is this run's output alone.
    HANDLE errors = CreateFileW(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (errors == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no file for the command's standard error (error " << GetLastError() << ")";
        return finished;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Without this flag hStdError is ignored. With it, standard input and output are taken from
    // the structure too, and stay null there, so only standard error is captured.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errors;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line it is given, so it gets a copy of its own
    // that can be changed and not the caller's constant string.
    std::wstring command = commandLine;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "the command did not start";
        CloseHandle(errors);
        return finished;
    }
    // The child has its own inherited handle by now. Closing this one leaves the file to the
    // child, whose end then releases it before it is read below.
    CloseHandle(errors);
    // On a timeout the process is killed with code 99 and waited for once more, since
    // TerminateProcess returns before the process is gone. The function then goes on as usual, so
    // the caller still gets an exit code and whatever was printed up to then.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the command did not end within 60 s";
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
    }
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Read after the process has ended, when nothing more can be added to it.
    finished.said = contents(errorsPath);
    return finished;
}

// The first call only counts, and with a length of -1 the count includes the terminating null; the
// second call converts, and the null is then cut off. For "é" the count is 3 and the result has 2
// bytes; for an empty string it is 1 and the result is empty.
std::string utf8(const std::wstring& text)
{
    std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// Joins the JSON by hand and escapes nothing, so the address and the name must be UTF-8 without
// quotes or backslashes. The ports are not checked against any range beyond that of their type,
// which is why an entry with port 70000 has to be spelt out in the tests that need one.
std::string mappingEntry(std::uint16_t local, const std::string& address, std::uint16_t remote, bool forward = true,
                         const std::string& name = "")
{
    return "{\"local_port\": " + std::to_string(local) + ", \"address\": \"" + address + "\", \"remote_port\": "
           + std::to_string(remote) + ", \"name\": \"" + name + "\", \"forward\": " + (forward ? "true" : "false") + "}";
}

// The extra text lands straight after the comma that follows the version, so it must be empty or
// whole members that end in a comma of their own, as serverOf returns. With no mappings and
// nothing extra the result is {"version": 1, "mappings": []}.
std::string fileOf(const std::vector<std::string>& mappings, const std::string& more = "")
{
    std::string text = "{\"version\": 1," + more + " \"mappings\": [";
    for (std::size_t i = 0; i < mappings.size(); ++i)
        text += (i > 0 ? ", " : "") + mappings[i];
    return text + "]}";
}

// The leading space and the trailing comma are there to fit the gap that fileOf leaves. No user or
// password is written, so a file made with it describes a proxy without a login.
std::string serverOf(std::uint16_t port)
{
    return " \"socks_server\": {\"address\": \"127.0.0.1\", \"port\": " + std::to_string(port) + "},";
}

// Clears the stored settings around each test, because an installed Quillor reads them from the
// registry that all these tests share; a key left by one test would give the next one mappings it
// did not ask for. The tests seed what they need after SetUp has run.
class SettingsFileProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        startNetworkOnce();
        proxyPort = microsocksPort();
        // A fatal failure in SetUp makes GoogleTest skip the test's body but still run TearDown,
        // so without a proxy no test goes on to fail later for a reason that is harder to see.
        ASSERT_NE(proxyPort, 0) << "no microsocks in this test environment";
        deleteSettingsKey();
    }

    void TearDown() override
    {
        deleteSettingsKey();
        // The sign-in entry stands outside the settings key, and the portable test ticks that
        // setting for real; left behind, it would name a program in a scratch folder.
        deleteSignInValue();
    }

    // Reads the ports from the running program's list and not from its stored settings, so tests
    // can tell what the window shows from what was saved. The rows keep their order, and
    // comparisons with a whole vector therefore check the order as well. A first column that does
    // not begin with a number makes std::stoi throw.
    std::vector<std::uint16_t> mappedPorts(const Program& program) const
    {
        std::vector<std::uint16_t> ports;
        for (const std::vector<std::string>& row : program.listRows(1))
            ports.push_back(static_cast<std::uint16_t>(std::stoi(row[0])));
        return ports;
    }

    // Zero stands for no proxy found. GoogleTest makes a new fixture object for each test, so the
    // value is looked up anew each time.
    std::uint16_t proxyPort = 0;
};

TEST_F(SettingsFileProgramTest, WithoutARunningQuillorTheStartedOneDoesTheTaskWithNoWindowAndEnds)
{
    // No copy of the program here: the built one is run, with its settings in the registry, and
    // the folder only holds the files that are imported and exported.
    Folder scratch(false);
    const std::uint16_t first = freeLoopbackPort(), second = freeLoopbackPort();
    seedRegistry("127.0.0.1", proxyPort, savedData({{"127.0.0.1", echoPort(), first}}));
    const std::wstring exe = L"\"" + builtExe + L"\" ";

    // No other Quillor has been started at this point, so the process started here must read the
    // seeded registry and write the file itself before it ends.
    Finished exported = runToEnd(exe + L"/export \"" + scratch.file(L"backup.json") + L"\"", scratch);
    EXPECT_EQ(exported.exitCode, 0u) << exported.said;
    SettingsFileRead backup = readSettingsFile(scratch.file(L"backup.json"));
    // The members are optional, so they are checked with a fatal assertion before the lines below
    // look inside them.
    ASSERT_TRUE(backup.file && backup.file->mappings && backup.file->server);
    ASSERT_EQ(backup.file->mappings->size(), 1u);
    EXPECT_EQ((*backup.file->mappings)[0].localPort, first);
    EXPECT_EQ(backup.file->server->port, proxyPort);

    write(scratch.file(L"theirs.json"), fileOf({mappingEntry(second, "127.0.0.1", echoPort(), true, "theirs")}));
    // The first entry is good and the second has a port above 65535. A refusal must therefore
    // leave out the good one as well, which the registry comparison further down shows.
    write(scratch.file(L"bad.json"), fileOf({mappingEntry(second, "127.0.0.1", echoPort()),
                                             "{\"local_port\": 3, \"address\": \"b\", \"remote_port\": 70000}"}));
    // Taken after the export and before five commands that must all fail; one comparison after the
    // last of them covers all five.
    RegistrySnapshot before = registrySnapshot();
    Finished refused = runToEnd(exe + L"/import \"" + scratch.file(L"bad.json") + L"\"", scratch);
    // A file that was read but whose content is refused ends with 2. A missing file, a missing
    // path and an unknown switch end with 1 below, so a script can tell the cases apart.
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_EQ(refused.said, "Quillor did not import " + utf8(scratch.file(L"bad.json"))
                                + ":\r\n\r\nMapping 2: the remote port 70000 is not from 1 to 65535.\r\n\r\nNothing has changed.\r\n");
    // Regression: the refusal of a 3 MB key was cut at 1,026 bytes, within the key and without its end.
    write(scratch.file(L"long.json"), "{\"" + std::string(3 * 1024 * 1024, 'k') + "\": true}");
    Finished long3MB = runToEnd(exe + L"/import \"" + scratch.file(L"long.json") + L"\"", scratch);
    EXPECT_EQ(long3MB.exitCode, 2u);
    // Only the first 64 characters of the key are repeated, followed by three dots, and the
    // sentence after it must still be whole.
    EXPECT_EQ(long3MB.said, "Quillor did not import " + utf8(scratch.file(L"long.json")) + ":\r\n\r\n\""
                                + std::string(64, 'k') + "...\" is no setting that Quillor knows.\r\n\r\nNothing has changed.\r\n");
    EXPECT_EQ(runToEnd(exe + L"/import \"" + scratch.file(L"missing.json") + L"\"", scratch).exitCode, 1u);
    EXPECT_EQ(runToEnd(exe + L"/import", scratch).exitCode, 1u);
    EXPECT_EQ(runToEnd(exe + L"/frobnicate \"" + scratch.file(L"theirs.json") + L"\"", scratch).exitCode, 1u);
    EXPECT_EQ(registrySnapshot(), before) << registryDifference(before, registrySnapshot());

    // A path in the command's own folder, as a script gives it.
    std::wstring relative = L"\"" + builtExe + L"\" /import theirs.json";
    // runToEnd sets no working directory, so this command is started by hand with the scratch
    // folder as its current one. The bare name theirs.json can only be found if it is resolved
    // against that folder.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, relative.data(), nullptr, nullptr, FALSE, 0, nullptr, scratch.path.c_str(),
                               &startup, &process));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts at a value that is not success, so a query that fails cannot pass for exit code 0.
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);

    EXPECT_EQ(runToEnd(exe + L"/import \"" + scratch.file(L"theirs.json") + L"\"", scratch).exitCode, 0u)
        << "the same file again";
    EXPECT_EQ(runToEnd(exe + L"/export \"" + scratch.file(L"after.json") + L"\"", scratch).exitCode, 0u);
    SettingsFileRead after = readSettingsFile(scratch.file(L"after.json"));
    ASSERT_TRUE(after.file && after.file->mappings);
    // One seeded mapping and one imported: the relative import added the second, and the import of
    // the same file by its full path added nothing. The imported one comes after the one that was
    // there, hence index 1 below.
    ASSERT_EQ(after.file->mappings->size(), 2u) << "the same file twice added twice";
    EXPECT_EQ((*after.file->mappings)[1].name, "theirs");

    // The switch is in capitals here, and must work as the small letters did. With /replace the
    // seeded mapping goes and the imported one stays, so the list shrinks from two ports to one.
    EXPECT_EQ(runToEnd(exe + L"/IMPORT \"" + scratch.file(L"theirs.json") + L"\" /replace", scratch).exitCode, 0u);
    // A normal start after the commands have ended; it knows of the replaced list only through
    // what the last command stored.
    Program program(QUILLOR_EXE_PATH);
    ASSERT_NE(program.waitForMainWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(program) == std::vector<std::uint16_t>{second}; }))
        << "the program never ran the list it was given";
    EXPECT_TRUE(waitUntil([&] { return acceptsConnections(second); }, 30000))
        << "no listener took clients on the local port";
    EXPECT_TRUE(forwardsThrough(second, "imported from the command line"));
    program.exit();
    ASSERT_TRUE(program.ended());
}

TEST_F(SettingsFileProgramTest, WithQuillorRunningTheRunningOneDoesTheTaskAndItsListShowsIt)
{
    Folder scratch(false);
    const std::uint16_t own = freeLoopbackPort(), theirs = freeLoopbackPort();
    seedRegistry("127.0.0.1", proxyPort, savedData({{"127.0.0.1", echoPort(), own}}));
    Program program(QUILLOR_EXE_PATH);
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr);
    // Waits for the listener and the row together, so that the checks after the import compare
    // against a program that has finished starting.
    ASSERT_TRUE(waitUntil([&] { return acceptsConnections(own) && mappedPorts(program).size() == 1; }, 30000))
        << "no listener took clients on the local port";
    const std::wstring exe = L"\"" + builtExe + L"\" ";

    write(scratch.file(L"theirs.json"), fileOf({mappingEntry(theirs, "127.0.0.1", echoPort(), true, "theirs")}));
    write(scratch.file(L"bad.json"), "{\"mappings\": [" + mappingEntry(theirs, "127.0.0.1", echoPort()) + ",");
    Finished refused = runToEnd(exe + L"/import \"" + scratch.file(L"bad.json") + L"\"", scratch);
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_NE(refused.said.find("Line 1, column "), std::string::npos) << refused.said;
    // Looked at once without waiting, because a refusal must not change the list at any time.
    EXPECT_EQ(mappedPorts(program), std::vector<std::uint16_t>{own});

    Finished imported = runToEnd(exe + L"/import \"" + scratch.file(L"theirs.json") + L"\"", scratch);
    EXPECT_EQ(imported.exitCode, 0u) << imported.said;
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(program) == std::vector<std::uint16_t>{own, theirs}; }))
        << "the running one's list does not show the import";
    EXPECT_TRUE(waitUntil([&] { return acceptsConnections(theirs); }, 30000))
        << "no listener took clients on the local port";
    EXPECT_TRUE(forwardsThrough(theirs, "imported into the running one"));
    // The window's handle is found while the window is still hidden, so it can be asked here
    // whether the import brought it up.
    EXPECT_FALSE(IsWindowVisible(window)) << "a window opened for a good command";

    EXPECT_EQ(runToEnd(exe + L"/export \"" + scratch.file(L"running.json") + L"\"", scratch).exitCode, 0u);
    SettingsFileRead exported = readSettingsFile(scratch.file(L"running.json"));
    ASSERT_TRUE(exported.file && exported.file->mappings);
    EXPECT_EQ(exported.file->mappings->size(), 2u);

    // The running one's own export is fed back to it with /replace, which must end in the same two
    // ports in the same order.
    EXPECT_EQ(runToEnd(exe + L"/import \"" + scratch.file(L"running.json") + L"\" /replace", scratch).exitCode, 0u);
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(program) == std::vector<std::uint16_t>{own, theirs}; }))
        << "the program never ran the list it was given";
    EXPECT_TRUE(program.running());

    // Saved through the one save: a kill loses nothing of it.
    ASSERT_TRUE(program.kill());
    // A killed process runs no more code of its own, so it could not save on its way out; what
    // this new one shows had to be stored before the kill.
    Program again(QUILLOR_EXE_PATH);
    ASSERT_NE(again.waitForMainWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(again) == std::vector<std::uint16_t>{own, theirs}; }))
        << "the import did not survive the kill";
    again.exit();
    ASSERT_TRUE(again.ended());
}

// The "Settings" dialog's fields set and confirmed, in the running program.
bool confirmSettings(const Program& program, const std::function<void(HWND)>& fill)
{
    // The caller's function runs between opening and confirming, with the dialog's handle. When
    // the dialog did not open the function is not called, and false lets the caller's assertion
    // report it.
    HWND dialog = program.openDialog(IDC_SETTINGS, "Settings");
    if (dialog == nullptr)
        return false;
    fill(dialog);
    return Program::confirm(dialog);
}

// The first server's fields set, and confirmed there and in "Servers", in the running program.
bool confirmFirstServer(const Program& program, const std::function<void(HWND)>& fill)
{
    // The server's fields are in a dialog opened from another one, so both have to be confirmed
    // before the change counts; that is why this goes through confirmServer and not the plain
    // confirm used for "Settings".
    HWND dialog = program.openFirstServer();
    if (dialog == nullptr)
        return false;
    fill(dialog);
    return program.confirmServer(dialog);
}

TEST_F(SettingsFileProgramTest, APortableSessionLeavesTheRegistryAsItWasAndKeepsEverythingInItsFile)
{
    Folder copy(true);
    // An empty object is enough: the file has to stand beside the program, and the settings
    // missing from it do not stop the start.
    write(copy.settings(), "{}");
    // The profile's folder that a log would go to without a portable copy, for the program too.
    PrivateLocalAppData profile;
    // Taken before the first start, so that anything the portable session writes shows up as a
    // difference.
    const RegistrySnapshot before = registrySnapshot(L"");
    const std::uint16_t first = freeLoopbackPort(), second = freeLoopbackPort();
    std::wstring runValue;
    {
        Program program(copy.command());
        ASSERT_NE(program.waitForMainWindow(), nullptr);
        ASSERT_TRUE(program.setProxy("127.0.0.1", proxyPort));
        ASSERT_TRUE(program.addMapping(first, "127.0.0.1", echoPort()));
        // This target is a placeholder that the "Connection settings" dialog replaces below with
        // the echo server's address. Traffic through this port therefore proves that the change
        // took effect and not just the first entry.
        ASSERT_TRUE(program.addMapping(second, "127.0.0.2", 1));
        ASSERT_TRUE(waitUntil([&] { return program.listRows(1).size() == 2; })) << "the rows did not show";
        ASSERT_TRUE(program.selectRow(1));
        HWND dialog = program.openDialog(IDC_MODIFY, "Connection settings");
        ASSERT_NE(dialog, nullptr);
        SetDlgItemTextA(dialog, IDC_ADDRESS, "127.0.0.1");
        SetDlgItemTextA(dialog, IDC_PORT, std::to_string(echoPort()).c_str());
        // Three Chinese characters, to be found in the file as nine bytes of UTF-8, three for
        // each.
        SetDlgItemTextW(dialog, IDC_MAPPING_NAME, L"\u6570\u636e\u5e93");
        ASSERT_TRUE(Program::confirm(dialog));
        // The command's number is IDM_MAPPING_FIRST plus the mapping's index, so this one switches
        // the first mapping off. Its port closing shows that the command was handled.
        PostMessageA(program.mainWindow(), WM_COMMAND, IDM_MAPPING_FIRST, 0);
        ASSERT_TRUE(waitUntil([&] { return !acceptsConnections(first); })) << "the tray's switch left the port open";
        ASSERT_TRUE(confirmFirstServer(program, [](HWND server) {
            SetDlgItemTextW(server, IDC_SOCKS_USER, L"\u00e9lodie");
            SetDlgItemTextW(server, IDC_SOCKS_PASSWORD, L"pass word");
        }));
        // One box is cleared and the other ticked, so the file is checked for a stored false as
        // well as a stored true.
        ASSERT_TRUE(confirmSettings(program, [](HWND settings) {
            SendDlgItemMessageA(settings, IDC_LAN_CLIENTS, BM_SETCHECK, BST_UNCHECKED, 0);
            SendDlgItemMessageA(settings, IDC_LOG_FILE, BM_SETCHECK, BST_CHECKED, 0);
        }));
        EXPECT_TRUE(forwardsThrough(second, "portable")) << "through microsocks, which takes any login";
        // Waits because the log line is written when the connection ends, which can be after the
        // forwarding check has returned. The port is looked for between two tabs, so the same
        // digits inside a longer number do not count.
        EXPECT_TRUE(waitUntil([&] {
            return contents(copy.file(L"quillor.log")).find("\t" + std::to_string(second) + "\t") != std::string::npos;
        })) << "the connection's end is not in a log beside the program";
        program.exit();
        ASSERT_TRUE(program.ended());
    }
    // Compared here, before the second session, since that one ticks the start at sign-in, which
    // does write to the registry.
    const RegistrySnapshot after = registrySnapshot(L"");
    EXPECT_FALSE(registrySnapshot().exists) << "a portable Quillor made the registry key";
    EXPECT_EQ(after, before) << registryDifference(before, after);

    const std::string text = contents(copy.settings());
    EXPECT_EQ(text.find("pass word"), std::string::npos) << "the password is in the file in clear text";
    SettingsFileRead read = parseSettingsFile(text);
    ASSERT_TRUE(read.file && read.file->server && read.file->mappings) << text;
    // Goes with the search for the clear text above: that search alone would also pass if the
    // password had been dropped, and this shows that something was kept for it.
    EXPECT_FALSE(read.file->server->sealedPassword.empty());
    EXPECT_EQ(read.file->server->user, "\xc3\xa9lodie");
    EXPECT_EQ(read.file->lanClients, std::optional<bool>(false));
    EXPECT_EQ(read.file->logFile, std::optional<bool>(true));
    // INVALID_FILE_ATTRIBUTES here means that no such folder exists, even though the log was
    // switched on during the session.
    EXPECT_EQ(GetFileAttributesW(profile.logFolder().c_str()), INVALID_FILE_ATTRIBUTES)
        << "a portable Quillor made its log's folder in the profile";
    ASSERT_EQ(read.file->mappings->size(), 2u);
    // The tray command's change was saved: the first mapping is kept in the file, switched off,
    // and not removed.
    EXPECT_FALSE((*read.file->mappings)[0].forwarding);
    EXPECT_EQ((*read.file->mappings)[1].name, "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93");

    // Start at sign-in is the computer's, and names this copy.
    {
        Program program(copy.command());
        ASSERT_NE(program.waitForMainWindow(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return mappedPorts(program) == std::vector<std::uint16_t>{first, second}; }))
            << "the mappings did not come back";
        ASSERT_TRUE(confirmSettings(program, [](HWND settings) {
            SendDlgItemMessageA(settings, IDC_START_AT_SIGN_IN, BM_SETCHECK, BST_CHECKED, 0);
        }));
        program.exit();
        ASSERT_TRUE(program.ended());
    }
    RegistrySnapshot run = registrySnapshot(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    const std::vector<std::uint8_t>& value = run.values[L"\\Quillor"].data;
    // The data is compared as stored, with its terminating null, which is why the expected text
    // has one added. The size in bytes is divided by the size of a wchar_t to get the length. The
    // path must be in quotes so that a space in it does not split the command at sign-in.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(value.data()), value.size() / sizeof(wchar_t)),
              L"\"" + copy.exe() + L"\"" + std::wstring(1, L'\0'));
    // The second session saved one setting of its own; the mappings of the first must still be
    // there afterwards.
    EXPECT_EQ(parseSettingsFile(contents(copy.settings())).file->mappings->size(), 2u);
    EXPECT_FALSE(registrySnapshot().exists);
}

// Regression guard: a save cut short by a kill must never leave a settings file that does not
// parse, however far it had got.
TEST_F(SettingsFileProgramTest, AKillDuringABurstOfSavesAlwaysLeavesAFileThatParses)
{
    Folder copy(true);
    // Long enough that each save takes a while: 300 mappings with long names, all off but one of
    // the first 25, which the tray menu switches.
    std::vector<std::string> entries;
    std::vector<std::uint16_t> switched;
    for (int i = 0; i < 300; ++i) {
        // The first 25 get ports that are free, since switching them on opens listeners. The
        // others are numbered 40025 to 40299 and stay off, so it does not matter whether those
        // ports are taken.
        std::uint16_t port = i < 25 ? freeLoopbackPort() : static_cast<std::uint16_t>(40000 + i);
        if (i < 25)
            switched.push_back(port);
        entries.push_back(mappingEntry(port, "host-" + std::to_string(i) + ".example", 80, false, std::string(60, 'n')));
    }
    write(copy.settings(), fileOf(entries, serverOf(proxyPort)));
    constexpr int rounds = 20;
    // 200 switches over 25 mappings make 8 for each. A burst that ran to its end would leave every
    // mapping as it was; a kill in the middle may leave some switched on, so only the number of
    // mappings is compared.
    constexpr int togglesPerRound = 200;
    // Only the last of these is asserted. The first two depend on where the kill happens to fall,
    // so they are reported, to show how often the test hit a save.
    int interrupted = 0, halfWritten = 0, parsed = 0;
    // A save makes this file beside the settings before it takes their place, so its being there
    // is the sign that a save is under way.
    const std::wstring fresh = copy.settings() + L".new";
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Nothing is tidied up between rounds: each start must cope with the settings, and with
        // any unfinished new file, that the kill before it left.
        Program program(copy.command());
        HWND window = program.waitForMainWindow();
        ASSERT_NE(window, nullptr);
        // The commands are posted, not sent, so all 200 are queued without waiting for the saves
        // they cause, and the loop below can watch those saves as they happen.
        for (int toggle = 0; toggle < togglesPerRound; ++toggle)
            PostMessageA(window, WM_COMMAND, IDM_MAPPING_FIRST + toggle % 25, 0);
        // Killed as the round's chosen save of the burst is under way, a different one each round.
        int seen = 0, chosen = 1 + round % 10;
        // Lets a save be counted when its new file appears and not again while it stays: looks
        // that see "no, yes, yes, no, yes" count 2. The save to stop at is 1 in round 0 and 10 in
        // round 9, and round 10 begins at 1 again.
        bool wasSaving = false;
        // The result is not used on purpose or otherwise needed: a look can miss a short save, and
        // when too few were seen within the bound the kill comes anyway and the file is still
        // checked.
        waitUntil(
            [&] {
                bool saving = GetFileAttributesW(fresh.c_str()) != INVALID_FILE_ATTRIBUTES;
                seen += saving && !wasSaving;
                wasSaving = saving;
                return seen >= chosen || !program.running();
            },
            20000);
        ASSERT_TRUE(program.kill());
        // A new file still there after the kill was either cut short or complete but not yet moved
        // into place. Only the first kind fails to parse, so the second count can be lower than
        // the first.
        if (GetFileAttributesW(fresh.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ++interrupted;
            halfWritten += !parseSettingsFile(contents(fresh)).file.has_value();
        }
        SettingsFileRead read = readSettingsFile(copy.settings());
        parsed += read.file.has_value();
        // This is the rule under test: the settings file is either the one from before the save or
        // the one after it. The size check below also rules out a file that parses but has lost
        // mappings.
        EXPECT_TRUE(read.file.has_value()) << "the file does not parse after the kill";
        if (read.file) {
            EXPECT_EQ(read.file->mappings->size(), entries.size());
        }
    }
    std::printf("%d rounds of %d switches killed while saving: %d saves interrupted with the new file beside the "
                "old one (%d of them cut short, not JSON), %d settings files that parsed\n",
                rounds, togglesPerRound, interrupted, halfWritten, parsed);
    RecordProperty("saves_interrupted", interrupted);
    RecordProperty("new_files_cut_short", halfWritten);
    RecordProperty("files_that_parsed", parsed);
    EXPECT_EQ(parsed, rounds);
    // The next start reads the file whole, whatever the last kill left beside it.
    Program program(copy.command());
    ASSERT_NE(program.waitForMainWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return program.listRows(1).size() == entries.size(); }))
        << "the list never showed every mapping";
    program.exit();
    ASSERT_TRUE(program.ended());
}

// What a visible box of the program says, once it shows; empty when none showed.
std::wstring boxText(const Program& program, HWND& box)
{
    // The handle goes back through the reference, and callers must test that and not the text,
    // since it is null when no box showed. 0xFFFF is the id of the text in a Windows message box.
    // At most 4095 characters are returned.
    box = program.waitForDialog("Quillor");
    if (box == nullptr)
        return {};
    std::wstring said(4096, L'\0');
    said.resize(static_cast<std::size_t>(GetDlgItemTextW(box, 0xFFFF, said.data(), 4096)));
    return said;
}

// "Add.." with these entries and OK, leaving any box that the save shows open.
HWND addWithoutWaiting(const Program& program, std::uint16_t port)
{
    HWND dialog = program.openDialog(IDC_ADD, "Connection settings");
    if (dialog == nullptr)
        return nullptr;
    SetDlgItemTextA(dialog, IDC_LOCAL_PORT, std::to_string(port).c_str());
    SetDlgItemTextA(dialog, IDC_ADDRESS, "127.0.0.1");
    SetDlgItemTextA(dialog, IDC_PORT, std::to_string(echoPort()).c_str());
    // Posted, so this returns while the program is still busy with OK. When the save fails, its
    // box keeps the dialog open until it is answered, and waiting for the dialog here would block
    // the test. The handle is returned so that the caller can wait for it to close after answering
    // the box.
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    return dialog;
}

// Regression: a read-only portable file lost its failure somewhere between the save and the
// window, and Exit ended without a word while the changes were lost.
TEST_F(SettingsFileProgramTest, AFileOrFolderThatCannotBeWrittenIsSaidInWordsAndTheNextSaveThatGoesThroughWritesEveryChange)
{
    // Under Wine the read-only mark is the file's Unix mode, which root writes through, and Wine
    // moves a file over a read-only one where Windows refuses: the program's own look at the mark
    // is what holds on both.
    const struct {
        const char* what;
        bool readOnlyFile;
        // A piece of the sentence that the box must contain, different for each case, so that the
        // reason given is checked and not just that a box came up.
        const wchar_t* why;
    } cases[] = {{"a read-only file", true, L"The file is marked read-only."},
                 {"a folder where no new file can be made", false, L"stands beside it."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder copy(true);
        const std::string text = fileOf({}, serverOf(proxyPort));
        write(copy.settings(), text);
        // A folder with the name a save uses for its new file; while it stands there no file of
        // that name can be made.
        const std::wstring blocker = copy.settings() + L".new";
        // Both helpers choose the obstacle by the case and return whether it was set or cleared,
        // so a test that could not set it stops there and does not pass by accident.
        auto block = [&] {
            return c.readOnlyFile ? SetFileAttributesW(copy.settings().c_str(), FILE_ATTRIBUTE_READONLY) != FALSE
                                  : CreateDirectoryW(blocker.c_str(), nullptr) != FALSE;
        };
        auto unblock = [&] {
            return c.readOnlyFile ? SetFileAttributesW(copy.settings().c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE
                                  : RemoveDirectoryW(blocker.c_str()) != FALSE;
        };
        ASSERT_TRUE(block());
        Program program(copy.command());
        ASSERT_NE(program.waitForMainWindow(), nullptr);
        // One for each step: the first fails to save and is reported, the second fails silently,
        // the third is saved along with the first two, and the fourth fails again and is lost at
        // Exit.
        const std::uint16_t ports[] = {freeLoopbackPort(), freeLoopbackPort(), freeLoopbackPort(), freeLoopbackPort()};

        HWND dialog = addWithoutWaiting(program, ports[0]);
        ASSERT_NE(dialog, nullptr);
        HWND box = nullptr;
        std::wstring said = boxText(program, box);
        ASSERT_NE(box, nullptr) << "nothing said that the settings could not be saved";
        // rfind with position 0 looks only at the start, so the box must begin with this sentence
        // and the file's full path.
        EXPECT_EQ(said.rfind(L"Quillor could not save your settings in " + copy.settings() + L":", 0), 0u) << utf8(said);
        EXPECT_NE(said.find(c.why), std::wstring::npos) << utf8(said);
        EXPECT_EQ(said.find(L"error"), std::wstring::npos) << "a bare number: " << utf8(said);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        // The dialog can close only once the box over it has been answered, so this comes after
        // the box's OK.
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); })) << "the dialog never closed";
        EXPECT_TRUE(waitUntil([&] { return acceptsConnections(ports[0]); })) << "the mapping does not run on in memory";
        EXPECT_TRUE(forwardsThrough(ports[0], "in memory"));
        // Said once while it lasts: the next change says nothing.
        ASSERT_TRUE(program.addMapping(ports[1], "127.0.0.1", echoPort())) << "a second box stood in the way";
        // Two changes have been made by now and the file must still be, byte for byte, the one the
        // test wrote.
        EXPECT_EQ(contents(copy.settings()), text);

        // Once the file can be written, the next save writes every change.
        ASSERT_TRUE(unblock());
        ASSERT_TRUE(program.addMapping(ports[2], "127.0.0.1", echoPort())) << "a box stood in the way";
        SettingsFileRead written = readSettingsFile(copy.settings());
        ASSERT_TRUE(written.file && written.file->mappings) << contents(copy.settings());
        std::vector<std::uint16_t> kept;
        for (const MappingValue& mapping : *written.file->mappings)
            kept.push_back(mapping.localPort);
        // The first three ports in the order they were added. The first two had failed to save, so
        // a save must write the whole list as it is in memory and not just the latest change.
        EXPECT_EQ(kept, std::vector<std::uint16_t>(ports, ports + 3));

        // A later failure is said again, and Exit, after which nothing is kept, says it once more.
        ASSERT_TRUE(block());
        dialog = addWithoutWaiting(program, ports[3]);
        ASSERT_NE(dialog, nullptr);
        said = boxText(program, box);
        ASSERT_NE(box, nullptr) << "the failure after a save that went through was not said";
        EXPECT_NE(said.find(c.why), std::wstring::npos) << utf8(said);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));
        program.exit();
        said = boxText(program, box);
        ASSERT_NE(box, nullptr) << "Exit lost the last change without a word";
        EXPECT_NE(said.find(copy.settings()), std::wstring::npos) << utf8(said);
        // The box raised by Exit must hold the program open until it is answered; the OK below
        // then lets it end.
        EXPECT_TRUE(program.running()) << "the program ended before the user read why";
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(program.ended());
        // Read while the obstacle is still there: the fourth mapping is gone, and the three from
        // the last good save are untouched.
        EXPECT_EQ(readSettingsFile(copy.settings()).file->mappings->size(), 3u);
        // Cleared last, so that the scratch folder is left without a read-only file or a stray
        // folder in the way of its removal.
        ASSERT_TRUE(unblock());
    }
}

TEST_F(SettingsFileProgramTest, AFileThatCannotBeReadIsKeptAsideSaidAndANewOneMadeWhileTheRegistryStaysAlone)
{
    Folder copy(true);
    // Well-formed JSON with a port out of range, so "cannot be read" covers wrong values as well
    // as broken syntax.
    const std::string damaged =
        "{\"version\": 1, \"mappings\": [{\"local_port\": 8080, \"address\": \"a\", \"remote_port\": 70000}]}";
    write(copy.settings(), damaged);
    const RegistrySnapshot before = registrySnapshot(L"");
    {
        Program program(copy.command());
        ASSERT_NE(program.waitForMainWindow(), nullptr);
        HWND box = program.waitForDialog("Quillor");
        ASSERT_NE(box, nullptr) << "nothing said that the file could not be read";
        std::wstring said(4096, L'\0');
        said.resize(static_cast<std::size_t>(GetDlgItemTextW(box, 0xFFFF, said.data(), 4096)));
        EXPECT_NE(said.find(L"Mapping 1: the remote port 70000 is not from 1 to 65535."), std::wstring::npos)
            << utf8(said);
        // Only the beginning of the new name is compared, since the part after the hyphen is not
        // fixed in this test.
        EXPECT_NE(said.find(copy.settings() + L".unreadable-"), std::wstring::npos) << utf8(said);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(box); })) << "the message box never closed";
        // The damaged file's mapping must not be taken over even in part, so the list begins
        // empty.
        EXPECT_TRUE(program.listRows(1).empty());
        HWND events = program.openDialog(IDM_RECENT_EVENTS, "Recent events");
        ASSERT_NE(events, nullptr);
        std::vector<std::vector<std::string>> rows;
        EXPECT_TRUE(waitUntil([&] {
            rows = program.rowsOf(GetDlgItem(events, IDC_EVENT_LIST), 2);
            return !rows.empty() && rows[0][1].find("kept the unreadable file beside the new one as Quillor.json"
                                                    ".unreadable-") != std::string::npos;
        })) << "Recent events did not say where the file was kept: " << (rows.empty() ? "" : rows[0][1]);
        PostMessageA(events, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(events); })) << "Recent events never closed";
        // A change after the damaged file was put aside, so that there is something to find in the
        // new Quillor.json once the program has ended.
        ASSERT_TRUE(program.setProxy("127.0.0.1", proxyPort));
        program.exit();
        ASSERT_TRUE(program.ended());
    }
    std::wstring aside;
    WIN32_FIND_DATAW found;
    // The pattern stands for the part of the name that the test does not know. The first match is
    // read below, and a second one must not exist: one start keeps one file.
    HANDLE search = FindFirstFileW((copy.settings() + L".unreadable-*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "the file was not kept";
    aside = copy.file(found.cFileName);
    EXPECT_FALSE(FindNextFileW(search, &found));
    FindClose(search);
    // Kept byte for byte, so whoever wrote the file can still mend it by hand.
    EXPECT_EQ(contents(aside), damaged);
    SettingsFileRead fresh = readSettingsFile(copy.settings());
    ASSERT_TRUE(fresh.file && fresh.file->server) << "no new file was made";
    EXPECT_EQ(fresh.file->server->port, proxyPort);
    EXPECT_EQ(registrySnapshot(L""), before) << registryDifference(before, registrySnapshot(L""));
}

std::wstring titleOf(HWND window)
{
    std::wstring title(1024, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), 1024)));
    return title;
}

// A file that is missing, does not parse or has no list gives an empty vector, so a comparison
// with the expected ports fails in the ordinary way without looking into an empty optional.
std::vector<std::uint16_t> portsIn(const std::wstring& path)
{
    std::vector<std::uint16_t> ports;
    SettingsFileRead read = readSettingsFile(path);
    if (read.file && read.file->mappings)
        for (const MappingValue& mapping : *read.file->mappings)
            ports.push_back(mapping.localPort);
    return ports;
}

// Regression: a portable copy's start, /export and /import went to the installed one that ran,
// and the other way round, and nothing told the two apart.
TEST_F(SettingsFileProgramTest, AnInstalledAndAPortableCopyEachMindTheirOwnSettingsStartsAndCommandLines)
{
    Folder scratch(false);
    Folder copy(true);
    // Four different ports, so that a list or a file shows by its numbers alone whose settings it
    // holds: one that each copy starts with, and one that each is given later by an import.
    const std::uint16_t installedPort = freeLoopbackPort(), portablePort = freeLoopbackPort();
    const std::uint16_t toInstalled = freeLoopbackPort(), toPortable = freeLoopbackPort();
    seedRegistry("127.0.0.1", proxyPort, savedData({{"127.0.0.1", echoPort(), installedPort}}));
    write(copy.settings(), fileOf({mappingEntry(portablePort, "127.0.0.1", echoPort())}, serverOf(proxyPort)));
    const std::wstring installed = L"\"" + builtExe + L"\"";

    Program first(QUILLOR_EXE_PATH);
    ASSERT_NE(first.waitForMainWindow(), nullptr);
    Program portable(copy.command());
    HWND portableWindow = portable.waitForMainWindow();
    ASSERT_NE(portableWindow, nullptr) << "the portable copy did not run beside the installed one";
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(first) == std::vector<std::uint16_t>{installedPort}; }));
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(portable) == std::vector<std::uint16_t>{portablePort}; }));
    EXPECT_TRUE(waitUntil([&] { return acceptsConnections(installedPort) && acceptsConnections(portablePort); }, 30000));
    EXPECT_TRUE(forwardsThrough(portablePort, "through the portable copy"));
    EXPECT_EQ(titleOf(first.mainWindow()), L"Quillor");
    // \x2013 is an en dash. A hexadecimal escape in a wide string goes on for as long as
    // hexadecimal digits follow, and the space after it is what ends this one.
    EXPECT_EQ(titleOf(portableWindow), L"Quillor (portable) \x2013 " + copy.settings());
    HWND about = portable.openDialog(IDM_ABOUT, "About..");
    ASSERT_NE(about, nullptr);
    std::wstring where(2048, L'\0');
    where.resize(static_cast<std::size_t>(GetDlgItemTextW(about, IDC_ABOUT_SETTINGS, where.data(), 2048)));
    EXPECT_NE(where.find(L"portable"), std::wstring::npos) << utf8(where);
    EXPECT_NE(where.find(copy.settings()), std::wstring::npos) << utf8(where);
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(about); }));

    // A second start of each store shows that copy's window and ends; the other stays hidden.
    // The same file however its path is spelt.
    std::wstring otherSpelling = copy.command();
    // Lowers the whole command in place. If the program took the other spelling for another store,
    // this start would stay running as a third copy, and runToEnd would report it after 60 s.
    CharLowerBuffW(otherSpelling.data(), static_cast<DWORD>(otherSpelling.size()));
    EXPECT_EQ(runToEnd(otherSpelling, scratch).exitCode, 0u);
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(portableWindow) != FALSE; })) << "the portable copy's window";
    EXPECT_FALSE(IsWindowVisible(first.mainWindow()));
    EXPECT_EQ(runToEnd(installed, scratch).exitCode, 0u);
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(first.mainWindow()) != FALSE; })) << "the installed one's window";
    EXPECT_TRUE(first.running() && portable.running());

    // Each copy's command line goes to its own running copy.
    EXPECT_EQ(runToEnd(copy.command(L"/export \"" + scratch.file(L"portable.json") + L"\""), scratch).exitCode, 0u);
    EXPECT_EQ(runToEnd(installed + L" /export \"" + scratch.file(L"installed.json") + L"\"", scratch).exitCode, 0u);
    // Each export must hold the port of the copy it was asked of; with the two mixed up, the
    // numbers would be swapped or equal.
    EXPECT_EQ(portsIn(scratch.file(L"portable.json")), std::vector<std::uint16_t>{portablePort});
    EXPECT_EQ(portsIn(scratch.file(L"installed.json")), std::vector<std::uint16_t>{installedPort});

    write(scratch.file(L"to-portable.json"), fileOf({mappingEntry(toPortable, "127.0.0.1", echoPort())}));
    write(scratch.file(L"to-installed.json"), fileOf({mappingEntry(toInstalled, "127.0.0.1", echoPort())}));
    const RegistrySnapshot registryBefore = registrySnapshot();
    Finished imported = runToEnd(copy.command(L"/import \"" + scratch.file(L"to-portable.json") + L"\""), scratch);
    EXPECT_EQ(imported.exitCode, 0u) << imported.said;
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(portable) == std::vector<std::uint16_t>{portablePort, toPortable}; }));
    EXPECT_EQ(portsIn(copy.settings()), (std::vector<std::uint16_t>{portablePort, toPortable}));
    // An import into the portable copy must not reach the installed one, neither in the registry
    // nor, below, in its running list.
    EXPECT_EQ(registrySnapshot(), registryBefore) << registryDifference(registryBefore, registrySnapshot());
    EXPECT_EQ(mappedPorts(first), std::vector<std::uint16_t>{installedPort});

    const std::string portableFile = contents(copy.settings());
    // The same check the other way round, with /replace because it would do the most harm in the
    // wrong place: the installed list goes from one port to another, while the portable file and
    // list stay as they were.
    imported = runToEnd(installed + L" /import \"" + scratch.file(L"to-installed.json") + L"\" /replace", scratch);
    EXPECT_EQ(imported.exitCode, 0u) << imported.said;
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(first) == std::vector<std::uint16_t>{toInstalled}; }));
    EXPECT_EQ(contents(copy.settings()), portableFile) << "the installed one's /replace wrote the portable file";
    EXPECT_EQ(mappedPorts(portable), (std::vector<std::uint16_t>{portablePort, toPortable}));

    // A port the other copy holds is one another program holds: the installed one keeps it.
    write(scratch.file(L"taken.json"), fileOf({mappingEntry(toInstalled, "127.0.0.1", echoPort())}));
    // Exit code 0 although the port is held: the import adds and saves the mapping, and the port
    // that could not be opened is reported in "Recent events" instead.
    EXPECT_EQ(runToEnd(copy.command(L"/import \"" + scratch.file(L"taken.json") + L"\""), scratch).exitCode, 0u);
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(portable).size() == 3; }));
    EXPECT_TRUE(forwardsThrough(toInstalled, "through the installed one, which holds the port"));
    HWND events = portable.openDialog(IDM_RECENT_EVENTS, "Recent events");
    ASSERT_NE(events, nullptr);
    char held[512];
    // The sentence comes from the program's own string resource, with the port filled in, so the
    // test does not have to repeat its wording.
    wsprintfA(held, programText(QUILLOR_EXE_PATH, IDS_EVENT_PORT_IN_USE).c_str(),
              ("Port " + std::to_string(toInstalled)).c_str());
    std::vector<std::vector<std::string>> rows;
    EXPECT_TRUE(waitUntil([&] {
        rows = portable.rowsOf(GetDlgItem(events, IDC_EVENT_LIST), 2);
        return !rows.empty() && rows[0][1] == held;
    })) << "the portable copy did not say the port is held: " << (rows.empty() ? "" : rows[0][1]);
    PostMessageA(events, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(events); }));

    portable.exit();
    ASSERT_TRUE(portable.ended());
    first.exit();
    ASSERT_TRUE(first.ended());
    // The mapping whose port was held is still kept in the file, third after the other two,
    // although it never took a client in this session.
    EXPECT_EQ(portsIn(copy.settings()), (std::vector<std::uint16_t>{portablePort, toPortable, toInstalled}));
    Program again(QUILLOR_EXE_PATH);
    ASSERT_NE(again.waitForMainWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return mappedPorts(again) == std::vector<std::uint16_t>{toInstalled}; }));
    again.exit();
    ASSERT_TRUE(again.ended());
}

// Regression: with a Quillor running, a failure was "the file could not be read or written, the
// settings could not be saved, or one of its dialogs is open"; without, a bare "(error 2)".
TEST_F(SettingsFileProgramTest, TheCommandLineSaysWhatFailedInWordsWhetherTheRunningCopyOrTheStartedOneDidIt)
{
    Folder scratch(false);
    Folder copy(true);
    write(copy.settings(), fileOf({}, serverOf(proxyPort)));
    write(scratch.file(L"good.json"), fileOf({mappingEntry(freeLoopbackPort(), "127.0.0.1", echoPort())}));
    // Takes the name that the export to taken.json needs for its new file, which makes the third
    // case below fail.
    ASSERT_TRUE(CreateDirectoryW(scratch.file(L"taken.json.new").c_str(), nullptr));
    const std::wstring missing = scratch.file(L"missing.json"), nowhere = scratch.file(L"no folder\\out.json");
    const std::wstring taken = scratch.file(L"taken.json");
    const struct {
        const char* what;
        std::wstring arguments;
        // The beginning of what the command must print. The first two cases give the message to
        // its end, the third only as far as the reason.
        std::wstring said;
    } cases[] = {
        {"a file that is not there", L"/import \"" + missing + L"\"",
         L"Quillor did not import " + missing + L":\r\n\r\nThere is no file of that name.\r\n\r\nNothing has changed.\r\n"},
        {"a folder that is not there", L"/export \"" + nowhere + L"\"",
         L"Quillor could not write " + nowhere + L":\r\n\r\nIts folder does not exist.\r\n\r\nNo file was made or changed; choose a folder you can write to.\r\n"},
        {"a new file's name taken", L"/export \"" + taken + L"\"",
         L"Quillor could not write " + taken + L":\r\n\r\nSomething named " + taken + L".new stands beside it."},
    };
    // Compares just as many bytes as the expected text has, so a message may go on after it, and
    // then makes sure that no bare error number is anywhere in the rest.
    auto expectSaid = [](const Finished& finished, const std::wstring& said) {
        EXPECT_EQ(finished.exitCode, 1u);
        EXPECT_EQ(finished.said.substr(0, utf8(said).size()), utf8(said));
        EXPECT_EQ(finished.said.find("(error"), std::string::npos) << finished.said;
    };
    // Runs the same cases with the same expected words twice, first with no copy running and then
    // with one, so the two ways of doing the task cannot drift apart in what they say.
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "done by the running copy" : "done by the started one");
        // Stays null in the round without a running copy, and is destroyed at the end of each
        // round.
        std::unique_ptr<Program> program;
        if (running) {
            program = std::make_unique<Program>(copy.command());
            ASSERT_NE(program->waitForMainWindow(), nullptr);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            expectSaid(runToEnd(copy.command(c.arguments), scratch), c.said);
        }
        // The save refused, and why.
        ASSERT_TRUE(SetFileAttributesW(copy.settings().c_str(), FILE_ATTRIBUTE_READONLY));
        // The file to import is good, so the failure can only come from saving. The mark was set
        // after the running copy had started, so that copy meets it at this save.
        Finished refused = runToEnd(copy.command(L"/import \"" + scratch.file(L"good.json") + L"\""), scratch);
        expectSaid(refused, L"Quillor could not save your settings in " + copy.settings()
                                + L":\r\n\r\nThe file is marked read-only.");
        ASSERT_TRUE(SetFileAttributesW(copy.settings().c_str(), FILE_ATTRIBUTE_NORMAL));
        if (running) {
            // The window's user did not see what the command line was told: the next failure
            // of a change in the window is said there.
            ASSERT_TRUE(SetFileAttributesW(copy.settings().c_str(), FILE_ATTRIBUTE_READONLY));
            ASSERT_NE(addWithoutWaiting(*program, freeLoopbackPort()), nullptr);
            HWND box = nullptr;
            std::wstring said = boxText(*program, box);
            EXPECT_NE(said.find(L"The file is marked read-only."), std::wstring::npos) << utf8(said);
            // The checks above do not stop the test, so the box may be missing here; the OK is
            // posted only when there is one.
            if (box != nullptr)
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            // Waits until a short look finds no such dialog any more. "Servers" is opened next and
            // must not be confused with, or blocked by, the one being closed.
            ASSERT_TRUE(waitUntil([&] { return program->waitForDialog("Connection settings", 100) == nullptr; }));
            ASSERT_TRUE(SetFileAttributesW(copy.settings().c_str(), FILE_ATTRIBUTE_NORMAL));
            // A dialog open in the running copy, named.
            HWND dialog = program->openDialog(IDC_SOCKS_SERVER, "Servers");
            ASSERT_NE(dialog, nullptr);
            // The settings file can be written again by now, so the open dialog is the one thing
            // left that can make the import fail. The S after \x201c is no hexadecimal digit and
            // so ends the escape.
            expectSaid(runToEnd(copy.command(L"/import \"" + scratch.file(L"good.json") + L"\""), scratch),
                       L"The running Quillor has its \x201cServers\x201d window open");
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));
            program->exit();
            ASSERT_TRUE(program->ended());
        }
    }
}

}  // namespace
