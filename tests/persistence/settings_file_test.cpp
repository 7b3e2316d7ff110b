// The settings file's format: what comes back of what is written, the problems a file is refused
// for, in the words and at the place the user is told, and the file on the disk.
#include "persistence/settings_file.h"
#include "persistence/settings_file_io.h"
#include "tests/persistence/saved_bytes.h"
#include "tests/support/scratch_folder.h"
#include "persistence/unicode_text.h"
#include "ui/file_problem_text.h"
#include "ui/import_preview.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// UTF-8 written as escapes, so the bytes do not depend on the encoding in which the compiler reads
// this source. It serves as a mapping's name and as a server's name.
const std::string chineseName = "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod";

// Turns a refusal into the sentence shown to the user, so the tables below check the reader and
// the wording together. An accepted file gives "(taken)", which matches none of the expected
// sentences.
std::wstring said(const std::string& text)
{
    SettingsFileRead read = parseSettingsFile(text);
    if (read.file)
        return L"(taken)";
    return fileProblemText(GetModuleHandleW(nullptr), read.problem);
}

// Fills the settings with values at the edge of what is accepted: an address of 253 characters, a
// name of 64, the ports 1 and 65535, 1440 idle minutes and 10000 clients. The refusal table below
// goes one past several of these. The server's own name stays empty, which the test of later
// servers relies on.
SettingsFile everything()
{
    SettingsFile file;
    FileServer server;
    server.host = "proxy.example";
    server.port = 1080;
    server.user = "\xc3\xa9lodie";
    server.passwordSet = true;
    file.server = server;
    // A switch set to false is not the same as a switch left out. Both values occur here, so a
    // writer that dropped false ones would be noticed.
    file.lanClients = false;
    file.remoteNames = true;
    file.notifyFailures = false;
    file.readyConnection = true;
    file.logFile = true;
    file.keepAlive = false;
    file.allowedClients = "10.0.0.7, fd00::/8";
    // The first two mappings share local port 8080. That is accepted because the second one is
    // switched off.
    file.mappings = std::vector<MappingValue>{
        mappingValue("db.example", 5432, 8080, "live db", true),
        mappingValue("10.0.0.7", 5432, 8080, chineseName, false),
        [] {
            // The limits are set by hand after the helper has made the value. This mapping is at
            // index 2, where a later test gives it a server as well.
            MappingValue limited = mappingValue("limited.example", 1, 8081);
            limited.idleMinutes = 1440;
            limited.mostClients = 10000;
            return limited;
        }(),
        mappingValue(std::string(253, 'h'), 65535, 1, std::string(64, 'n'), true),
        mappingValue("under_score-host", 1, 65535, "tab-free \"quoted\" \\ name", false),
    };
    // Zeroes the members that are not set below, such as flags. The byte comparison in expectSame
    // needs each of them to have a definite value.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.ptMinPosition = {-1, -1};
    placement.ptMaxPosition = {-32000, -32000};
    // Left, top, right and bottom, so the window is 800 wide and 400 high. The right and bottom
    // edges must lie beyond the left and top ones, or the file is refused.
    placement.rcNormalPosition = {20, 30, 820, 430};
    file.layout.placement = placement;
    // Seven widths, one of them the marker for a column without a size, which must come back
    // unchanged as well.
    file.layout.columnWidths = ColumnWidths{60, 220, 65, 45, 128, unsizedColumn, 90};
    return file;
}

// Compares the parts that everything() fills. The written side must have a server and a placement,
// as both are dereferenced without a check. Server names, later servers and the pin are not
// compared here, so tests that set them check them on their own.
void expectSame(const SettingsFile& read, const SettingsFile& written)
{
    ASSERT_TRUE(read.server.has_value());
    EXPECT_EQ(read.server->host, written.server->host);
    EXPECT_EQ(read.server->port, written.server->port);
    EXPECT_EQ(read.server->user, written.server->user);
    EXPECT_EQ(read.server->passwordSet, written.server->passwordSet);
    EXPECT_EQ(read.lanClients, written.lanClients);
    EXPECT_EQ(read.remoteNames, written.remoteNames);
    EXPECT_EQ(read.notifyFailures, written.notifyFailures);
    EXPECT_EQ(read.readyConnection, written.readyConnection);
    EXPECT_EQ(read.logFile, written.logFile);
    EXPECT_EQ(read.keepAlive, written.keepAlive);
    EXPECT_EQ(read.allowedClients, written.allowedClients);
    EXPECT_EQ(read.mappings, written.mappings);
    ASSERT_TRUE(read.layout.placement.has_value());
    // Compares the raw bytes of the structure. This works because its members are 4-byte integers
    // with no padding between them.
    EXPECT_EQ(std::memcmp(&*read.layout.placement, &*written.layout.placement, sizeof(WINDOWPLACEMENT)), 0);
    EXPECT_EQ(read.layout.columnWidths, written.layout.columnWidths);
}

TEST(SettingsFile, EverythingWrittenComesBackAndWritesTheSameTextAgain)
{
    const SettingsFile written = everything();
    const std::string text = settingsFileText(written);
    SettingsFileRead read = parseSettingsFile(text);
    ASSERT_TRUE(read.file.has_value()) << "refused: " << testing::PrintToString(said(text));
    expectSame(*read.file, written);
    // Writing the parsed file again also catches a value that expectSame does not look at.
    EXPECT_EQ(settingsFileText(*read.file), text);
    // One line a mapping, so that a list reads and compares line by line.
    EXPECT_NE(text.find("\r\n    {\"local_port\": 8080, \"address\": \"db.example\", \"remote_port\": 5432, "
                        "\"name\": \"live db\", \"forward\": true},\r\n"),
              std::string::npos)
        << text;
    // Searching backwards from position 0 can match only at the start, so this means that the text
    // begins with the version.
    EXPECT_EQ(text.rfind("{\r\n  \"version\": 1,\r\n", 0), 0u) << text;
}

// The version may be left out too: two of the three texts have none and are still taken.
TEST(SettingsFile, AFileOfBracesAloneHoldsNothingAndAByteOrderMarkIsPassedOver)
{
    for (const std::string& text : {std::string("{}"), std::string("\xEF\xBB\xBF{ }\r\n"), std::string("{\"version\":1}")}) {
        SettingsFileRead read = parseSettingsFile(text);
        ASSERT_TRUE(read.file.has_value()) << text;
        // Asks whether a value is present, not whether it is true. A switch filled in as false for
        // a missing key would fail here.
        EXPECT_FALSE(read.file->server || read.file->lanClients || read.file->remoteNames || read.file->notifyFailures
                     || read.file->readyConnection || read.file->logFile || read.file->mappings || read.file->layout.placement
                     || read.file->layout.columnWidths)
            << text;
    }
}

// Puts the entries into the list exactly as given, so a test can pass something that is no
// mapping, such as a bare 7.
std::string mappingsFile(const std::vector<std::string>& entries)
{
    std::string text = "{\"version\": 1, \"mappings\": [";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i > 0 ? ",\n" : "\n") + entries[i];
    return text + "\n]}";
}

// The remote port is a piece of JSON text and not a number, which lets a test write -1, 80.5 or a
// quoted "80". What comes in the last argument must bring its own leading comma.
std::string entry(unsigned local, const std::string& address, const std::string& remote, const std::string& more = "")
{
    return "{\"local_port\": " + std::to_string(local) + ", \"address\": \"" + address + "\", \"remote_port\": " + remote
           + more + "}";
}

// Six good mappings come before the one under test, so the message has to count the mappings,
// starting at 1, to name the seventh.
std::string seventh(const std::string& remote)
{
    std::vector<std::string> entries;
    for (unsigned i = 1; i <= 6; ++i)
        entries.push_back(entry(9000 + i, "h" + std::to_string(i) + ".example", "80"));
    entries.push_back(entry(9007, "h7.example", remote));
    return mappingsFile(entries);
}

// Takes the fields as raw JSON, so keys can be missing, doubled or of the wrong type.
std::string serverFile(const std::string& fields)
{
    return "{\"version\": 1, \"socks_server\": {" + fields + "}}";
}

TEST(SettingsFile, ABadFileIsRefusedForItsFirstProblemSaidWithWhereItIs)
{
    // One more than the 500 that are accepted. The local ports run from 1 to 501 without a repeat,
    // so the number of mappings is the one thing wrong with the file.
    std::vector<std::string> tooMany;
    for (unsigned i = 1; i <= 501; ++i)
        tooMany.push_back(entry(i, "a", "1"));
    const struct {
        const char* what;
        std::string text;
        // The full sentence, compared exactly. A change of wording in the program has to be made
        // here too.
        std::wstring said;
    } cases[] = {
        {"not JSON", "{\"version\": 1,\r\n  \"lan_clients\": tru}", L"Line 2, column 21: the text stops being JSON there."},
        {"an empty file", "", L"Line 1, column 1: the text stops being JSON there."},
        // Just past its end, where more was to come.
        {"a text cut short", "{\"mappings\": [", L"Line 1, column 15: the text stops being JSON there."},
        // At the quote, which cannot follow the lead byte of a character of three bytes.
        {"a byte that is not UTF-8", "{\"mappings\": [{\"name\": \"caf\xe9\"}]}",
         L"Line 1, column 29: the text stops being JSON there."},
        {"not an object", "[1, 2]", L"A settings file is one JSON object, from { to }, and this one is not."},
        {"another version", "{\"version\": 2, \"mappings\": []}",
         L"The file is of version 2, and this Quillor reads version 1 only."},
        {"another version after a problem", "{\"lan_client\": 1, \"version\": 1.5}",
         L"The file is of version 1.5, and this Quillor reads version 1 only."},
        {"a version as text", "{\"version\": \"1\"}", L"\"version\" must be a number."},
        {"an idle limit of a day and a minute", mappingsFile({entry(1, "a", "1", ", \"idle_minutes\": 1441")}),
         L"Mapping 1: \"idle_minutes\" 1441 is not from 1 to 1440."},
        {"a client limit of 0", mappingsFile({entry(1, "a", "1", ", \"most_clients\": 0")}),
         L"Mapping 1: \"most_clients\" 0 is not from 1 to 10000."},
        {"an allowed range past /32", "{\"allowed_clients\": \"10.0.0.7, 10.0.0.0/33\"}",
         L"\"allowed_clients\": \"10.0.0.0/33\" is neither an address nor a range such as 192.168.1.0/24 or fd00::/8."},
        {"an allowed list as a list", "{\"allowed_clients\": [\"10.0.0.7\"]}", L"\"allowed_clients\" must be a text in quotes."},
        {"a remote port past 65535", seventh("70000"), L"Mapping 7: the remote port 70000 is not from 1 to 65535."},
        {"a local port of 0", mappingsFile({entry(0, "a", "1")}), L"Mapping 1: the local port 0 is not from 1 to 65535."},
        {"a negative port", seventh("-1"), L"Mapping 7: the remote port -1 is not from 1 to 65535."},
        {"a port with a fraction", seventh("80.5"), L"Mapping 7: the remote port 80.5 is not from 1 to 65535."},
        {"a port as text", seventh("\"80\""), L"Mapping 7: \"remote_port\" must be a number."},
        {"an empty address", mappingsFile({entry(1, "", "1")}), L"Mapping 1: the address is empty."},
        {"an address not in ASCII", mappingsFile({entry(1, "b\xc3\xbc" "cher.example", "1")}),
         L"Mapping 1: the address is not plain ASCII (an international name goes in its xn-- form)."},
        {"an address with a space", mappingsFile({entry(1, "a b", "1")}),
         L"Mapping 1: the address holds a space or a control character."},
        {"an address longer than DNS takes", mappingsFile({entry(1, std::string(254, 'a'), "1")}),
         L"Mapping 1: the address has 254 characters, and Quillor takes at most 253."},
        {"a name of 65 characters", mappingsFile({entry(1, "a", "1", ", \"name\": \"" + std::string(65, 'n') + "\"")}),
         L"Mapping 1: the name has 65 characters, and a name takes at most 64."},
        {"a name with a tab", mappingsFile({entry(1, "a", "1", ", \"name\": \"a\\tb\"")}),
         L"Mapping 1: the name holds a control character, such as a tab or a line break."},
        {"a switch as a number", mappingsFile({entry(1, "a", "1", ", \"forward\": 1")}),
         L"Mapping 1: \"forward\" must be true or false."},
        {"two mappings on one local port, both on",
         mappingsFile({entry(8080, "a", "1"), entry(8081, "b", "1"), entry(8080, "c", "1")}),
         L"Mappings 1 and 3 both forward local port 8080; at most one of them may be on."},
        {"a setting of the wrong type", "{\"lan_clients\": 1}", L"\"lan_clients\" must be true or false."},
        {"mappings that are no list", "{\"mappings\": {}}", L"\"mappings\" must be a list in [ ]."},
        {"a mapping that is no object", mappingsFile({entry(1, "a", "1"), "7"}), L"Mapping 2 must be an object in { }."},
        {"more mappings than Quillor holds", mappingsFile(tooMany),
         L"The file holds 501 mappings, and Quillor holds at most 500."},
        {"an unknown setting", "{\"version\": 1, \"lan_client\": true}", L"\"lan_client\" is no setting that Quillor knows."},
        {"an unknown key of a mapping", mappingsFile({entry(1, "a", "1", ", \"recorded\": true")}),
         L"Mapping 1: \"recorded\" is no setting that Quillor knows."},
        {"a key twice", mappingsFile({entry(1, "a", "1"), entry(2, "b", "2", ", \"local_port\": 3")}),
         L"Mapping 2: \"local_port\" stands twice."},
        {"a setting twice", "{\"remote_dns\": true, \"remote_dns\": false}", L"\"remote_dns\" stands twice."},
        {"a missing remote port", mappingsFile({"{\"local_port\": 1, \"address\": \"a\"}"}),
         L"Mapping 1: \"remote_port\" is missing."},
        {"a SOCKS port of 0", serverFile("\"address\": \"proxy\", \"port\": 0"),
         L"The SOCKS server: the port 0 is not from 1 to 65535."},
        {"a SOCKS server without an address", serverFile("\"port\": 1080"), L"The SOCKS server: \"address\" is missing."},
        {"a SOCKS server key twice", serverFile("\"address\": \"a\", \"address\": \"b\", \"port\": 1"),
         L"The SOCKS server: \"address\" stands twice."},
        {"a user over 255 bytes", serverFile("\"address\": \"p\", \"port\": 1, \"user\": \"" + std::string(128, 'u') + std::string(64, 'v') + std::string(64, 'w') + "\""),
         L"The SOCKS server: the user takes 256 bytes as UTF-8, and a SOCKS server takes at most 255."},
        {"a user with a zero", serverFile("\"address\": \"p\", \"port\": 1, \"user\": \"a\\u0000b\""),
         L"The SOCKS server: the user holds a zero character."},
        {"a later server without a name",
         "{\"socks_server\": {\"address\": \"a\", \"port\": 1}, \"more_servers\": [{\"address\": \"b\", \"port\": 1}]}",
         L"Server 2: \"name\" is missing."},
        {"a server's empty name", serverFile("\"name\": \"\", \"address\": \"p\", \"port\": 1"),
         L"The SOCKS server: the name is empty, and every server needs one."},
        {"a name two servers have",
         "{\"socks_server\": {\"name\": \"office\", \"address\": \"a\", \"port\": 1}, \"more_servers\": ["
         "{\"name\": \"home\", \"address\": \"b\", \"port\": 1}, {\"name\": \"office\", \"address\": \"c\", \"port\": 1}]}",
         L"Server 3: the name \"office\" is also the name of server 1."},
        {"a later server named as the first one's host",
         "{\"socks_server\": {\"address\": \"a\", \"port\": 1}, \"more_servers\": [{\"name\": \"a\", \"address\": \"b\", \"port\": 1}]}",
         L"Server 2: the name \"a\" is also the name of server 1."},
        {"more servers than Quillor holds",
         "{\"socks_server\": {\"address\": \"a\", \"port\": 1}, \"more_servers\": [" + [] {
             std::string list;
             // Makes 32 later servers, s2 to s33. With the first server that is 33, one more than
             // is accepted. Their names differ from each other and from "a", the host that stands
             // in as the first server's name, so no clash of names is reported instead.
             for (int i = 2; i <= 33; ++i)
                 list += (i > 2 ? ", " : "") + std::string("{\"name\": \"s") + std::to_string(i)
                         + "\", \"address\": \"a\", \"port\": 1}";
             return list;
         }() + "]}",
         L"The file holds 33 servers, and Quillor holds at most 32."},
        {"later servers without a first", "{\"more_servers\": []}", L"\"socks_server\" is missing."},
        {"a first server with a later one's box", serverFile("\"address\": \"p\", \"port\": 1, \"remote_dns\": true"),
         L"The SOCKS server: \"remote_dns\" is no setting that Quillor knows."},
        {"a kind of server this build does not know", serverFile("\"address\": \"p\", \"port\": 1, \"kind\": \"socks6\""),
         L"The SOCKS server: \"kind\" is \"socks6\", which is no kind of server this Quillor knows: \"socks5\", "
         L"\"http\", \"direct\", \"windows\" or \"socks4a\"."},
        {"a kind as a number", serverFile("\"address\": \"p\", \"port\": 1, \"kind\": 5"),
         L"The SOCKS server: \"kind\" must be a text in quotes."},
        {"a login box as text",
         "{\"socks_server\": {\"address\": \"a\", \"port\": 1}, \"more_servers\": [{\"name\": \"b\", "
         "\"address\": \"b\", \"port\": 1, \"login_at_once\": \"yes\"}]}",
         L"Server 2: \"login_at_once\" must be true or false."},
        {"a pinned server that is none of the file's",
         "{\"socks_server\": {\"name\": \"office\", \"address\": \"a\", \"port\": 1}, \"pinned_server\": \"home\"}",
         L"\"pinned_server\" names the server \"home\", which is none of the file's servers."},
        {"a mapping through a server that is none of the file's",
         "{\"socks_server\": {\"name\": \"office\", \"address\": \"a\", \"port\": 1}, \"mappings\": ["
         "{\"local_port\": 1, \"address\": \"a\", \"remote_port\": 1, \"server\": \"home\"}]}",
         L"Mapping 1: \"server\" names the server \"home\", which is none of the file's servers."},
        {"a window of no size",
         "{\"window_placement\": {\"flags\": 0, \"show\": 1, \"minimized\": [-1, -1], \"maximized\": [-1, -1], "
         "\"normal\": [50, 50, 40, 90]}}",
         L"\"window_placement\" is not a window's place or column widths as Quillor saves them."},
        {"eight column widths", "{\"column_widths\": [1, 2, 3, 4, 5, 6, 7, 8]}",
         L"\"column_widths\" is not a window's place or column widths as Quillor saves them."},
    };
    // A mismatch does not end the loop, so one run shows each case whose sentence is wrong.
    for (const auto& c : cases)
        EXPECT_EQ(said(c.text), c.said) << c.what;
}

TEST(SettingsFile, LaterServersTheirNamesThePinAndAMappingsServerComeBackAndAOneServerFileIsAsBefore)
{
    SettingsFile written = everything();
    // The text for a single server must do without the newer keys. The three searches below look
    // for later servers, for the host written as if it were a name, and for a mapping's server.
    const std::string before = settingsFileText(written);
    EXPECT_EQ(before.find("more_servers"), std::string::npos);
    EXPECT_EQ(before.find("\"name\": \"proxy"), std::string::npos) << "a first server without a name has none";
    // The opening quote matters: "socks_server" is in the text, but there an underscore and not a
    // quote comes before the word server.
    EXPECT_EQ(before.find("\"server\""), std::string::npos) << before;

    // From here on the servers refer to each other by name, so the first one gets a name of its
    // own.
    written.server->name = "office";
    FileServer home;
    home.name = chineseName;
    home.host = "::1";
    home.port = 1081;
    home.user = "bob";
    home.passwordSet = true;
    // One later server has remoteNames set and the other readyConnection, so a reader that mixed
    // up the two switches would be caught.
    home.remoteNames = true;
    FileServer lab;
    lab.name = "lab";
    lab.host = "127.0.0.1";
    lab.port = 1082;
    lab.readyConnection = true;
    written.moreServers = std::vector<FileServer>{home, lab};
    // Servers are named and not numbered in the pin and in a mapping. Each name used here must
    // belong to a server of this same file, or the reader refuses it.
    written.pinnedServer = "lab";
    (*written.mappings)[1].server = chineseName;
    (*written.mappings)[2].server = "lab";
    const std::string text = settingsFileText(written);
    SettingsFileRead read = parseSettingsFile(text);
    ASSERT_TRUE(read.file.has_value()) << "refused: " << testing::PrintToString(said(text));
    expectSame(*read.file, written);
    // Checked separately because expectSame passes over the name.
    EXPECT_EQ(read.file->server->name, "office");
    ASSERT_TRUE(read.file->moreServers.has_value());
    ASSERT_EQ(read.file->moreServers->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const FileServer& got = (*read.file->moreServers)[i];
        const FileServer& want = (*written.moreServers)[i];
        // Ties seven members into tuples of references and compares them in one go. The kind of
        // server and the login boxes are not among them; the next test covers those.
        EXPECT_EQ(std::tie(got.name, got.host, got.port, got.user, got.passwordSet, got.remoteNames, got.readyConnection),
                  std::tie(want.name, want.host, want.port, want.user, want.passwordSet, want.remoteNames,
                           want.readyConnection));
    }
    EXPECT_EQ(read.file->pinnedServer, "lab");
    EXPECT_EQ(settingsFileText(*read.file), text);
    // An empty user and switches that are off are still written for a later server. Its kind is
    // not, since this one was left at the default: the object ends right after ready_connection.
    EXPECT_NE(text.find("\r\n    {\"name\": \"lab\", \"address\": \"127.0.0.1\", \"port\": 1082, \"user\": \"\", "
                        "\"password_set\": false, \"remote_dns\": false, \"ready_connection\": true}"),
              std::string::npos)
        << text;
    // A mapping's server and its limits together, each in its place.
    EXPECT_NE(text.find("\"name\": \"\", \"forward\": true, \"server\": \"lab\", \"idle_minutes\": 1440, "
                        "\"most_clients\": 10000}"),
              std::string::npos)
        << text;
}

TEST(SettingsFile, EachServersKindAndAnHttpProxysLoginBoxesComeBack)
{
    SettingsFile written = everything();
    written.server->name = "office proxy";
    written.server->kind = ServerKind::http;
    written.server->windowsSignIn = true;
    // The values in braces are the name, the host and the port, in that order; a fourth one, used
    // for the last server below, is the user.
    FileServer direct{"straight", "socks", 3080};
    direct.kind = ServerKind::direct;
    FileServer lab{"lab", "127.0.0.1", 1082};
    lab.kind = ServerKind::socks4a;
    FileServer windows{"as Windows", "socks", 3080};
    windows.kind = ServerKind::windowsProxy;
    FileServer basic{"basic", "::1", 3128, "bob"};
    basic.passwordSet = true;
    basic.kind = ServerKind::http;
    // One login box is set on this server and the other one on the first server, so the two cannot
    // be exchanged unnoticed.
    basic.loginAtOnce = true;
    written.moreServers = std::vector<FileServer>{direct, lab, windows, basic};
    const std::string text = settingsFileText(written);
    SettingsFileRead read = parseSettingsFile(text);
    ASSERT_TRUE(read.file.has_value()) << "refused: " << testing::PrintToString(said(text));
    // Returns references into the server it is given, so that server has to outlive the
    // comparison. Here the servers belong to the two files, which live to the end of the test.
    auto kindOf = [](const FileServer& server) { return std::tie(server.name, server.kind, server.loginAtOnce, server.windowsSignIn); };
    EXPECT_EQ(kindOf(*read.file->server), kindOf(*written.server));
    // Must hold before the loop, which indexes both lists up to 4.
    ASSERT_EQ(read.file->moreServers->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(kindOf((*read.file->moreServers)[i]), kindOf((*written.moreServers)[i])) << i;
    EXPECT_EQ(settingsFileText(*read.file), text);
    // The kind and the login box follow the older keys. The Windows sign-in is off for this server
    // and leaves no key behind, as the object closes after login_at_once.
    EXPECT_NE(text.find("\"name\": \"basic\", \"address\": \"::1\", \"port\": 3128, \"user\": \"bob\", "
                        "\"password_set\": true, \"remote_dns\": false, \"ready_connection\": false, \"kind\": \"http\", "
                        "\"login_at_once\": true}"),
              std::string::npos)
        << text;
}

TEST(SettingsFile, TheImportPreviewNamesTheServersItAddsAndChangesAndThePin)
{
    // The settings in check stand for what the program has now, and the file put into check.read
    // for what would be imported. The preview is the difference between the two.
    ImportCheck check;
    check.settings.serverName = "office";
    copyCut(check.settings.host, "10.0.0.1");
    check.settings.port = 1080;
    ServerValue home;
    home.name = "home";
    home.host = "10.0.0.2";
    home.port = 1081;
    check.settings.laterServers = {home};
    SettingsFile file;
    // The same name, host and port as the current first server, so the preview must not mention
    // it.
    file.server = FileServer{"office", "10.0.0.1", 1080};
    // The name is that of a server already there, but the host ends in 22 and not in 2. Servers
    // are matched by name, so this counts as a change and not as a new server.
    FileServer changedHome{"home", "10.0.0.22", 1081};
    FileServer cloud{chineseName, "10.0.0.4", 1083};
    file.moreServers = std::vector<FileServer>{changedHome, cloud};
    // The pin names a server that the import itself brings, and the preview must still be able to
    // say so.
    file.pinnedServer = chineseName;
    check.read.file = file;
    std::wstring text = importPreviewText(GetModuleHandleW(nullptr), check);
    EXPECT_NE(text.find(L"Either way these servers are added: \"" + fromUtf8(chineseName) + L"\"."), std::wstring::npos)
        << testing::PrintToString(text);
    EXPECT_NE(text.find(L"Either way these servers change: \"home\"."), std::wstring::npos) << testing::PrintToString(text);
    EXPECT_NE(text.find(L"Either way the mappings that take any server use only \"" + fromUtf8(chineseName) + L"\" for now."),
              std::wstring::npos);
    // Searches for the name with its quotes, the form in which the preview lists servers.
    EXPECT_EQ(text.find(L"\"office\""), std::wstring::npos) << "the first server is as it was";
}

// Regression: a whole token where JSON has no room for it was placed at its end ("Line 2, column 44"
// for a comma missing before the "address" at column 36).
TEST(SettingsFile, ASyntaxErrorIsPlacedAtTheFirstCharacterThatIsNotJson)
{
    // The expected columns are those where the unwelcome token starts. In the last line with a
    // literal, true ends at column 20 and false begins at 22. With a comma before the end, the
    // comma at column 21 is still fine and the brace after it is what is refused. In a list, a
    // text is fine and the colon behind it is not.
    const struct {
        const char* what;
        std::string text;
        std::wstring said;
    } cases[] = {
        {"a comma missing before a key", "{\"version\": 1,\r\n  \"mappings\": [{\"local_port\": 8080 \"address\": \"a\", \"remote_port\": 1}]}",
         L"Line 2, column 36: the text stops being JSON there."},
        {"a comma missing before a number", "{\"mappings\": [{\"local_port\": 1, \"remote_port\": 2 3}]}",
         L"Line 1, column 50: the text stops being JSON there."},
        {"a comma missing before a literal", "{\"lan_clients\": true false}",
         L"Line 1, column 22: the text stops being JSON there."},
        {"a comma before the end", "{\"lan_clients\": true,}", L"Line 1, column 22: the text stops being JSON there."},
        {"a key in a list", "{\"mappings\": [\"a\": 1]}", L"Line 1, column 18: the text stops being JSON there."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(said(c.text), c.said) << c.what;
}

TEST(SettingsFile, TwoMappingsOnOneLocalPortAreTakenWhileOnlyOneForwards)
{
    // The first entry has no "forward" key and so counts as on; the second is off. The same two
    // entries both on would be refused, as the table of bad files shows.
    SettingsFileRead read = parseSettingsFile(
        mappingsFile({entry(8080, "live", "1"), entry(8080, "test", "1", ", \"forward\": false")}));
    ASSERT_TRUE(read.file.has_value());
    EXPECT_EQ(read.file->mappings->size(), 2u);
}

// Regression guard: a file of nothing but brackets must not take the reader's stack.
TEST(SettingsFile, ANestingDeeperThanAnyFileIsRefusedWithoutHarm)
{
    const std::string deep(500000, '[');
    // The text just ends while more is expected, so the place is one past its last character:
    // 500000 brackets give column 500001.
    EXPECT_EQ(said(deep), L"Line 1, column 500001: the text stops being JSON there.");
    // This one is complete JSON, so it gets past the syntax. It is refused because the first item
    // of the list is itself a list, and the depth below it must not matter.
    const std::string closed = "{\"mappings\": [" + std::string(100000, '[') + std::string(100000, ']') + "]}";
    EXPECT_EQ(said(closed), L"Mapping 1 must be an object in { }.");
}

TEST(SettingsFile, AnExportSaysThatAPasswordIsSetAndNeverHoldsItNorWhatCouldNotBeRead)
{
    SettingsValue settings;
    copyCut(settings.host, "proxy.example");
    copyCut(settings.user, "alice");
    // A recognisable value, so that a search of the exported text would find it.
    copyCut(settings.password, "s3cret-pass");
    // Marks the value as one that could not be read from where it is stored. The export must leave
    // such a setting out and not write a default that an import would then take for the user's
    // choice.
    settings.unreadable.readyConnection = true;
    std::string text = settingsFileText(exportedSettings(settings, {mappingValue("a", 1, 2)}));
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    SettingsFileRead read = parseSettingsFile(text);
    ASSERT_TRUE(read.file && read.file->server);
    // The file carries the fact that there is a password, without the password.
    EXPECT_TRUE(read.file->server->passwordSet);
    EXPECT_EQ(read.file->server->user, "alice");
    EXPECT_FALSE(read.file->readyConnection.has_value()) << "a value that could not be read was exported";
    EXPECT_FALSE(read.file->layout.placement.has_value());

    // With the host unreadable the whole server is left out, although its user and password are
    // still there. The rest must remain a file that the reader accepts.
    settings.unreadable.host = true;
    EXPECT_FALSE(parseSettingsFile(settingsFileText(exportedSettings(settings, {}))).file->server.has_value())
        << "a SOCKS server that could not be read was exported";
}

// ---- On the disk

class SettingsFileOnDisk : public testing::Test {
protected:
    std::string contents(const std::wstring& file) const { return fileBytes(file); }
    // Lists the whole folder, so a new file left behind by a failed or finished replacement would
    // show up as an extra name.
    std::vector<std::wstring> names() const { return folder.names(); }

    // Has to stay above path: members are initialised in the order of their declaration, and path
    // is made from this folder.
    ScratchFolder folder{L"settings file"};
    const std::wstring path = folder.file(L"Quillor.json");
};

TEST_F(SettingsFileOnDisk, AReplacedFileHoldsTheNewTextAndNothingIsLeftBesideIt)
{
    ASSERT_EQ(replaceWholeFile(path, "{\"version\": 1}"), static_cast<DWORD>(ERROR_SUCCESS));
    // The first call had no file to replace and this one does, so both ways through are used.
    ASSERT_EQ(replaceWholeFile(path, "{}"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(contents(path), "{}");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"Quillor.json"});
    ASSERT_TRUE(readSettingsFile(path).file.has_value());
}

TEST_F(SettingsFileOnDisk, AReadOnlyFileIsNeitherReplacedNorLeftWithANewFileBesideIt)
{
    ASSERT_EQ(replaceWholeFile(path, "{}"), static_cast<DWORD>(ERROR_SUCCESS));
    // Makes the existing file refuse the replacement. The old text must survive, and the new file
    // made on the way must be gone again.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(replaceWholeFile(path, "{\"lan_clients\": true}"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(contents(path), "{}");
    EXPECT_EQ(names(), std::vector<std::wstring>{L"Quillor.json"});
}

TEST_F(SettingsFileOnDisk, AFolderWhereTheNewFileCannotBeMadeLeavesTheOldFileAsItWas)
{
    ASSERT_EQ(replaceWholeFile(path, "{}"), static_cast<DWORD>(ERROR_SUCCESS));
    // Where a folder has the new file's name, as good as a folder that cannot be written.
    ASSERT_TRUE(CreateDirectoryW((path + L".new").c_str(), nullptr));
    // Asks only for some failure, not for a particular error code. What counts is that the old
    // file keeps its text.
    EXPECT_NE(replaceWholeFile(path, "{\"lan_clients\": true}"), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(contents(path), "{}");
    RemoveDirectoryW((path + L".new").c_str());
}

// Regression guard: an export beside a file named as its new file must not write over that file.
TEST_F(SettingsFileOnDisk, AFileThatHasTheNewFilesNameIsNeverWrittenOverNorRemoved)
{
    ASSERT_TRUE(writeFileBytes(path + L".new", "someone's own"));
    // The name for the new file is taken, and the call must give up at that point. It may neither
    // overwrite that file nor delete it while tidying up after the failure.
    EXPECT_EQ(replaceWholeFile(path, "{}"), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(contents(path + L".new"), "someone's own");
    // There was no file at path before, and the failed call must not have made one.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsFileOnDisk, AFileMovedAsideKeepsItsBytesUnderANameOfItsOwnNeverOverAnother)
{
    // Half an object, which the reader would refuse. Writing and moving deal in plain bytes and
    // must keep them as they are.
    const std::string bytes = "{\"version\": 1,";
    std::wstring first, second;
    // Puts a file at the same path twice and moves it aside twice. The second move finds the first
    // one's result in the folder and has to choose another name.
    for (std::wstring* aside : {&first, &second}) {
        ASSERT_EQ(replaceWholeFile(path, bytes), static_cast<DWORD>(ERROR_SUCCESS));
        *aside = moveAside(path);
        ASSERT_FALSE(aside->empty());
        EXPECT_EQ(contents(*aside), bytes);
        // A match at position 0 means that the new name begins with the old path, so the file
        // stays in the same folder under a name the user can recognise.
        EXPECT_EQ(aside->rfind(path + L".unreadable-", 0), 0u);
    }
    EXPECT_NE(first, second);
    // After the move the original path is empty, ready for a new file.
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsFileOnDisk, AFileThatIsMissingOrTooLargeIsRefusedAsSuch)
{
    EXPECT_EQ(readSettingsFile(path).problem.kind, FileProblemKind::notOpened);
    // For a file that could not be opened, the problem carries the Windows error code in its first
    // number.
    EXPECT_EQ(readSettingsFile(path).problem.first, static_cast<unsigned>(ERROR_FILE_NOT_FOUND));
    // One byte above the limit. Writing has no such limit and succeeds, so the refusal comes from
    // the reader, and with its own kind of problem and not as a syntax error in a text of blanks.
    ASSERT_EQ(replaceWholeFile(path, std::string(mostSettingsFileBytes + 1, ' ')), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(readSettingsFile(path).problem.kind, FileProblemKind::tooLarge);
}

}  // namespace
