// The registry values that keep the proxy server and the saved mapping list between runs.
#include "persistence/settings_store.h"

#include "app/running_mappings.h"
#include "engine/port_mapping.h"
#include "engine/proxy_settings.h"
#include "persistence/mapping_details.h"
#include "persistence/save_all.h"
#include "persistence/server_list.h"
#include "persistence/saved_mappings.h"
#include "persistence/unicode_text.h"
#include "tests/persistence/saved_bytes.h"
#include "tests/support/listeners.h"
#include "tests/support/loopback.h"
#include "tests/support/private_folder.h"
#include "tests/support/running_program.h"
#include "tests/support/test_engine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

namespace {

// Google Test calls SetUp once, before the first test, so the tests below that open listeners or
// ask for free ports find the network already started.
class NetworkEnvironment : public testing::Environment {
public:
    void SetUp() override { startNetworkOnce(); }
};

// Registered while globals are initialized, because the framework wants its environments added
// before RUN_ALL_TESTS. The framework takes ownership of the object and deletes it, so nothing
// here may.
testing::Environment* const network = testing::AddGlobalTestEnvironment(new NetworkEnvironment);

// The fixture deletes this whole tree under HKEY_CURRENT_USER before and after a test, so nothing
// the account keeps there outlives a run. It has to be the very key the store opens, since the
// helpers below plant and read values directly.
const char keyPath[] = "Software\\Quillor";

// A value that is missing and one that holds no bytes both leave data empty; only found tells them
// apart. The test of the empty saved list depends on that difference.
struct StoredValue {
    bool found = false;
    DWORD type = REG_NONE;
    Bytes data;
};

bool keyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A missing key also gives 0, so a test that means "there, but empty" has to ask keyExists() as
// well.
DWORD valueCount()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD values = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

// Reads through the ANSI calls, so REG_SZ text comes back converted to the code page, one byte for
// an ASCII character. For the bytes as the registry holds them, use storedRawValue.
StoredValue storedValue(const char* name)
{
    StoredValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    // The first query has no buffer and gives only the type and the size; the second fills a
    // buffer of that size. A value of no bytes passes both and counts as found.
    if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        value.found = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS;
        value.data.resize(size);
    }
    RegCloseKey(key);
    return value;
}

// Creates the key if it is not there, so a test can plant a value before its first start. The
// assertions need a function that returns void, and a fatal failure leaves this helper only: the
// test that called it goes on.
void storeValue(const char* name, DWORD type, const Bytes& data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    LONG result = RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    // The handle is closed before the result is checked, because a failed ASSERT_EQ returns at
    // once and would leave it open.
    RegCloseKey(key);
    ASSERT_EQ(result, ERROR_SUCCESS) << name;
}

// The terminating zero belongs to the data of a REG_SZ value, so "socks" is six bytes here and not
// five.
Bytes textBytes(const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// For text kept as REG_BINARY, such as the JSON of the server list, where a terminating zero would
// be one byte of content too many.
Bytes textBytesWithout0(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Gives the low byte first, as the registry stores numbers: 1080 is 0x0438, so with size 4 the
// bytes are 38 04 00 00. The size may be at most 8, the width of the value that is shifted.
Bytes littleEndian(std::uint64_t value, std::size_t size)
{
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

// Asks the engine and not the fixture's settings, so a test sees whether a loaded host really got
// as far as the engine.
std::string currentHost()
{
    ProxySettings::HostText host;
    testEngine().proxySettings.copyHost(host);
    return host;
}

// The whole key as a list of (name, type, bytes), in the order the registry enumerates it.
std::vector<std::tuple<std::string, DWORD, Bytes>> wholeKey()
{
    std::vector<std::tuple<std::string, DWORD, Bytes>> values;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    // The loop ends at the first call that fails, normally the one past the last value. A value
    // therefore has to fit in the 8192 bytes given here, or the snapshot would stop at it.
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Both sizes go in as the room there is and come back as the length used, so they are set
        // afresh for each value.
        DWORD nameSize = sizeof name, type = 0;
        Bytes data(8192);
        DWORD dataSize = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
            break;
        data.resize(dataSize);
        values.emplace_back(name, type, data);
    }
    RegCloseKey(key);
    // Sorted by name, then type, then bytes, so that two snapshots can be compared with ==
    // whatever order the registry gave the values in.
    std::sort(values.begin(), values.end());
    return values;
}

// Each test starts as a first run of the program would: no key, default proxy, empty list.
class SettingsStore : public testing::Test {
protected:
    // Google Test builds a new fixture for each test, but the engine behind testEngine() is
    // shared, so its host and port are put back here by hand.
    void SetUp() override
    {
        // The result is not looked at, because deleting a key that does not exist is an error too.
        // The check on the next line is what proves the key gone.
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
        ASSERT_FALSE(keyExists());
        testEngine().proxySettings.setHost("socks");
        testEngine().proxySettings.port = 3080;
        resetLaterSettings();
    }
    void TearDown() override
    {
        // The mappings run in the shared engine, so they are taken down here and do not hold their
        // local ports into the next test.
        running.destroyAllMappings();
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
    }

    // In the engine and in the settings the next save writes.
    void resetLaterSettings()
    {
        SettingsValue defaults;
        running.applySettings(defaults);
        // Only these four fields of settings go back. Host, port, server list and the other boxes
        // keep what they held, so tests that change those and need a clean slate assign a new
        // SettingsValue instead.
        settings.lanClients = defaults.lanClients;
        settings.remoteNames = defaults.remoteNames;
        copyCut(settings.user, defaults.user);
        copyCut(settings.password, defaults.password);
    }

    // The start-up order: block, settings, list, mappings; the settings go to the engine.
    void start()
    {
        // Room for the longest list that is taken. After loadSettings the capacity tells how much
        // list there was: 0 when there is none or it is too long, savedListSize when the block is
        // full.
        buffer.attach(new std::uint8_t[savedListSize]);
        settings = loadSettings(buffer);
        MappingDetailsRead details = loadMappingDetails();
        // Has to follow loadSettings, whose result replaces the whole of settings, flags included.
        // The flag tells the next save that the details could not be read.
        settings.unreadable.details = details.unreadable;
        running.applySettings(settings);
        // The records hold an address and two ports; names, servers and the on/off state come from
        // the details, and the two are joined here. loadMappings takes its records from the block
        // that was handed to loadSettings, so it cannot run earlier.
        running.load(mergeSavedList(loadMappings(buffer), settings.unreadable.list, details.details));
    }

    // The one save, as Exit runs it.
    void shutDown()
    {
        ByteBuffer out;
        // The report is dropped, so a test about a failing save calls saveAll itself. Saving
        // leaves the mappings running: tests that start again with mappings listed first call
        // destroyAllMappings().
        saveAll(out, settings, running.values());
    }

    RunningMappings running{testEngine()};
    ByteBuffer buffer;
    // What the last start loaded, as changed since: what the program would save.
    SettingsValue settings;
};

TEST_F(SettingsStore, FirstStartCreatesTheKeyWithNoValuesAndKeepsTheDefaults)
{
    start();
    EXPECT_TRUE(keyExists());
    // A start creates the key but writes nothing into it. The next test relies on this, as an
    // empty key still counts as a first run.
    EXPECT_EQ(valueCount(), 0u);
    EXPECT_EQ(currentHost(), "socks");
    EXPECT_EQ(testEngine().proxySettings.port, 3080);
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(running.rowCount(), 0);
}

// A new user's ports take this computer's clients alone, and keep doing so after the first save;
// the key of a start that ended before its first save is as new.
TEST_F(SettingsStore, AFirstStartListensOnLoopbackOnlyAndItsSaveKeepsItSo)
{
    constexpr std::uint32_t loopback = 0x7F000001;
    for (bool keyLeftEmpty : {false, true}) {
        SCOPED_TRACE(keyLeftEmpty ? "an empty key left by an earlier start" : "no key");
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
        if (keyLeftEmpty) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
        start();
        EXPECT_FALSE(settings.lanClients);
        EXPECT_FALSE(running.lanClientsAllowed());
        std::uint16_t port = freeLoopbackPort();
        ASSERT_TRUE(running.addMapping(mappingValue("127.0.0.1", 80, port)));
        EXPECT_EQ(listeningAddresses(port), std::set<std::uint32_t>{loopback});
        // From this save on the key holds values. A key with values but without "lan_clients" is
        // read as open to every interface, so the choice of loopback has to be written out as 0.
        shutDown();
        StoredValue lan = storedValue("lan_clients");
        EXPECT_TRUE(lan.found) << "the first save left the next start to take the key for an earlier build's";
        EXPECT_EQ(lan.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(lan.data, littleEndian(0, 4));

        running.destroyAllMappings();
        // Puts the engine back to the default, which lets LAN clients in. The false expected after
        // the second start can then come only from the registry.
        resetLaterSettings();
        start();
        EXPECT_FALSE(running.lanClientsAllowed()) << "the second start";
        ASSERT_EQ(running.rowCount(), 1);
        EXPECT_EQ(listeningAddresses(port), std::set<std::uint32_t>{loopback});
        running.destroyAllMappings();
        resetLaterSettings();
    }
}

// An earlier build's key has no "lan_clients": its ports went on listening on every interface.
TEST_F(SettingsStore, AnEarlierBuildsKeyWithoutLanClientsKeepsEveryInterface)
{
    // A free port is asked for because the mapping really listens on it after start(), and the
    // test looks up the addresses of that listener.
    std::uint16_t port = freeLoopbackPort();
    storeValue("socks_addr", REG_SZ, textBytes("127.0.0.1"));
    storeValue("socks_port", REG_DWORD, littleEndian(1080, 4));
    storeValue("savedata", REG_BINARY, record("127.0.0.1", 80, port));
    start();
    EXPECT_TRUE(running.lanClientsAllowed());
    ASSERT_EQ(running.rowCount(), 1);
    // Address 0 is the wildcard: one listener that takes clients on all interfaces.
    EXPECT_EQ(listeningAddresses(port), std::set<std::uint32_t>{0});
    shutDown();
    EXPECT_FALSE(storedValue("lan_clients").found) << "the default leaves no value";
}

TEST_F(SettingsStore, SaveWithDefaultsAndEmptyListWritesHostPortAndEmptySavedList)
{
    start();
    shutDown();

    StoredValue host = storedValue("socks_addr");
    EXPECT_TRUE(host.found);
    EXPECT_EQ(host.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(host.data, textBytes("socks"));

    StoredValue port = storedValue("socks_port");
    EXPECT_TRUE(port.found);
    EXPECT_EQ(port.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(port.data, littleEndian(3080, 4));

    StoredValue saved = storedValue("savedata");
    EXPECT_TRUE(saved.found);
    EXPECT_EQ(saved.type, static_cast<DWORD>(REG_BINARY));
    // An empty list is written as a value of no bytes and is not left out, which the found check
    // above makes certain.
    EXPECT_EQ(saved.data.size(), 0u);
}

// loadedPort is what the engine should hold after a start; 3080, the default, means the value was
// not taken.
struct PortValue {
    const char* name;
    DWORD type;
    Bytes data;
    std::uint16_t loadedPort;
};

TEST_F(SettingsStore, PortValueGivesItsLowSixteenBitsOnlyWhenItHoldsTwoToFourBytes)
{
    // 70000 is 0x11170, and its low sixteen bits are 0x1170, or 4464. The type need not be
    // REG_DWORD, as the two bytes of REG_BINARY show; one byte, eight bytes, no bytes and text all
    // leave 3080.
    const PortValue cases[] = {
        {"REG_DWORD 70000", REG_DWORD, littleEndian(70000, 4), 4464},
        {"two bytes", REG_BINARY, littleEndian(1080, 2), 1080},
        {"eight bytes", REG_QWORD, littleEndian(1080, 8), 3080},
        {"text 1080", REG_SZ, textBytes("1080"), 3080},
        {"no bytes", REG_BINARY, {}, 3080},
        {"one byte", REG_BINARY, {0x38}, 3080},
    };
    for (const PortValue& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine still has the port of the case before, such as 1080 after the second one, so
        // it goes back to the default that the later cases expect.
        testEngine().proxySettings.port = 3080;
        storeValue("socks_port", c.type, c.data);
        start();
        EXPECT_EQ(testEngine().proxySettings.port, c.loadedPort);
    }
}

// An empty host is none the dialog takes: it is left as it is, and the host is the default.
TEST_F(SettingsStore, EmptyStringHostIsUnreadableAndLeavesTheDefault)
{
    storeValue("socks_addr", REG_SZ, textBytes(""));
    start();
    EXPECT_EQ(currentHost(), "socks");
    EXPECT_TRUE(settings.unreadable.host);
}

TEST_F(SettingsStore, HostsUpTo255CharactersComeBackWhole)
{
    // 255 is the longest host kept and 254 the one just below it. With its zero the longer one
    // takes 256 bytes in the registry.
    for (std::size_t length : {254u, 255u}) {
        SCOPED_TRACE(length);
        std::string host(length, 'h');
        // First and last characters differ from the rest, so a host cut or shifted at either end
        // does not compare equal.
        host.front() = 'a';
        host.back() = 'z';
        copyCut(settings.host, host.c_str());
        shutDown();
        EXPECT_EQ(storedValue("socks_addr").data.size(), length + 1);

        // Without this the comparison could be met by a host the engine already had, and not by
        // the one read back.
        testEngine().proxySettings.setHost("socks");
        start();
        EXPECT_EQ(currentHost(), host);
    }
}

// Fills the block to its last byte and adds the expected entries to the vector, which should come
// in empty. A record is its address plus 6 bytes, so the 29 characters of longAddress make 35. Of
// 5000 bytes, 142 such records take 4970; the last record gets the 30 that are left, which is an
// address of 24 characters.
Bytes fullBlock(std::vector<Entry>& entries)
{
    Bytes bytes;
    // Goes on while one more record of 35 bytes fits. The check comes before the append, so the
    // block does not grow past savedListSize here.
    for (int i = 0; bytes.size() + 35 <= savedListSize; ++i) {
        entries.push_back({longAddress(i), static_cast<std::uint16_t>(i + 1), 0});
        appendRecord(bytes, entries.back().address, entries.back().remotePort, 0);
    }
    std::size_t rest = savedListSize - bytes.size() - 6;
    entries.push_back({std::string(rest, 'r'), 65535, 0});
    appendRecord(bytes, entries.back().address, entries.back().remotePort, 0);
    return bytes;
}

TEST_F(SettingsStore, SavedListOfExactly5000BytesLoadsCompletely)
{
    std::vector<Entry> entries;
    Bytes bytes = fullBlock(entries);
    // Fatal, because with a block of any other size the test would no longer be about the limit
    // itself.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(savedListSize));
    storeValue("savedata", REG_BINARY, bytes);

    start();
    EXPECT_EQ(buffer.capacity, savedListSize);
    EXPECT_EQ(listedEntries(running), entries);
}

TEST_F(SettingsStore, SavedListOver5000BytesLoadsNoMappingWhileProxySettingsStillLoad)
{
    std::vector<Entry> entries;
    Bytes bytes = fullBlock(entries);
    // One byte over the limit, 5001 in all. The records before it are still well formed, so an
    // empty list shows that the value is refused whole and not cut to the first 5000 bytes.
    bytes.push_back(0);
    storeValue("savedata", REG_BINARY, bytes);
    storeValue("socks_addr", REG_SZ, textBytes("127.0.0.1"));
    storeValue("socks_port", REG_DWORD, littleEndian(1080, 4));

    start();
    EXPECT_EQ(buffer.capacity, 0);
    EXPECT_EQ(running.rowCount(), 0);
    EXPECT_EQ(currentHost(), "127.0.0.1");
    EXPECT_EQ(testEngine().proxySettings.port, 1080);
}

}  // namespace

namespace {

TEST_F(SettingsStore, LaterSettingsSurviveARestartAndThePasswordIsNotStoredInClear)
{
    const std::string password = "pa55 w0rd, not in the registry";
    // Both choices are the opposite of their defaults, because a setting at its default leaves no
    // value to look at.
    settings.lanClients = false;
    settings.remoteNames = true;
    copyCut(settings.user, "alice");
    copyCut(settings.password, password.c_str());
    shutDown();

    StoredValue lan = storedValue("lan_clients"), names = storedValue("remote_dns");
    StoredValue user = storedValue("socks_user"), sealed = storedValue("socks_password");
    EXPECT_EQ(lan.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(lan.data, littleEndian(0, 4));
    EXPECT_EQ(names.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(names.data, littleEndian(1, 4));
    EXPECT_EQ(user.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(user.data, textBytes("alice"));
    EXPECT_EQ(sealed.type, static_cast<DWORD>(REG_BINARY));
    // Fatal, as a search through no bytes finds nothing and the check below would pass without
    // proving anything.
    ASSERT_FALSE(sealed.data.empty());
    EXPECT_EQ(std::search(sealed.data.begin(), sealed.data.end(), password.begin(), password.end()),
              sealed.data.end())
        << "the password's bytes are in the registry as they are";

    // Clears the engine and the four settings, so that what the checks after start() find has come
    // from the registry.
    resetLaterSettings();
    start();
    EXPECT_FALSE(running.lanClientsAllowed());
    EXPECT_TRUE(testEngine().proxySettings.remoteNames.load());
    ProxySettings::LoginText loadedUser, loadedPassword;
    testEngine().proxySettings.copyLogin(loadedUser, loadedPassword);
    EXPECT_STREQ(loadedUser, "alice");
    EXPECT_EQ(std::string(loadedPassword), password);

    // Back at their defaults, the values go again.
    resetLaterSettings();
    shutDown();
    for (const char* name : {"lan_clients", "remote_dns", "socks_user", "socks_password"})
        EXPECT_FALSE(storedValue(name).found) << name;
}

TEST_F(SettingsStore, TheReadyConnectionNoticeLogAndKeepAliveBoxesSurviveARestartAndLeaveNoValueAtTheirDefaults)
{
    // Ticked, the log box starts the log: in a folder of the test's own.
    PrivateLocalAppData folder;
    // Ticked, the box makes the program connect to the server at once: one on loopback that refuses.
    copyCut(settings.host, "127.0.0.1");
    settings.port = freeLoopbackPort();
    // The four boxes are set against their defaults: ready connection and log are normally off,
    // notices and keep-alive normally on. That is why 1 is stored for the first pair and 0 for the
    // second.
    settings.readyConnection = true;
    settings.notifyFailures = false;
    settings.logFile = true;
    settings.keepAlive = false;
    settings.allowedClients = "192.168.1.0/24, fd00::/8";
    shutDown();
    StoredValue allowed = storedValue("allowed_clients");
    EXPECT_EQ(allowed.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(allowed.data, textBytes("192.168.1.0/24, fd00::/8"));
    StoredValue keepAlive = storedValue("keep_alive");
    EXPECT_EQ(keepAlive.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(keepAlive.data, littleEndian(0, 4));
    StoredValue ready = storedValue("ready_connection"), notices = storedValue("notify_failures"),
                log = storedValue("log_file");
    EXPECT_EQ(ready.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(ready.data, littleEndian(1, 4));
    EXPECT_EQ(notices.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(notices.data, littleEndian(0, 4));
    EXPECT_EQ(log.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(log.data, littleEndian(1, 4));

    // A whole new object, since resetLaterSettings() does not touch these boxes or the allowed
    // clients.
    settings = SettingsValue{};
    start();
    EXPECT_TRUE(settings.readyConnection);
    EXPECT_FALSE(settings.notifyFailures);
    EXPECT_TRUE(settings.logFile);
    EXPECT_FALSE(settings.keepAlive);
    EXPECT_FALSE(testEngine().proxySettings.keepAlive.load()) << "the engine was not told";
    EXPECT_EQ(settings.allowedClients, "192.168.1.0/24, fd00::/8");
    settings.allowedClients.clear();

    settings.keepAlive = true;
    settings.readyConnection = false;
    settings.notifyFailures = true;
    settings.logFile = false;
    // shutDown() only writes the registry, so the engine has to be told separately. It also keeps
    // the ticked boxes from staying on in the engine the next tests share.
    running.applySettings(settings);
    shutDown();
    EXPECT_FALSE(storedValue("ready_connection").found);
    EXPECT_FALSE(storedValue("notify_failures").found);
    EXPECT_FALSE(storedValue("log_file").found);
    EXPECT_FALSE(storedValue("keep_alive").found);
    EXPECT_FALSE(storedValue("allowed_clients").found);
    EXPECT_TRUE(testEngine().proxySettings.keepAlive.load());
}

TEST_F(SettingsStore, ARegistryFromBeforeTheLaterSettingsLoadsTheirDefaultsAndSavesBackUnchanged)
{
    storeValue("socks_addr", REG_SZ, textBytes("proxy.example"));
    storeValue("socks_port", REG_DWORD, littleEndian(1080, 4));
    storeValue("savedata", REG_BINARY, record("10.0.0.1", 80, 8080));
    // Taken before start(), so the comparison at the end covers whatever the start changes as well
    // as the save.
    auto before = wholeKey();

    start();
    // The key holds values but no "lan_clients", so it counts as an older one and is not narrowed
    // to loopback like an empty key.
    EXPECT_TRUE(running.lanClientsAllowed());
    EXPECT_FALSE(testEngine().proxySettings.remoteNames.load());
    ProxySettings::LoginText user, password;
    testEngine().proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "");
    EXPECT_STREQ(password, "");
    ASSERT_EQ(running.rowCount(), 1);
    MappingValue loaded;
    ASSERT_TRUE(running.valueAt(0, loaded));
    EXPECT_EQ(loaded, mappingValue("10.0.0.1", 80, 8080)) << "it forwards, with no name";
    shutDown();
    // Beside what was there, byte for byte, only the list's details.
    auto after = wholeKey();
    auto details = std::find_if(after.begin(), after.end(),
                                [](const auto& value) { return std::get<0>(value) == "mapping_details"; });
    ASSERT_NE(details, after.end()) << "the save wrote no details";
    // Both lists are sorted, so with this one entry taken out they have to match in names, types
    // and bytes.
    after.erase(details);
    EXPECT_EQ(after, before);
}

TEST_F(SettingsStore, APasswordThatDoesNotUnsealReadsAsNone)
{
    // The user is stored next to the bad password to show that the login keeps its readable half
    // and is not dropped as a whole.
    storeValue("socks_user", REG_SZ, textBytes("alice"));
    storeValue("socks_password", REG_BINARY, {0x01, 0x02, 0x03, 0x04, 's', 'e', 'c', 'r', 'e', 't'});
    start();
    ProxySettings::LoginText user, password;
    testEngine().proxySettings.copyLogin(user, password);
    EXPECT_STREQ(user, "alice");
    EXPECT_STREQ(password, "");
}

}  // namespace

namespace {

// A save other than the one before, in every value: the one that must not get through.
SettingsValue everyValueChanged()
{
    SettingsValue changed;
    copyCut(changed.host, "changed.example");
    changed.port = 2080;
    // LAN clients and remote names go to their defaults here, whose values a save deletes. A
    // refused save is thus tested on deleting values as well as on writing them.
    changed.lanClients = true;
    changed.remoteNames = false;
    copyCut(changed.user, "bob");
    copyCut(changed.password, "another secret");
    return changed;
}

// Regression: a save whose writes failed was silent, and a user lost a day's changes unaware.
TEST_F(SettingsStore, ASaveTheRegistryRefusesSaysSoAndLeavesEveryValueAsItWas)
{
    settings.lanClients = false;
    settings.remoteNames = true;
    copyCut(settings.user, "alice");
    copyCut(settings.password, "the first secret");
    ASSERT_TRUE(running.addMapping(mappingValue("10.0.0.1", 80, 8080)));
    shutDown();
    const auto before = wholeKey();
    // The eight are host, port, saved list, LAN choice, names choice, user, password and mapping
    // details. Fatal, since with one of them missing the later comparisons would not cover it.
    ASSERT_EQ(before.size(), 8u) << "every value of the first save is there to be kept";
    const std::vector<MappingValue> otherList = {mappingValue("10.9.9.9", 99, 9999), mappingValue("10.8.8.8", 88, 8888)};

    // Two ways to make Windows refuse the writes. In the first only the handle lacks the right to
    // write; in the second the save opens the key itself and meets the key's own permissions.
    const struct {
        const char* name;
        std::function<SaveReport(ByteBuffer&)> save;
    } refusals[] = {
        {"through a handle opened for reading only",
         [&](ByteBuffer& out) {
             // Rights are fixed when a handle is opened, so writing through this one fails
             // although the user may write to the key.
             HKEY key = nullptr;
             EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
             SaveReport report = saveAll(key, out, everyValueChanged(), otherList);
             RegCloseKey(key);
             return report;
         }},
        {"into a key whose permissions let nobody write",
         [&](ByteBuffer& out) {
             // The permissions are narrowed for as long as this object lives. The returned report
             // is made before it is destroyed, so the save runs under them, and the save at the
             // end of the test can go through again.
             ReadOnlySettingsKey readOnly;
             EXPECT_TRUE(readOnly.applied()) << "the key's permissions could not be narrowed";
             return saveAll(out, everyValueChanged(), otherList);
         }},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        ByteBuffer out;
        SaveReport report = refusal.save(out);
        EXPECT_EQ(report.failure, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(report.complete());
        // The same snapshot serves both refusals, as the first one must leave the key just as it
        // found it for the second.
        EXPECT_EQ(wholeKey(), before) << "a refused save changed what the one before left";
    }

    // The same save, let through, changes them: the refusal was all that kept them.
    ByteBuffer out;
    SaveReport report = saveAll(out, everyValueChanged(), otherList);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(storedValue("socks_addr").data, textBytes("changed.example"));
    EXPECT_EQ(storedValue("savedata").data, record("10.9.9.9", 99, 9999) + record("10.8.8.8", 88, 8888));
}

// Regression: past 5000 bytes of records the mappings after them were refused, or lost at Exit.
TEST_F(SettingsStore, AListLongerThanItsRecordsHoldIsKeptWholeAndEarlierBuildsSeeTheFirstOnes)
{
    // Those switched off share a local port, which only a forwarding mapping holds.
    std::vector<MappingValue> mappings;
    std::vector<std::uint16_t> localPorts;
    for (int i = 0; i < 200; ++i) {
        std::uint16_t port = 1;
        // An even third of the mappings is switched off and keeps port 1. The others draw until
        // they get a port not yet in the list, because freeLoopbackPort may give the same one
        // twice. Mapping 0 is off and has put 1 in the list, so mapping 1 already has to draw.
        while (i % 3 != 0 && std::count(localPorts.begin(), localPorts.end(), port) > 0)
            port = freeLoopbackPort();
        localPorts.push_back(port);
        mappings.push_back(mappingValue(longAddress(i), static_cast<std::uint16_t>(1000 + i), localPorts.back(),
                                        "n" + std::to_string(i), i % 3 != 0));
    }
    // A host name longer than a record holds has none, and the records go on after it.
    mappings.insert(mappings.begin() + 3, mappingValue(std::string(200, 'h') + ".example", 7, 1, "", false));
    // 5000 / 35 gives 142 whole records. The long host has no record and is not in localPorts, so
    // the expected records simply take indexes 0 to 141.
    const int whole = savedListSize / (6 + 29);

    ByteBuffer out;
    SaveReport report = saveAll(out, settings, mappings);
    EXPECT_TRUE(report.complete());
    Bytes records;
    for (int i = 0; i < whole; ++i)
        appendRecord(records, longAddress(i), static_cast<std::uint16_t>(1000 + i), localPorts[i]);
    EXPECT_EQ(storedValue("savedata").data, records) << "an earlier build reads the first ones, in order";

    start();
    // Of the 201 mappings 59 have no record: the 58 past the limit and the one with the long host.
    // They can come back only from the details.
    EXPECT_EQ(running.values(), mappings) << "the next start runs every mapping as it was";
}

}  // namespace

namespace {

// Regression: emptying User to turn the login off left the sealed password in the registry.
TEST_F(SettingsStore, EmptyingTheUserTakesTheStoredPasswordAwayAtTheSave)
{
    copyCut(settings.user, "alice");
    copyCut(settings.password, "the secret");
    shutDown();
    // Fatal, because the password has to be there first for its absence after the second save to
    // mean anything.
    ASSERT_TRUE(storedValue("socks_password").found);

    // Only User was emptied: the password field kept what it held.
    copyCut(settings.user, "");
    shutDown();
    EXPECT_FALSE(storedValue("socks_user").found);
    EXPECT_FALSE(storedValue("socks_password").found) << "the secret outlived the login";
}

}  // namespace

namespace {

// Values as the registry holds them: through the wide calls, which store and give text as it is.
void storeRawValue(const char* name, DWORD type, const Bytes& data)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Widens the name one character at a time, which is right for ASCII names only, such as those
    // used here.
    std::wstring wideName(name, name + std::strlen(name));
    LONG result = RegSetValueExW(key, wideName.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    ASSERT_EQ(result, ERROR_SUCCESS) << name;
}

// The counterpart of storeRawValue: text comes back as the wide characters stored, so bytes can be
// compared without a code page in between.
StoredValue storedRawValue(const char* name)
{
    StoredValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    std::wstring wideName(name, name + std::strlen(name));
    DWORD size = 0;
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        value.found =
            RegQueryValueExW(key, wideName.c_str(), nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS;
        value.data.resize(size);
    }
    RegCloseKey(key);
    return value;
}

// Low byte first, then the high one, then a zero character of two bytes. U+0418 gives 18 04. It
// relies on wchar_t being 16 bits wide, as it is on Windows.
Bytes wideTextBytes(const std::wstring& text)
{
    Bytes bytes;
    for (wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Written as escapes, so the letters do not depend on the encoding the compiler takes the source
// for.
const std::wstring ivan = L"\u0418\u0432\u0430\u043d";

// Settings hold their text as UTF-8 while the registry holds wide characters; this gives the form
// a test should find in settings.
std::string utf8Of(const std::wstring& text)
{
    std::string utf8;
    EXPECT_TRUE(toUtf8(text, utf8));
    return utf8;
}

// Regression: a socks_user "Иван" written by another program was read as ???? and written back
// over the good value at Exit.
TEST_F(SettingsStore, AUserInAnyLanguageIsReadAndWrittenAsUnicode)
{
    storeRawValue("socks_user", REG_SZ, wideTextBytes(ivan));
    start();
    EXPECT_EQ(std::string(settings.user), utf8Of(ivan));
    EXPECT_FALSE(settings.unreadable.user);
    // Latin, Greek, Cyrillic and Chinese letters in one text, which take from one to three bytes
    // each in UTF-8.
    const std::wstring chosen = L"jos\u00e9\u20ac\u0416\u03c9\u4e2d";
    copyCut(settings.user, utf8Of(chosen).c_str());
    shutDown();
    StoredValue user = storedRawValue("socks_user");
    EXPECT_EQ(user.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(user.data, wideTextBytes(chosen));
}

// One damaged value: what is shown in the trace, name is the registry value, and data goes in
// through the wide calls, so text has to be given as wide characters.
struct UnreadableValue {
    const char* what;
    const char* name;
    DWORD type;
    Bytes data;
    // How the setting reads: as its default.
    std::function<bool(const SettingsValue&)> readsAsDefault;
};

// Kind and boxes stay as ServerValue sets them; tests that need others change them on the result.
ServerValue serverValue(const std::string& name, const std::string& host, std::uint16_t port,
                        const std::string& user = "", const std::string& password = "")
{
    ServerValue server;
    server.name = name;
    server.host = host;
    server.port = port;
    server.user = user;
    server.password = password;
    return server;
}

// The list with its names, logins and boxes, in order.
std::vector<std::tuple<std::string, std::string, std::uint16_t, std::string, std::string, bool, bool>>
listOf(const SettingsValue& settings)
{
    std::vector<std::tuple<std::string, std::string, std::uint16_t, std::string, std::string, bool, bool>> list;
    // The kind is not among the fields, so tests about kinds compare the ServerValue objects
    // themselves.
    for (const ServerValue& s : serverList(settings))
        list.emplace_back(s.name, s.host, s.port, s.user, s.password, s.remoteNames, s.readyConnection);
    return list;
}

TEST_F(SettingsStore, ServersInOrderWithNamesLoginsAndThePinSurviveARestartAndTheFirstStaysWhereEarlierBuildsRead)
{
    const std::string homePassword = "h0me secret, never in clear";
    ServerValue office = serverValue("office", "127.0.0.1", 1080, "alice", "office pass");
    office.remoteNames = true;
    ServerValue home = serverValue("\xe5\xae\xb6 home", "::1", 1081, "bob", homePassword);
    home.readyConnection = true;
    // The first server goes into the older single-server fields, and the others into the list of
    // later ones. That is why the checks below find "office" under "socks_addr" and its fellows.
    setServerList(settings, {office, home, serverValue("lab", "lab.example", 1082)});
    settings.pinnedServer = "lab";
    const auto saved = listOf(settings);
    shutDown();

    EXPECT_EQ(storedValue("socks_addr").data, textBytes("127.0.0.1"));
    EXPECT_EQ(storedValue("socks_port").data, littleEndian(1080, 4));
    EXPECT_EQ(storedValue("remote_dns").data, littleEndian(1, 4));
    StoredValue list = storedValue("socks_servers");
    EXPECT_EQ(list.type, static_cast<DWORD>(REG_BINARY));
    for (const std::string& secret : {homePassword, std::string("office pass")})
        EXPECT_EQ(std::search(list.data.begin(), list.data.end(), secret.begin(), secret.end()), list.data.end())
            << "a password is in the list as it is";

    // resetLaterSettings() would leave the server list and the pin in place, and the comparison
    // would then prove nothing about loading.
    settings = SettingsValue();
    start();
    EXPECT_EQ(listOf(settings), saved);
    EXPECT_EQ(settings.pinnedServer, "lab");
    EXPECT_FALSE(settings.unreadable.servers);

    // Down to one server without a name, the value goes, and the key is as an earlier build keeps it.
    setServerList(settings, {serverValue("", "127.0.0.1", 1080)});
    shutDown();
    EXPECT_FALSE(storedValue("socks_servers").found);
}

TEST_F(SettingsStore, ALaterServersPasswordThatDoesNotUnsealReadsAsNoneAndIsKeptAsItWas)
{
    const std::string foreign = "AQAAAA==not sealed for this user";
    storeValue("socks_addr", REG_SZ, textBytes("10.0.0.1"));
    storeValue("socks_port", REG_DWORD, littleEndian(1080, 4));
    // The first entry repeats the host and port stored above, so it is taken for the same server
    // and only "home" counts as a later one.
    storeValue("socks_servers", REG_BINARY,
               textBytesWithout0("{\"version\": 1, \"pinned\": \"\", \"servers\": ["
                                 "{\"name\": \"office\", \"address\": \"10.0.0.1\", \"port\": 1080, \"user\": \"\", \"remote_dns\": false, \"ready_connection\": false},"
                                 "{\"name\": \"home\", \"address\": \"10.0.0.2\", \"port\": 1081, \"user\": \"bob\", \"remote_dns\": false, \"ready_connection\": false, \"password_sealed\": \""
                                 + foreign + "\"}]}"));
    start();
    ASSERT_EQ(settings.laterServers.size(), 1u);
    EXPECT_EQ(settings.laterServers[0].password, "");
    shutDown();
    StoredValue list = storedValue("socks_servers");
    std::string text(list.data.begin(), list.data.end());
    // The planted text has a space after the colon and the text looked for has none, so a match
    // means the save wrote the list anew and still carried the sealed text over.
    EXPECT_NE(text.find("\"password_sealed\":\"" + foreign + "\""), std::string::npos) << text;
}

TEST_F(SettingsStore, ARegistryFromBeforeServersHadNamesHasOneServerNamedAsItsHost)
{
    storeValue("socks_addr", REG_SZ, textBytes("proxy.example"));
    storeValue("socks_port", REG_DWORD, littleEndian(1080, 4));
    start();
    // decltype spares writing out the long tuple type again. The first field is the name, which
    // falls back to the host when none was stored.
    EXPECT_EQ(listOf(settings), (decltype(listOf(settings)){{"proxy.example", "proxy.example", 1080, "", "", false, false}}));
    EXPECT_TRUE(settings.pinnedServer.empty());
    EXPECT_FALSE(settings.unreadable.servers);
}

TEST_F(SettingsStore, AnEarlierBuildsEditOfTheFirstServerIsReadBackAsTheFirstServer)
{
    // Each case is an edit of the first server made in the older values, with the names and hosts
    // expected from first to last. An empty user means the edit took the login away.
    const struct {
        const char* what;
        const char* address;
        std::uint16_t port;
        const wchar_t* user;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        // The same server, its password and boxes changed there: still "office".
        {"the same server", "10.0.0.1", 1080, L"alice", {{"office", "10.0.0.1"}, {"home", "10.0.0.2"}, {"lab", "10.0.0.3"}}},
        // Switched to a later one by typing it in: that one comes first, under its name.
        {"a later server typed in", "10.0.0.3", 1082, L"carol", {{"lab", "10.0.0.3"}, {"office", "10.0.0.1"}, {"home", "10.0.0.2"}}},
        // One the list does not know: first, named as its host, and all the others after it.
        {"a server the list lacks", "10.0.0.9", 1090, L"",
         {{"10.0.0.9", "10.0.0.9"}, {"office", "10.0.0.1"}, {"home", "10.0.0.2"}, {"lab", "10.0.0.3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
        settings = SettingsValue();
        setServerList(settings, {serverValue("office", "10.0.0.1", 1080, "alice", "office pass"),
                                 serverValue("home", "10.0.0.2", 1081, "", ""),
                                 serverValue("lab", "10.0.0.3", 1082, "carol", "lab pass")});
        shutDown();
        // What an earlier build writes: the four values it knows, the rest left as they were.
        storeValue("socks_addr", REG_SZ, textBytes(c.address));
        storeValue("socks_port", REG_DWORD, littleEndian(c.port, 4));
        // The servers were saved with this box off, so finding it on at the first server shows
        // that the older value wins over the list.
        storeValue("remote_dns", REG_DWORD, littleEndian(1, 4));
        if (*c.user != L'\0') {
            storeRawValue("socks_user", REG_SZ, wideTextBytes(c.user));
        } else {
            HKEY key = nullptr;
            // The right to set values is enough to delete them. The key is there, since the save
            // just above wrote to it.
            RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_SET_VALUE, &key);
            RegDeleteValueA(key, "socks_user");
            RegDeleteValueA(key, "socks_password");
            RegCloseKey(key);
        }

        settings = SettingsValue();
        start();
        std::vector<ServerValue> list = serverList(settings);
        ASSERT_EQ(list.size(), c.expected.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(std::make_pair(list[i].name, list[i].host), c.expected[i]) << i;
        EXPECT_TRUE(list[0].remoteNames) << "the first server's boxes are the older values'";
        EXPECT_EQ(list[0].port, c.port);
        // In the second case "lab" itself comes first and is passed over: "socks_password" still
        // holds what was sealed for "office". The address comparison works because the loop goes
        // by reference.
        for (const ServerValue& server : list)
            if (server.name == "lab" && &server != &list[0])
                EXPECT_EQ(server.password, "lab pass") << "a later server keeps its own password";
    }
}

TEST_F(SettingsStore, ServerKindsSurviveARestartInAListThatEarlierBuildsLeaveAlone)
{
    // An HTTP proxy comes first on purpose: the older values have no place for a kind, so the list
    // has to carry it for the first server too.
    ServerValue proxy = serverValue("office proxy", "127.0.0.1", 8080, "alice", "office pass");
    proxy.kind = ServerKind::http;
    proxy.loginAtOnce = true;
    proxy.windowsSignIn = true;
    ServerValue direct = serverValue("straight", "socks", 3080);
    direct.kind = ServerKind::direct;
    ServerValue socks4 = serverValue("old lab", "10.0.0.3", 1080, "carol");
    socks4.kind = ServerKind::socks4a;
    ServerValue windows = serverValue("as Windows", "socks", 3080);
    windows.kind = ServerKind::windowsProxy;
    setServerList(settings, {proxy, direct, socks4, windows, serverValue("home", "::1", 1081)});
    const std::vector<ServerValue> saved = serverList(settings);
    shutDown();

    auto storedText = [] {
        StoredValue list = storedValue("socks_servers");
        return std::string(list.data.begin(), list.data.end());
    };
    std::string text = storedText();
    // An earlier build reads version 1 alone, and takes every server of it for a SOCKS5 one.
    EXPECT_NE(text.find("\"version\":2"), std::string::npos) << text;
    settings = SettingsValue();
    start();
    EXPECT_EQ(serverList(settings), saved);
    EXPECT_FALSE(settings.unreadable.servers);

    // SOCKS5 servers alone are a list an earlier build reads, with no key it does not know.
    setServerList(settings, {serverValue("office", "127.0.0.1", 1080), serverValue("home", "::1", 1081)});
    shutDown();
    text = storedText();
    EXPECT_NE(text.find("\"version\":1"), std::string::npos) << text;
    // The bare words are looked for, so no name or host in this list may contain one of them.
    for (const char* key : {"kind", "login_at_once", "windows_sign_in"})
        EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;
}

TEST_F(SettingsStore, AnEarlierBuildsEditOfAnHttpProxyFirstMakesASocks5ServerFirstAndKeepsTheProxy)
{
    ServerValue proxy = serverValue("office", "10.0.0.1", 8080);
    proxy.kind = ServerKind::http;
    setServerList(settings, {proxy, serverValue("home", "10.0.0.2", 1081)});
    shutDown();
    // The edit changes only host and port. The proxy is then no longer the first server, but its
    // entry in the list stays, which makes three servers out of two.
    storeValue("socks_addr", REG_SZ, textBytes("10.0.0.9"));
    storeValue("socks_port", REG_DWORD, littleEndian(1090, 4));

    settings = SettingsValue();
    start();
    std::vector<ServerValue> list = serverList(settings);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::make_pair(list[0].host, list[0].kind), std::make_pair(std::string("10.0.0.9"), ServerKind::socks5))
        << "an earlier build knows SOCKS5 servers alone";
    EXPECT_EQ(std::make_pair(list[1].name, list[1].kind), std::make_pair(std::string("office"), ServerKind::http));
    EXPECT_EQ(list[2].name, "home");
}

TEST_F(SettingsStore, AMappingsServerSurvivesARestartAndAListWithoutOneTakesAnyServer)
{
    setServerList(settings, {serverValue("office", "10.0.0.1", 1080), serverValue("home", "10.0.0.2", 1081)});
    MappingValue pinned = mappingValue("db.example", 5432, 8080, "db");
    // A mapping refers to its server by name. The records have no field for it, so it has to come
    // back by way of the details.
    pinned.server = "home";
    running.load({pinned, mappingValue("web.example", 80, 8081)});
    shutDown();
    // The mappings still run after the save; they are taken down so that the second start can open
    // ports 8080 and 8081 itself.
    running.destroyAllMappings();
    start();
    ASSERT_EQ(running.rowCount(), 2);
    MappingValue first, second;
    ASSERT_TRUE(running.valueAt(0, first));
    ASSERT_TRUE(running.valueAt(1, second));
    EXPECT_EQ(first.server, "home");
    EXPECT_EQ(second.server, "");
}

// Regression: a socks_password that did not unseal and a socks_user over 255 characters were
// deleted at Exit, and a socks_user stored as REG_DWORD was read as text.
TEST_F(SettingsStore, AValueThatCannotBeReadReadsAsTheDefaultAndStaysByteForByte)
{
    // These checks ask for the default and for the flag together, because a value that is simply
    // missing would give the default too. The choices planted below say the opposite of their
    // defaults, so one that was read after all would show.
    auto noUser = [](const SettingsValue& s) { return s.user[0] == '\0' && s.unreadable.user; };
    auto noPassword = [](const SettingsValue& s) { return s.password[0] == '\0' && s.unreadable.password; };
    auto defaultHost = [](const SettingsValue& s) { return std::string(s.host) == "socks" && s.unreadable.host; };
    auto defaultPort = [](const SettingsValue& s) { return s.port == 3080 && s.unreadable.port; };
    auto lanByDefault = [](const SettingsValue& s) { return s.lanClients && s.unreadable.lanClients; };
    auto namesByDefault = [](const SettingsValue& s) { return !s.remoteNames && s.unreadable.remoteNames; };
    auto noLogByDefault = [](const SettingsValue& s) { return !s.logFile && s.unreadable.logFile; };
    auto keepAliveByDefault = [](const SettingsValue& s) { return s.keepAlive && s.unreadable.keepAlive; };
    auto anyClient = [](const SettingsValue& s) { return s.allowedClients.empty() && s.unreadable.allowedClients; };
    // One byte more than the 5000 a saved list may have.
    Bytes overlong(5001, 0);
    // The 128 Cyrillic letters are few as characters but take 2 * 128 = 256 bytes in UTF-8, one
    // more than a user may have. The literal with \xD800 is split in two because the b after it
    // would be read as another hex digit. A range of /33 is out of bounds, as an IPv4 address has
    // 32 bits.
    const UnreadableValue cases[] = {
        {"a user stored as REG_DWORD", "socks_user", REG_DWORD, littleEndian(1234, 4), noUser},
        {"a user stored as REG_BINARY", "socks_user", REG_BINARY, wideTextBytes(L"alice"), noUser},
        {"a user of 300 characters", "socks_user", REG_SZ, wideTextBytes(std::wstring(300, L'u')), noUser},
        {"a user of 256 bytes as UTF-8", "socks_user", REG_SZ, wideTextBytes(std::wstring(128, L'\u0416')), noUser},
        {"a user with half a surrogate pair", "socks_user", REG_SZ, wideTextBytes(L"a\xD800" L"b"), noUser},
        {"a password that does not unseal", "socks_password", REG_BINARY, {0x01, 0x02, 0x03, 's', 'e', 'c'}, noPassword},
        {"a password stored as text", "socks_password", REG_SZ, wideTextBytes(L"secret"), noPassword},
        {"a host of 300 bytes", "socks_addr", REG_SZ, wideTextBytes(std::wstring(299, L'h')), defaultHost},
        {"a port of eight bytes", "socks_port", REG_QWORD, littleEndian(1080, 8), defaultPort},
        {"a port as text", "socks_port", REG_SZ, wideTextBytes(L"1080"), defaultPort},
        {"a port of one byte", "socks_port", REG_BINARY, {0x38}, defaultPort},
        {"a LAN choice as text", "lan_clients", REG_SZ, wideTextBytes(L"0"), lanByDefault},
        {"a LAN choice of eight bytes", "lan_clients", REG_QWORD, littleEndian(0, 8), lanByDefault},
        {"a names choice as binary", "remote_dns", REG_BINARY, littleEndian(1, 4), namesByDefault},
        {"a log choice as text", "log_file", REG_SZ, wideTextBytes(L"1"), noLogByDefault},
        {"a keep-alive choice as text", "keep_alive", REG_SZ, wideTextBytes(L"0"), keepAliveByDefault},
        {"an allowed list with a range that does not read", "allowed_clients", REG_SZ,
         wideTextBytes(L"10.0.0.0/33"), anyClient},
        {"an allowed list as a number", "allowed_clients", REG_DWORD, littleEndian(1, 4), anyClient},
        {"a server list that is not JSON", "socks_servers", REG_BINARY, {'{', 'x'},
         [](const SettingsValue& s) { return s.laterServers.empty() && s.unreadable.servers; }},
        {"a server list of two servers of one name", "socks_servers", REG_BINARY,
         textBytesWithout0("{\"version\": 1, \"pinned\": \"\", \"servers\": ["
                           "{\"name\": \"a\", \"address\": \"socks\", \"port\": 3080, \"user\": \"\", \"remote_dns\": false, \"ready_connection\": false},"
                           "{\"name\": \"a\", \"address\": \"b\", \"port\": 1, \"user\": \"\", \"remote_dns\": false, \"ready_connection\": false}]}"),
         [](const SettingsValue& s) { return s.laterServers.empty() && s.unreadable.servers; }},
        {"a server list with a kind this build does not know", "socks_servers", REG_BINARY,
         textBytesWithout0("{\"version\": 2, \"pinned\": \"\", \"servers\": ["
                           "{\"name\": \"a\", \"address\": \"socks\", \"port\": 3080, \"user\": \"\", \"remote_dns\": false, \"ready_connection\": false, \"kind\": \"socks6\"}]}"),
         [](const SettingsValue& s) { return s.serverKind == ServerKind::socks5 && s.unreadable.servers; }},
        {"a server list of a later layout", "socks_servers", REG_BINARY,
         textBytesWithout0("{\"version\": 3, \"pinned\": \"\", \"servers\": ["
                           "{\"name\": \"a\", \"address\": \"socks\", \"port\": 3080, \"user\": \"\", \"remote_dns\": false, \"ready_connection\": false}]}"),
         [](const SettingsValue& s) { return s.serverName.empty() && s.unreadable.servers; }},
        {"a saved list of 5001 bytes", "savedata", REG_BINARY, overlong,
         [this](const SettingsValue& s) { return running.rowCount() == 0 && s.unreadable.list; }},
    };
    for (const UnreadableValue& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so key, login and mappings are cleared for each, and no
        // value planted before can help the next one pass.
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath);
        resetLaterSettings();
        running.destroyAllMappings();
        // A user beside the password, so that the login is there to keep it.
        if (std::string(c.name) == "socks_password")
            storeRawValue("socks_user", REG_SZ, wideTextBytes(L"alice"));
        storeRawValue(c.name, c.type, c.data);
        start();
        EXPECT_TRUE(c.readsAsDefault(settings));
        shutDown();
        // Read with the wide call, as it was planted, so the comparison is of the stored bytes and
        // not of text converted on the way.
        StoredValue after = storedRawValue(c.name);
        EXPECT_TRUE(after.found) << "the save deleted it";
        EXPECT_EQ(after.type, c.type);
        EXPECT_EQ(after.data, c.data);
    }
}

TEST_F(SettingsStore, AValueThatCannotBeReadIsWrittenOnceTheSettingIsSetAgain)
{
    storeValue("socks_user", REG_DWORD, littleEndian(1234, 4));
    storeValue("socks_port", REG_QWORD, littleEndian(1080, 8));
    start();
    ASSERT_TRUE(settings.unreadable.user);
    copyCut(settings.user, "alice");
    // While this flag stands, the save leaves the value alone. Whoever sets the setting has to
    // clear it too, or the new text would not be written.
    settings.unreadable.user = false;
    settings.port = 1081;
    settings.unreadable.port = false;
    shutDown();
    EXPECT_EQ(storedRawValue("socks_user").data, wideTextBytes(L"alice"));
    EXPECT_EQ(storedValue("socks_port").data, littleEndian(1081, 4));
    // The save replaces the value and its type: eight bytes of REG_QWORD become four of REG_DWORD,
    // which the next start can read.
    EXPECT_EQ(storedValue("socks_port").type, static_cast<DWORD>(REG_DWORD));
}

}  // namespace
