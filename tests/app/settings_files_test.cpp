// Export and import on the settings as confirmed and the mappings as they run, through the
// registry: a round trip, refused files that change nothing, and the tasks of a command line.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/running_mappings.h"
#include "app/settings_files.h"
#include "engine/ready_connection.h"
#include "persistence/settings_file_io.h"
#include "resources/resource.h"
#include "tests/persistence/saved_bytes.h"
#include "tests/support/loopback.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/running_program.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/settings_files_fixture.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"
#include "ui/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so the scratch folder is made anew and
// names such as first.json can recur from test to test.
class SettingsFilesTest : public SettingsFilesFixture {
protected:

    std::wstring file(const wchar_t* name) const { return folder.file(name); }
    std::string contents(const std::wstring& path) const { return fileBytes(path); }

    ScratchFolder folder{L"settings files"};
};

// One run of the program: its mappings, its settings as confirmed, loaded from the registry, and
// what it does with files.
struct Session {
    // Runs after the members below are built. They are built in the order they are declared, which
    // matters: settings takes a reference to running, and files takes one to each. Destruction
    // goes the other way, so nothing outlives what it refers to.
    Session() { settings.load(); }

    RunningMappings running{testEngine()};
    ConfirmedSettings settings{running};
    SettingsFiles files{settings, running};
};

// Settings away from every default, and a list with names in any language, switches and a
// local port that two mappings share.
void confirmEverything(ConfirmedSettings& settings, RunningMappings& running, std::vector<MappingValue>& list)
{
    // Starts from the current settings, so a field not named below keeps the value it had.
    SettingsValue chosen = settings.settings();
    copyCut(chosen.host, "127.0.0.1");
    chosen.port = freeLoopbackPort();
    copyCut(chosen.user, "\xc3\xa9lodie");
    copyCut(chosen.password, "pass word");
    chosen.lanClients = false;
    chosen.remoteNames = true;
    chosen.notifyFailures = false;
    chosen.readyConnection = true;
    // The ASSERT_ macros return from the function without a value, so this helper has to be void
    // and hands the list back through a reference.
    ASSERT_TRUE(settings.confirmSettings(chosen).taken);
    // Two rows below take this port with different addresses; the first is switched on and the
    // second off.
    std::uint16_t shared = freeLoopbackPort();
    list = {
        mappingValue("db.example", 5432, shared, "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod", true),
        mappingValue("10.0.0.7", 5432, shared, "test db", false),
        mappingValue(std::string(200, 'h') + ".example", 443, freeLoopbackPort(), "", true),
        mappingValue("mail.example", 25, freeLoopbackPort(), "mail & more", false),
    };
    // Confirmed one by one in list order. The comparison after the loop covers order and length
    // too, so it also fails if the list was not empty at the start.
    for (const MappingValue& mapping : list)
        ASSERT_TRUE(settings.confirmNewMapping(mapping).taken) << mapping.address;
    ASSERT_EQ(running.values(), list);
}

TEST_F(SettingsFilesTest, AnExportImportedIntoAnEmptyRegistryBringsBackTheSameValuesAndExportsTheSameFile)
{
    std::vector<MappingValue> list;
    SettingsValue before;
    {
        // Lives in a scope of its own, so this run is over before the key is deleted and the next
        // one has the registry alone to start from.
        Session first;
        confirmEverything(first.settings, first.running, list);
        before = first.settings.settings();
        ASSERT_EQ(first.files.exportTo(file(L"first.json")), L"");
    }
    EXPECT_EQ(contents(file(L"first.json")).find("pass word"), std::string::npos) << "the password left the computer";

    // Without this the next session would load the four mappings again, and the import would find
    // them all present.
    deleteSettingsKey();
    {
        Session empty;
        ASSERT_EQ(empty.running.rowCount(), 0);
        // Importing takes two steps: checkImport reads the file and plans the change, and
        // importChecked carries out that result in the mode given.
        ImportCheck check = empty.files.checkImport(file(L"first.json"));
        ASSERT_TRUE(check.read.file.has_value());
        ImportOutcome outcome = empty.files.importChecked(check, ImportMode::add);
        EXPECT_TRUE(outcome.verdict.taken);
        EXPECT_EQ(outcome.verdict.message, L"");
        EXPECT_NE(outcome.passwordAsk, L"") << "a login without its password was not asked for";
        EXPECT_STREQ(empty.settings.settings().password, "");
        // As the user types it where it is asked for.
        SettingsValue typed = empty.settings.settings();
        // Edits a copy of the settings just imported, so confirming the password keeps the other
        // imported values.
        copyCut(typed.password, "pass word");
        ASSERT_TRUE(empty.settings.confirmSettings(typed).taken);
    }
    // As the next start finds them in the registry.
    Session next;
    SettingsValue after = next.settings.settings();
    EXPECT_STREQ(after.host, before.host);
    EXPECT_EQ(after.port, before.port);
    EXPECT_STREQ(after.user, before.user);
    EXPECT_STREQ(after.password, before.password);
    EXPECT_EQ(after.lanClients, before.lanClients);
    EXPECT_EQ(after.remoteNames, before.remoteNames);
    EXPECT_EQ(after.notifyFailures, before.notifyFailures);
    EXPECT_EQ(after.readyConnection, before.readyConnection);
    // Compares the order of the mappings as well as their values.
    EXPECT_EQ(next.running.values(), list);
    ASSERT_EQ(next.files.exportTo(file(L"second.json")), L"");
    // The files must match byte for byte, so an export may hold nothing that varies from run to
    // run, such as a time.
    EXPECT_EQ(contents(file(L"second.json")), contents(file(L"first.json")));
}

TEST_F(SettingsFilesTest, AnImportOfTheSameUserKeepsItsPasswordAndImportingTwiceAddsNothing)
{
    Session session;
    // The names bind to Session's members by position, not by name. Reordering the members there
    // means reordering the names here.
    auto& [running, settings, files] = session;
    std::vector<MappingValue> list;
    confirmEverything(settings, running, list);
    ASSERT_EQ(files.exportTo(file(L"first.json")), L"");
    // The file matches the list, so the plan skips all four mappings and adds none. The second
    // pass shows that the first left nothing behind that changes this.
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("import " + std::to_string(time));
        ImportCheck check = files.checkImport(file(L"first.json"));
        EXPECT_TRUE(check.plan.added.empty());
        EXPECT_EQ(check.plan.skipped.size(), list.size());
        ImportOutcome outcome = files.importChecked(check, ImportMode::add);
        EXPECT_TRUE(outcome.verdict.taken);
        EXPECT_EQ(outcome.passwordAsk, L"");
        EXPECT_STREQ(settings.settings().password, "pass word");
        EXPECT_EQ(running.values(), list);
    }
}

// Files that the import refuses, each for a problem of its own; none may change anything.
std::vector<std::string> badFiles()
{
    // A valid mapping that stands beside the fault in most of the files, where an import that took
    // the good part of a file would add it.
    const std::string good = "{\"local_port\": 1, \"address\": \"a.example\", \"remote_port\": 2}";
    // In order: text cut off after a comma, version 2, a remote port of 70000 (above the 65535
    // that 16 bits hold), the same mapping twice, an empty address, a switch given as text, a name
    // of 65 characters, an unknown key, an array in place of an object, and an empty file.
    return {
        "{\"version\": 1, \"lan_clients\": false, \"mappings\": [" + good + ",",
        "{\"version\": 2, \"lan_clients\": false, \"mappings\": [" + good + "]}",
        "{\"lan_clients\": false, \"mappings\": [" + good + ", {\"local_port\": 3, \"address\": \"b\", \"remote_port\": 70000}]}",
        "{\"lan_clients\": false, \"mappings\": [" + good + ", " + good + "]}",
        "{\"socks_server\": {\"address\": \"changed.example\", \"port\": 1}, \"mappings\": [{\"local_port\": 1, \"address\": \"\", \"remote_port\": 2}]}",
        "{\"socks_server\": {\"address\": \"changed.example\", \"port\": 1}, \"mappings\": [" + good + "], \"remote_dns\": \"yes\"}",
        "{\"lan_clients\": false, \"mappings\": [{\"local_port\": 1, \"address\": \"a\", \"remote_port\": 2, \"name\": \"" + std::string(65, 'n') + "\"}]}",
        "{\"lan_clients\": false, \"mappings\": [" + good + "], \"extra\": 1}",
        "[]",
        "",
    };
}

TEST_F(SettingsFilesTest, ARefusedFileSaysWhyAndLeavesTheRegistryAndTheListAsTheyWere)
{
    Session session;
    auto& [running, settings, files] = session;
    std::vector<MappingValue> list;
    confirmEverything(settings, running, list);
    const RegistrySnapshot before = registrySnapshot();
    // Two snapshots of a missing key could be equal as well, so the comparisons below mean
    // something only if the key is there.
    ASSERT_TRUE(before.exists);
    for (const std::string& bad : badFiles()) {
        // Cuts long files to 120 characters in the trace. The empty file is fine here, since
        // substr accepts a start equal to the length.
        SCOPED_TRACE(bad.substr(0, 120));
        write(file(L"bad.json"), bad);
        ImportCheck check = files.checkImport(file(L"bad.json"));
        EXPECT_FALSE(check.read.file.has_value());
        // Passes on a check that holds no file: importChecked must refuse it by itself, even in
        // the mode that would replace the whole list.
        ImportOutcome outcome = files.importChecked(check, ImportMode::replace);
        EXPECT_FALSE(outcome.verdict.taken);
        // A search back from position 0 can match only at the start, so 0 means the message begins
        // with this text; the reason after the colon differs by file.
        EXPECT_EQ(outcome.verdict.message.rfind(L"Quillor did not import " + file(L"bad.json") + L":", 0), 0u)
            << testing::PrintToString(outcome.verdict.message);
        for (CommandLineTask task : {CommandLineTask::importAdding, CommandLineTask::importReplacing})
            EXPECT_EQ(files.commandLine({task, file(L"bad.json")}).exit, commandRefused);
        EXPECT_EQ(registrySnapshot(), before) << registryDifference(before, registrySnapshot());
        EXPECT_EQ(running.values(), list);
        // The settings in memory are checked besides the registry, against the values
        // confirmEverything gave them.
        EXPECT_TRUE(settings.settings().remoteNames);
        EXPECT_FALSE(settings.settings().lanClients);
    }
    EXPECT_EQ(files.commandLine({CommandLineTask::importAdding, file(L"missing.json")}).exit, commandFailed)
        << "a file that is not there is no file refused";
    EXPECT_EQ(registrySnapshot(), before);
}

TEST_F(SettingsFilesTest, AnAddThatTheListHasNoRoomForChangesNothingWhileAReplaceTakesTheFile)
{
    Session session;
    auto& [running, settings, files] = session;
    // Only the second file carries lan_clients, as true, so a refused import that still applied
    // the settings would show.
    std::string own = "{\"mappings\": [", theirs = "{\"lan_clients\": true, \"mappings\": [";
    // Both files use the same local ports, from 20000 up, but different addresses, so no row of
    // the second counts as one already in the list. With forward false, rows that share a port are
    // not both switched on.
    for (int i = 0; i < mostMappings; ++i) {
        std::string port = std::to_string(20000 + i);
        own += std::string(i ? "," : "") + "{\"local_port\": " + port + ", \"address\": \"own\", \"remote_port\": 1, \"forward\": false}";
        theirs += std::string(i ? "," : "") + "{\"local_port\": " + port + ", \"address\": \"theirs\", \"remote_port\": 1, \"forward\": false}";
    }
    write(file(L"first.json"), own + "]}");
    write(file(L"second.json"), theirs + "]}");
    ASSERT_EQ(files.commandLine({CommandLineTask::importAdding, file(L"first.json")}).exit, commandDone);
    ASSERT_EQ(running.rowCount(), mostMappings);
    const RegistrySnapshot before = registrySnapshot();

    ImportOutcome outcome = files.importChecked(files.checkImport(file(L"second.json")), ImportMode::add);
    EXPECT_FALSE(outcome.verdict.taken);
    // The literals fit a mostMappings of 500: 500 rows in the list and 500 in the file make 1000.
    // If that limit changes, they have to change too.
    EXPECT_EQ(outcome.verdict.message,
              stringTableText(appInstance, IDS_IMPORT_NO_ROOM, file(L"second.json").c_str(), 1000u, 500u));
    EXPECT_EQ(files.commandLine({CommandLineTask::importAdding, file(L"second.json")}).exit, commandRefused);
    EXPECT_EQ(registrySnapshot(), before);
    // As a first start has it.
    EXPECT_FALSE(settings.settings().lanClients);

    // A replace drops the old rows, so the file's own rows just fit. The command line refused this
    // same file when adding, so that refusal was about room and not about the file.
    EXPECT_EQ(files.commandLine({CommandLineTask::importReplacing, file(L"second.json")}).exit, commandDone);
    MappingValue first;
    // Row 0 coming from the second file, with the row count unchanged, shows that the old rows
    // were replaced and not added to.
    ASSERT_TRUE(running.valueAt(0, first));
    EXPECT_EQ(first.address, "theirs");
    EXPECT_EQ(running.rowCount(), mostMappings);
    EXPECT_TRUE(settings.settings().lanClients);
}

}  // namespace
