// What an import does to the list and the settings, worked out before anything changes.
#include "persistence/import_plan.h"
#include "persistence/server_list.h"
#include "tests/persistence/saved_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how an imported settings file is joined with the mappings and settings at hand.
// planImport is asked for the plan of an add alone, and importInto for the whole outcome: the new
// list, the new settings and the flags that tell what happened. Each test builds the present state
// and a SettingsFile by hand and sets only the fields it is about, since a field left unset means
// that the file says nothing of it. The server tests read the outcome through serverList, which
// gives the first server and the later ones as one list.
SettingsFile withMappings(std::vector<MappingValue> mappings)
{
    SettingsFile file;
    file.mappings = std::move(mappings);
    return file;
}

TEST(ImportPlan, AnAddPassesOverWhatTheListHasAndComesInOffWhereTheListForwardsThePort)
{
    // One mapping that forwards and one that is switched off, so that the same import meets both a
    // local port in use and one that is free to take.
    const MappingValue live = mappingValue("live.example", 5432, 8080, "live db", true);
    const MappingValue mail = mappingValue("mail.example", 25, 2525, "mail", false);
    const std::vector<MappingValue> list = {live, mail};
    // The same rule with another name and switch is the same mapping; another address is not.
    const MappingValue renamedLive = mappingValue("live.example", 5432, 8080, "renamed", false);
    // Shares local port 8080 with live but leads to another address, so it is no duplicate and has
    // to be added, switched off.
    const MappingValue test = mappingValue("test.example", 5432, 8080, "test db", true);
    const MappingValue onMailsPort = mappingValue("relay.example", 25, 2525, "", true);
    const MappingValue fresh = mappingValue("new.example", 80, 8000, "new", false);
    ImportPlan plan = planImport(list, {renamedLive, test, onMailsPort, fresh});
    // The skipped entry is reported as the file wrote it, with its own name and switch, while the
    // list keeps live unchanged.
    EXPECT_EQ(plan.skipped, std::vector<MappingValue>{renamedLive});
    ASSERT_EQ(plan.added.size(), 3u);
    MappingValue testOff = test;
    testOff.forwarding = false;
    EXPECT_EQ(plan.added[0].value, testOff) << "it would have fought the list's own over port 8080";
    // heldBy is the index in the present list of the mapping that forwards the port: 0 is live,
    // which has 8080. It is -1 where none does, as for 2525, because mail is switched off.
    EXPECT_EQ(plan.added[0].heldBy, 0);
    EXPECT_EQ(plan.added[1].value, onMailsPort) << "the list's mapping on 2525 does not forward";
    EXPECT_EQ(plan.added[1].heldBy, -1);
    EXPECT_EQ(plan.added[2].value, fresh);
    EXPECT_TRUE(plan.addFits);

    ImportedValues after = importInto(SettingsValue{}, list, withMappings({renamedLive, test, onMailsPort, fresh}),
                                      ImportMode::add);
    // The list's own mappings stay in front in their order, and the added ones follow in the order
    // of the file.
    EXPECT_EQ(after.list, (std::vector<MappingValue>{live, mail, testOff, onMailsPort, fresh}));
    EXPECT_FALSE(after.replaced);
    // Imported again, the same file adds nothing.
    ImportedValues again = importInto(SettingsValue{}, after.list, withMappings({renamedLive, test, onMailsPort, fresh}),
                                      ImportMode::add);
    // test is passed over this time although it was stored switched off, because the switch is no
    // part of what makes two mappings the same.
    EXPECT_EQ(again.list, after.list);
}

TEST(ImportPlan, AReplacePutsTheFilesListInPlaceAndAFileWithoutOneLeavesTheListAsItIs)
{
    const std::vector<MappingValue> list = {mappingValue("a.example", 1, 1), mappingValue("b.example", 2, 2)};
    // b.example is in both lists under the same rule, with another name and switch in the file. A
    // replace has to take the file's version instead of merging the two.
    const std::vector<MappingValue> theirs = {mappingValue("b.example", 2, 2, "b", false), mappingValue("c", 3, 3)};
    ImportedValues replaced = importInto(SettingsValue{}, list, withMappings(theirs), ImportMode::replace);
    EXPECT_EQ(replaced.list, theirs);
    EXPECT_TRUE(replaced.replaced);
    // With no mappings set in the file, even a replace keeps the list, and replaced stays false.
    for (ImportMode mode : {ImportMode::add, ImportMode::replace}) {
        ImportedValues kept = importInto(SettingsValue{}, list, SettingsFile{}, mode);
        EXPECT_EQ(kept.list, list);
        EXPECT_FALSE(kept.replaced);
    }
}

TEST(ImportPlan, AnAddPastTheMostMappingsChangesNothingWhileAReplaceStillFits)
{
    std::vector<MappingValue> list, theirs;
    // Both lists are filled to the limit with local ports from 1 up. The addresses differ, so
    // nothing counts as a duplicate, and theirs are switched off, so no port is fought over: only
    // the number of mappings can refuse the add.
    for (int i = 0; i < mostMappings; ++i) {
        list.push_back(mappingValue("own.example", 1, static_cast<std::uint16_t>(i + 1)));
        theirs.push_back(mappingValue("their.example", 1, static_cast<std::uint16_t>(i + 1), "", false));
    }
    SettingsFile file = withMappings(theirs);
    // A setting that differs from the default, to show whether a refused add still reaches the
    // settings.
    file.lanClients = false;
    ImportedValues added = importInto(SettingsValue{}, list, file, ImportMode::add);
    EXPECT_FALSE(added.fits);
    // afterAdd is the size the list would have had, mostMappings of its own and as many from the
    // file, although nothing was added.
    EXPECT_EQ(added.afterAdd, 2u * mostMappings);
    EXPECT_EQ(added.list, list);
    EXPECT_TRUE(added.settings.lanClients) << "a refused add set a setting";
    ImportedValues replaced = importInto(SettingsValue{}, list, file, ImportMode::replace);
    // A replace counts the file's list alone, and exactly mostMappings entries still fit.
    EXPECT_TRUE(replaced.fits);
    EXPECT_EQ(replaced.list, theirs);
}

// Which password the settings keep after an import, and when the user is asked for one.
TEST(ImportPlan, ThePasswordStaysOnlyForTheSameUserWithOneSetAndIsAskedForOtherwise)
{
    // The first four values after the label are the state now and the file's user, the next is
    // whether the file says a password was set, and the last three are what must come out. A
    // stored password that cannot be read still counts as one: for the same user it is kept and
    // not asked for, while with none stored the user is asked.
    const struct {
        const char* what;
        const char* userNow;
        const char* passwordNow;
        bool passwordUnreadable;
        const char* fileUser;
        bool filePasswordSet;
        const char* passwordAfter;
        bool unreadableAfter;
        bool asked;
    } cases[] = {
        {"the same user, a password set", "alice", "s3cret", false, "alice", true, "s3cret", false, false},
        {"the same user, one that cannot be read", "alice", "", true, "alice", true, "", true, false},
        {"the same user, none stored", "alice", "", false, "alice", true, "", false, true},
        {"another user", "alice", "s3cret", false, "bob", true, "", false, true},
        {"another user, one that cannot be read", "alice", "", true, "bob", true, "", false, true},
        {"the same user, the file says none", "alice", "s3cret", false, "alice", false, "", false, false},
        {"no login in the file", "alice", "s3cret", false, "", false, "", false, false},
    };
    for (const auto& c : cases) {
        SettingsValue now;
        copyCut(now.user, c.userNow);
        copyCut(now.password, c.passwordNow);
        now.unreadable.password = c.passwordUnreadable;
        // Marked unreadable beforehand, so that the check below can see the file's host clear the
        // mark.
        now.unreadable.host = true;
        now.startAtSignIn = true;
        SettingsFile file;
        FileServer server;
        server.host = "proxy.example";
        server.port = 1080;
        server.user = c.fileUser;
        // The file tells here whether a password was set, not what it was, so the import can keep
        // the present one or have the user asked.
        server.passwordSet = c.filePasswordSet;
        file.server = server;
        ImportedValues after = importInto(now, {}, file, ImportMode::add);
        EXPECT_STREQ(after.settings.user, c.fileUser) << c.what;
        EXPECT_STREQ(after.settings.password, c.passwordAfter) << c.what;
        EXPECT_EQ(after.settings.unreadable.password, c.unreadableAfter) << c.what;
        // Asked only where the file says that a password was set and none could be kept. Where the
        // file says none, alice's password is dropped without a question.
        EXPECT_EQ(after.passwordWanted, c.asked) << c.what;
        EXPECT_STREQ(after.settings.host, "proxy.example") << c.what;
        EXPECT_EQ(after.settings.port, 1080) << c.what;
        EXPECT_FALSE(after.settings.unreadable.host) << c.what << ": the file set it";
        EXPECT_TRUE(after.settings.startAtSignIn) << c.what << ": start at sign-in belongs to the computer";
    }
}

// With the last two arguments left out, the server has no login.
FileServer fileServer(const std::string& name, const std::string& host, std::uint16_t port, const std::string& user = "",
                      bool passwordSet = false)
{
    FileServer server;
    server.name = name;
    server.host = host;
    server.port = port;
    server.user = user;
    server.passwordSet = passwordSet;
    return server;
}

TEST(ImportPlan, TheFilesServersTakeThePlaceOfTheLaterOnesKeepingAPasswordOnlyForTheSameNameAndUser)
{
    SettingsValue now;
    ServerValue home, lab;
    home.name = "home";
    home.host = "10.0.0.2";
    home.user = "bob";
    home.password = "home pass";
    lab.name = "lab";
    lab.host = "10.0.0.3";
    lab.user = "carol";
    lab.password = "lab pass";
    now.serverName = "office";
    now.laterServers = {home, lab};
    // The pin refers to a server by name, so it can outlive a change in the order of the list.
    now.pinnedServer = "lab";

    SettingsFile file;
    file.server = fileServer("office", "10.0.0.1", 1080);
    // lab and home come in the opposite order to the present list, so passwords have to be matched
    // by name and not by place. lab changes its user from carol to dave, home keeps bob, and cloud
    // is new.
    file.moreServers = std::vector<FileServer>{fileServer("lab", "10.0.0.3", 1082, "dave", true),
                                               fileServer("home", "10.0.0.2", 1081, "bob", true),
                                               fileServer("cloud", "10.0.0.4", 1083)};
    ImportedValues after = importInto(now, {}, file, ImportMode::add);
    std::vector<ServerValue> list = serverList(after.settings);
    // The first server and the three from the file; index 0 is the first one, so the later ones
    // start at 1.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].name, "lab");
    EXPECT_EQ(list[1].password, "") << "another user there: the password is not theirs";
    EXPECT_EQ(list[2].name, "home");
    // Name and user both match, so the password follows home from first to second place among the
    // later servers.
    EXPECT_EQ(list[2].password, "home pass");
    EXPECT_EQ(list[3].name, "cloud");
    EXPECT_EQ(after.settings.pinnedServer, "lab") << "the file says nothing of it";

    // A file that names only the first server leaves the later ones; its pin takes the place of one.
    SettingsFile onlyFirst;
    onlyFirst.server = fileServer("", "home.example", 1080);
    // Setting the pin is what makes it replace the old one; the file before left it unset, and
    // "lab" stayed.
    onlyFirst.pinnedServer = "";
    // Starts from now again and not from the first import's outcome, so the later servers are home
    // and lab with their own passwords, which makes three with the first.
    after = importInto(now, {}, onlyFirst, ImportMode::add);
    list = serverList(after.settings);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "home.example");
    EXPECT_EQ(list[1].password, "home pass");
    EXPECT_EQ(after.settings.pinnedServer, "");
}

TEST(ImportPlan, WhatTheFileLeavesOutStaysAsItWasAndStaysUnreadableWhereItWas)
{
    SettingsValue now;
    copyCut(now.host, "own.example");
    now.lanClients = false;
    now.notifyFailures = false;
    // The marks name values that could not be read from storage. They have to survive an import
    // that does not set those values, or a later save could no longer tell them from values the
    // user chose.
    now.unreadable.notifyFailures = true;
    now.unreadable.list = true;
    SettingsFile file;
    // The one value the file sets, which shows that the import did take place while the rest
    // stayed.
    file.remoteNames = true;
    ImportedValues after = importInto(now, {}, file, ImportMode::replace);
    EXPECT_STREQ(after.settings.host, "own.example");
    EXPECT_FALSE(after.settings.lanClients);
    EXPECT_TRUE(after.settings.remoteNames);
    EXPECT_TRUE(after.settings.unreadable.notifyFailures) << "a value no one set is no longer left as it was";
    EXPECT_TRUE(after.settings.unreadable.list) << "a list no one changed would be written over";

    // The same file, now with a mapping, and the same starting settings: having a list to bring in
    // is what clears the mark, in an add as well.
    file.mappings = std::vector<MappingValue>{mappingValue("a", 1, 1)};
    EXPECT_FALSE(importInto(now, {}, file, ImportMode::add).settings.unreadable.list)
        << "the list the user imported is the user's to keep";
}

}  // namespace
