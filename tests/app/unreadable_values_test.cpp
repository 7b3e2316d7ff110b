// Registry values that start cannot read: kept beside themselves byte for byte before any save,
// said once, and the list run from what could be read.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/running_mappings.h"
#include "engine/event_log.h"
#include "persistence/mapping_details.h"
#include "resources/resource.h"
#include "tests/support/loopback.h"
#include "tests/support/mapping_value.h"
#include "tests/support/running_program.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"
#include "ui/event_text.h"
#include "ui/string_table.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> bytes;
    bool operator==(const StoredValue&) const = default;
};

// Every value under HKCU\Software\Quillor, by name, as the wide calls give them: byte for byte.
std::map<std::wstring, StoredValue> storedValues()
{
    std::map<std::wstring, StoredValue> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quillor", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256, type = 0, size = 0;
        if (RegEnumValueW(key, index, name, &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        StoredValue& value = values[std::wstring(name, length)];
        value.type = type;
        value.bytes.resize(size);
        length = 256;
        RegEnumValueW(key, index, name, &length, nullptr, &type, value.bytes.data(), &size);
    }
    RegCloseKey(key);
    return values;
}

void store(const wchar_t* name, const StoredValue& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quillor", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    RegCloseKey(key);
}

StoredValue binary(const std::string& text)
{
    return {REG_BINARY, std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The copies of the value that start made, by name.
std::map<std::wstring, StoredValue> copiesOf(const std::wstring& value)
{
    std::map<std::wstring, StoredValue> copies;
    for (const auto& [name, stored] : storedValues())
        if (name.rfind(value + L".unreadable-", 0) == 0)
            copies[name] = stored;
    return copies;
}

// The texts of Recent events about kept values, newest first.
std::vector<std::wstring> keptEvents()
{
    static MappingEvent lines[EventLog::capacity];
    int count = testEngine().eventLog.copyNewestFirst(lines);
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i) {
        if (lines[i].kind != MappingEventKind::valueKept)
            continue;
        wchar_t text[eventTextSize];
        eventText(appInstance, lines[i], text);
        texts.push_back(text);
    }
    return texts;
}

class UnreadableValuesTest : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        deleteSettingsKey();
        testEngine().eventLog.clear();
        for (int i = 0; i < 2; ++i)
            records.push_back({"127.0.0.1", static_cast<std::uint16_t>(80 + i), freeLoopbackPort()});
        std::vector<std::uint8_t> bytes = savedData(records);
        store(L"savedata", {REG_BINARY, bytes});
    }

    void TearDown() override { deleteSettingsKey(); }

    std::vector<MappingValue> recordValues() const
    {
        std::vector<MappingValue> values;
        for (const SavedMapping& record : records)
            values.push_back(mappingValue(record.address, record.remotePort, record.localPort));
        return values;
    }

    std::vector<SavedMapping> records;
};

std::string wholeDetails(const std::vector<MappingValue>& mappings)
{
    return mappingDetailsText(mappings, std::vector<bool>(mappings.size(), true));
}

// Regression: an unreadable "mapping_details" was dropped without a word, and the next save wrote
// a new one over it: the names and the mappings without a record were gone for good.
TEST_F(UnreadableValuesTest, DamagedDetailsAreSaidKeptByteForByteThroughLaterSavesAndTheListRunsFromTheRecords)
{
    std::vector<MappingValue> named = recordValues();
    named[0].name = "live db";
    named.push_back(mappingValue(std::string(40, 'h') + ".example", 5432, 1, "no record", false));
    const std::string whole = wholeDetails(named);
    std::string wrongType = whole;
    wrongType.replace(wrongType.find("\"local_port\":") + 13, 0, "\"");
    wrongType.replace(wrongType.find(',', wrongType.find("\"local_port\":")), 0, "\"");
    std::string manyEntries = "{\"version\":1,\"mappings\":[";
    for (int i = 0; i < 10003; ++i)
        manyEntries += std::string(i > 0 ? "," : "")
                       + "{\"local_port\":1,\"address\":\"a\",\"remote_port\":2,\"name\":\"\",\"forward\":false,"
                         "\"recorded\":false}";
    manyEntries += "]}";
    std::wstring wide(whole.begin(), whole.end());
    std::vector<std::uint8_t> wideBytes(reinterpret_cast<const std::uint8_t*>(wide.c_str()),
                                        reinterpret_cast<const std::uint8_t*>(wide.c_str() + wide.size() + 1));
    const struct {
        const char* what;
        StoredValue value;
    } cases[] = {
        {"cut short", binary(whole.substr(0, whole.size() / 2))},
        {"a local port as text", binary(wrongType)},
        {"10,003 entries", binary(manyEntries)},
        {"stored as REG_SZ", {REG_SZ, wideBytes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(parseMappingDetails(std::string(c.value.bytes.begin(), c.value.bytes.end())).has_value()
                     && c.value.type == REG_BINARY)
            << "the case is readable";
        store(L"mapping_details", c.value);
        testEngine().eventLog.clear();
        {
            RunningMappings running{testEngine()};
            ConfirmedSettings settings(running);
            settings.load();
            EXPECT_EQ(running.values(), recordValues()) << "the list does not run from savedata";

            std::map<std::wstring, StoredValue> copies = copiesOf(L"mapping_details");
            ASSERT_EQ(copies.size(), 1u) << "no copy, or more than one";
            const auto& [copyName, copy] = *copies.begin();
            EXPECT_EQ(copy, c.value) << "the copy is not the value byte for byte";
            const std::wstring said =
                stringTableText(appInstance, IDS_KEPT_DETAILS, copyName.c_str());
            EXPECT_EQ(said.rfind(L"Quillor could not read the names and switches of your mappings; it started from "
                                 L"the older list, and kept the unreadable value as mapping_details.unreadable-",
                                 0),
                      0u)
                << testing::PrintToString(said);
            EXPECT_EQ(settings.takeStartNotice(), said) << "the start did not say it";
            EXPECT_EQ(keptEvents(), std::vector<std::wstring>{said}) << "Recent events did not say it";

            // A change of the list writes a new list; the copy stays as it was.
            ASSERT_TRUE(settings.deleteMappingAt(0).message.empty());
            EXPECT_EQ(copiesOf(L"mapping_details"), copies) << "a save changed or removed the copy";
            std::map<std::wstring, StoredValue> after = storedValues();
            ASSERT_EQ(after[L"mapping_details"].type, static_cast<DWORD>(REG_BINARY));
            const std::string written(after[L"mapping_details"].bytes.begin(), after[L"mapping_details"].bytes.end());
            std::optional<std::vector<DetailedMapping>> details = parseMappingDetails(written);
            ASSERT_TRUE(details.has_value()) << written;
            EXPECT_EQ(details->size(), 1u);
        }
        // A start that finds the same value again, had it been put back, keeps the one copy.
        store(L"mapping_details", c.value);
        testEngine().eventLog.clear();
        {
            RunningMappings running{testEngine()};
            ConfirmedSettings settings(running);
            settings.load();
            EXPECT_EQ(copiesOf(L"mapping_details").size(), 1u) << "a second copy of the same value";
            EXPECT_EQ(settings.takeStartNotice(), L"") << "a copy made before was said in a box again";
            EXPECT_EQ(keptEvents().size(), 1u) << "Recent events did not say it";
        }
        deleteSettingsKey();
        store(L"savedata", {REG_BINARY, savedData(records)});
    }
}

// A record that breaks a rule makes the whole of "savedata" unreadable: the list runs from the
// details beside it, and the records are kept aside.
TEST_F(UnreadableValuesTest, RecordsThatBreakARuleAreKeptAsideAndTheListRunsFromTheDetails)
{
    std::vector<SavedMapping> broken = records;
    broken.push_back({"a b", 1, 2});
    const StoredValue list = {REG_BINARY, savedData(broken)};
    store(L"savedata", list);
    std::vector<MappingValue> named = recordValues();
    named[1].name = "test";
    store(L"mapping_details", binary(wholeDetails(named)));

    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running);
    settings.load();
    EXPECT_EQ(running.values(), named);
    std::map<std::wstring, StoredValue> copies = copiesOf(L"savedata");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.begin()->second, list);
    EXPECT_NE(settings.takeStartNotice().find(copies.begin()->first), std::wstring::npos);
}

// Where the copy cannot be made, the value is never written over while the program runs.
TEST_F(UnreadableValuesTest, AValueThatCannotBeCopiedIsNeverWrittenOver)
{
    const StoredValue damaged = binary("{\"version\":1,");
    store(L"mapping_details", damaged);
    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running);
    {
        ReadOnlySettingsKey readOnly;
        ASSERT_TRUE(readOnly.applied()) << "the key's permissions could not be narrowed";
        settings.load();
    }
    EXPECT_TRUE(copiesOf(L"mapping_details").empty());
    const std::wstring notice = settings.takeStartNotice();
    EXPECT_NE(notice.find(L"nor copy it aside"), std::wstring::npos);
    EXPECT_EQ(notice.find(L"(error"), std::wstring::npos) << "why is said in words, not as a number";
    settings.deleteMappingAt(0);
    EXPECT_EQ(storedValues()[L"mapping_details"], damaged) << "the value that could not be copied was written over";
}

// Regression: an unreadable "socks_servers" was taken for none, and the next save removed it: the
// later servers, their names and logins were gone for good.
TEST_F(UnreadableValuesTest, ADamagedServerListIsKeptAsideSaidAndLeftAsItIsUntilTheUserChangesTheServers)
{
    const StoredValue damaged = binary("{\"version\": 1, \"pinned\": \"\", \"servers\": [{\"name\": \"office\"");
    store(L"socks_servers", damaged);
    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running);
    settings.load();
    std::map<std::wstring, StoredValue> copies = copiesOf(L"socks_servers");
    ASSERT_EQ(copies.size(), 1u) << "no copy, or more than one";
    EXPECT_EQ(copies.begin()->second, damaged) << "the copy is not the value byte for byte";
    const std::wstring said = stringTableText(appInstance, IDS_KEPT_SERVERS, copies.begin()->first.c_str());
    EXPECT_EQ(said.rfind(L"Quillor could not read your list of SOCKS servers, \"socks_servers\"; it started with the "
                         L"first server alone, and kept the unreadable value as socks_servers.unreadable-",
                         0),
              0u)
        << testing::PrintToString(said);
    EXPECT_EQ(settings.takeStartNotice(), said) << "the start did not say it in a box";
    EXPECT_EQ(keptEvents(), std::vector<std::wstring>{said}) << "Recent events did not say it";

    // A save of anything else leaves the value as it was.
    ASSERT_TRUE(settings.deleteMappingAt(0).message.empty());
    SettingsValue other = settings.settings();
    other.keepAlive = !other.keepAlive;
    settings.confirmSettings(other);
    EXPECT_EQ(storedValues()[L"socks_servers"], damaged) << "a save wrote over the unreadable list";

    // The user's own list, once set, is saved; the copy stays.
    SettingsValue own = settings.settings();
    ServerValue home;
    home.name = "home";
    home.host = "127.0.0.1";
    home.port = 1080;
    own.laterServers = {home};
    settings.confirmSettings(own);
    EXPECT_NE(storedValues()[L"socks_servers"], damaged) << "the servers the user set were not saved";
    EXPECT_EQ(copiesOf(L"socks_servers"), copies) << "a save changed or removed the copy";
}

// Regression: the first server's kind lives only in the servers' value, and a change of it alone
// was left unsaved while that value was the unreadable one kept as it was.
TEST_F(UnreadableValuesTest, AChangeOfTheFirstServersKindIsSavedOverADamagedServerList)
{
    const StoredValue damaged = binary("{\"version\": 2, \"pinned\": \"\", \"servers\": [");
    store(L"socks_servers", damaged);
    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running);
    settings.load();
    SettingsValue proxy = settings.settings();
    proxy.serverKind = ServerKind::http;
    proxy.windowsSignIn = true;
    settings.confirmSettings(proxy);
    EXPECT_NE(storedValues()[L"socks_servers"], damaged) << "the first server's new kind was not saved";

    RunningMappings again{testEngine()};
    ConfirmedSettings reloaded(again);
    reloaded.load();
    EXPECT_EQ(reloaded.settings().serverKind, ServerKind::http);
    EXPECT_TRUE(reloaded.settings().windowsSignIn);
    testEngine().proxySettings.kind = ServerKind::socks5;
}

}  // namespace
