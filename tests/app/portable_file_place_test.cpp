// A portable Quillor's settings file as its place: what it reads and writes, the password sealed
// in it, a file that cannot be read, and a save that cannot be made.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/portable_file_place.h"
#include "app/running_mappings.h"
#include "persistence/sealed_value.h"
#include "persistence/settings_file_io.h"
#include "resources/resource.h"
#include "tests/persistence/saved_bytes.h"
#include "tests/support/loopback.h"
#include "tests/support/private_folder.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/running_program.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/settings_files_fixture.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"
#include "ui/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs sessions of ConfirmedSettings over a PortableFilePlace in a scratch folder and judges them
// by the bytes of Quillor.json and by the files beside it. A test writes the file, loads it,
// confirms changes, and then reads the file back, directly or through a second session that knows
// nothing but the file. Unreadable content, a stray .new file, and a target that cannot be written
// are prepared by hand before the step that meets them. The messages that the settings hand out
// are compared as well, since some must come once and then fall silent.
class PortableFilePlaceTest : public SettingsFilesFixture {
protected:
    std::string contents(const std::wstring& file) const { return fileBytes(file); }

    // A new place over the same path at every call, so that a second session in a test starts from
    // the file and not from what the first one remembers.
    std::unique_ptr<PortableFilePlace> place(
        PortableFilePlace::WhenUnreadable when = PortableFilePlace::WhenUnreadable::moveAside) const
    {
        return std::make_unique<PortableFilePlace>(path, when);
    }

    // The files of the folder other than Quillor.json.
    std::vector<std::wstring> besideIt() const
    {
        std::vector<std::wstring> names = scratch.names();
        names.erase(std::remove(names.begin(), names.end(), L"Quillor.json"), names.end());
        return names;
    }

    // Where a log that a test ticks goes, away from every other test's; gone after TearDown has
    // turned the log off.
    PrivateLocalAppData logPlace;
    ScratchFolder scratch{L"portable"};
    // Built from scratch, and members are initialised in the order of their declaration, so
    // scratch has to stay above this line.
    const std::wstring path = scratch.file(L"Quillor.json");
};

// One session sets something of each kind that the file keeps: server, login, switches, mappings,
// window place and column widths. A second session then has to give the same back from the file
// alone. The registry is compared before and after the first session, while its log is switched
// on.
TEST_F(PortableFilePlaceTest, ASessionKeepsEverythingInTheFileAndNothingInTheRegistry)
{
    write(path, "{}");
    const RegistrySnapshot before = registrySnapshot(L"Software");
    std::vector<MappingValue> list;
    {
        // The block ends the first session before the second begins, because both lists hold the
        // same local ports and could not listen on them side by side.
        RunningMappings running{testEngine()};
        ConfirmedSettings settings(running, place());
        settings.load();
        SettingsValue chosen = settings.settings();
        copyCut(chosen.host, "127.0.0.1");
        chosen.port = freeLoopbackPort();
        copyCut(chosen.user, "alice");
        copyCut(chosen.password, "pass word");
        chosen.lanClients = false;
        chosen.logFile = true;
        ASSERT_TRUE(settings.confirmSettings(chosen).taken);
        list = {mappingValue("db.example", 5432, freeLoopbackPort(), "live db", true),
                mappingValue("10.0.0.7", 5432, freeLoopbackPort(), "", false)};
        for (const MappingValue& mapping : list)
            ASSERT_EQ(settings.confirmNewMapping(mapping).message, L"");
        // The second mapping was confirmed switched off and is switched on afterwards; the
        // expected list is changed to match, so the later comparison also shows that a switch made
        // after adding reaches the file.
        ASSERT_EQ(settings.switchMapping(1, true).message, L"");
        list[1].forwarding = true;
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof placement;
        placement.showCmd = SW_SHOWNORMAL;
        placement.rcNormalPosition = {10, 20, 610, 420};
        settings.windowPlaced(placement);
        settings.columnsSized(ColumnWidths{61, 222, 63, 44, 127, 99, 101, 88});
        settings.save();
    }
    EXPECT_EQ(registrySnapshot(L"Software"), before) << registryDifference(before, registrySnapshot(L"Software"));
    const std::string text = contents(path);
    EXPECT_EQ(text.find("pass word"), std::string::npos) << "the password is in the file in clear text";
    EXPECT_NE(text.find("\"password_sealed\": \""), std::string::npos) << text;
    EXPECT_TRUE(besideIt().empty()) << "a save left a file beside it";

    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running, place());
    settings.load();
    SettingsValue read = settings.settings();
    EXPECT_STREQ(read.host, "127.0.0.1");
    EXPECT_STREQ(read.user, "alice");
    EXPECT_STREQ(read.password, "pass word");
    EXPECT_FALSE(read.lanClients);
    EXPECT_TRUE(read.logFile) << "the log was not kept on";
    EXPECT_EQ(running.values(), list);
    WindowLayout layout = settings.windowLayout();
    // Both parts of the layout are optional, so they are tested with a fatal assertion before the
    // next lines dereference them.
    ASSERT_TRUE(layout.placement && layout.columnWidths);
    EXPECT_EQ(layout.placement->rcNormalPosition.right, 610);
    EXPECT_EQ((*layout.columnWidths)[5], 99);
    EXPECT_EQ((*layout.columnWidths)[6], 101);
    // Both texts are empty here because the file was readable and its password unsealed; the tests
    // below bring about the other cases.
    EXPECT_EQ(settings.takePasswordAsk(), L"");
    EXPECT_EQ(settings.takeStartNotice(), L"");
}

// What an export written as the portable file, or a file from another computer, holds of the
// password: it reads as none, is asked for once, and stays in the file as it was until typed.
TEST_F(PortableFilePlaceTest, APasswordThatDoesNotUnsealHereIsAskedForAndKeptAsItWasUntilTyped)
{
    std::string sealedElsewhere;
    ASSERT_TRUE(sealAsText("pass word", sealedElsewhere));
    // Sealed for no one: one bit of the blob's own check changed.
    sealedElsewhere[sealedElsewhere.size() / 2] = sealedElsewhere[sealedElsewhere.size() / 2] == 'A' ? 'B' : 'A';
    const struct {
        const char* what;
        std::string password;
        UINT asked;
    } cases[] = {
        {"sealed elsewhere", "\"password_sealed\": \"" + sealedElsewhere + "\"", IDS_PASSWORD_SEALED_ELSEWHERE},
        {"an export's word that one is set", "\"password_set\": true", IDS_PASSWORD_NOT_IN_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "{\r\n  \"version\": 1,\r\n  \"socks_server\": {\"address\": \"proxy.example\", "
                                 "\"port\": 1080, \"user\": \"alice\", "
                                 + c.password + "}\r\n}\r\n";
        write(path, text);
        RunningMappings running{testEngine()};
        ConfirmedSettings settings(running, place());
        settings.load();
        EXPECT_STREQ(settings.settings().password, "");
        EXPECT_EQ(settings.takePasswordAsk(), stringTableText(appInstance, c.asked, path.c_str()));
        EXPECT_EQ(settings.takePasswordAsk(), L"") << "asked for twice";
        // A save with nothing typed has to carry the file's own password entry along. The text is
        // searched for literally, name, colon, space and value, so a change in the way the file is
        // laid out would show here too.
        settings.save();
        EXPECT_NE(contents(path).find(c.password), std::string::npos) << "the password the file had did not stay as it was";

        SettingsValue typed = settings.settings();
        copyCut(typed.password, "typed again");
        // Confirming saves by itself, with no call of save(): on the next line the old entry must
        // already be gone from the file.
        ASSERT_TRUE(settings.confirmSettings(typed).taken);
        EXPECT_EQ(contents(path).find(c.password), std::string::npos);
        RunningMappings again{testEngine()};
        ConfirmedSettings reread(again, place());
        reread.load();
        EXPECT_STREQ(reread.settings().password, "typed again");
    }
}

// The damaged file must be kept under another name with its bytes unchanged, and the notice must
// give both that name and the place of the damage. The session then starts with no mappings, and
// its first confirmed change makes a new file under the usual name without touching the kept copy.
TEST_F(PortableFilePlaceTest, AFileThatCannotBeReadIsKeptAsideAndTheProgramStartsAsAtAFirstStart)
{
    const std::string damaged = "{\"version\": 1, \"mappings\": [{\"local_port\": 8080, \"address\": \"a\"";
    write(path, damaged);
    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running, place());
    settings.load();
    EXPECT_EQ(running.rowCount(), 0);
    std::vector<std::wstring> kept = besideIt();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(contents(scratch.file(kept[0])), damaged);
    std::wstring notice = settings.takeStartNotice();
    EXPECT_NE(notice.find(scratch.file(kept[0])), std::wstring::npos) << testing::PrintToString(notice);
    EXPECT_NE(notice.find(L"Line 1, column 64"), std::wstring::npos) << testing::PrintToString(notice);
    ASSERT_TRUE(settings.confirmNewMapping(mappingValue("a.example", 1, freeLoopbackPort(), "", false)).taken);
    EXPECT_TRUE(readSettingsFile(path).file.has_value()) << "the new file was not made";
    EXPECT_EQ(contents(scratch.file(kept[0])), damaged);
}

// Quillor.json holds lan_clients as false and the .new file does not mention it, so that value
// tells which of the two was read. After loading, the .new file must be gone, and the next save
// must go through.
TEST_F(PortableFilePlaceTest, WhatASaveCutShortLeftBesideTheFileGoesAtTheNextStartAndSavesGoOn)
{
    write(path, "{\"lan_clients\": false}");
    ASSERT_TRUE(writeFileBytes(path + L".new", "{\"version\": 1, \"mappings\": [{\"local_p"));
    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running, place());
    settings.load();
    EXPECT_FALSE(settings.settings().lanClients) << "the whole file was not the one read";
    EXPECT_TRUE(besideIt().empty()) << "what the cut-short save left is still there";
    EXPECT_EQ(settings.confirmNewMapping(mappingValue("a.example", 1, freeLoopbackPort(), "", false)).message, L"");
    EXPECT_EQ(readSettingsFile(path).file->mappings->size(), 1u);
}

// With leaveAlone the place neither moves the unreadable file aside nor writes over it. The save
// is refused without a message, which is why the test looks at the bytes on disk and not just at
// the empty text.
TEST_F(PortableFilePlaceTest, ACommandLinesRunLeavesAFileItCannotReadAsItIsAndNeverWritesIt)
{
    const std::string damaged = "{\"version\": 7}";
    write(path, damaged);
    std::unique_ptr<PortableFilePlace> commandLine = place(PortableFilePlace::WhenUnreadable::leaveAlone);
    KeptSettings kept = commandLine->load();
    EXPECT_FALSE(kept.readable);
    EXPECT_EQ(commandLine->save(kept.settings, {mappingValue("a", 1, 1)}, kept.layout), L"");
    EXPECT_EQ(contents(path), damaged);
    EXPECT_TRUE(besideIt().empty());
}

// The first failure gives a message, the second none, although both mappings run on in memory. A
// save that goes through ends that silence, so a later failure is said again.
TEST_F(PortableFilePlaceTest, ASaveThatCannotBeMadeIsSaidOnceUntilOneIsMadeAgain)
{
    write(path, "{}");
    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running, place());
    settings.load();
    // Where a folder has the new file's name, as good as a folder that cannot be written.
    ASSERT_TRUE(CreateDirectoryW((path + L".new").c_str(), nullptr));
    Verdict first = settings.confirmNewMapping(mappingValue("a.example", 1, freeLoopbackPort(), "", false));
    EXPECT_TRUE(first.taken) << "the mapping runs on, in memory";
    EXPECT_NE(first.message.find(path), std::wstring::npos) << testing::PrintToString(first.message);
    EXPECT_EQ(settings.confirmNewMapping(mappingValue("b.example", 1, freeLoopbackPort(), "", false)).message, L"")
        << "said a second time";
    EXPECT_EQ(running.rowCount(), 2);
    EXPECT_EQ(contents(path), "{}");

    // With the folder out of the way, deleting the second of the two mappings writes the list as
    // it now is: the one mapping left, which no earlier save had brought to disk.
    RemoveDirectoryW((path + L".new").c_str());
    EXPECT_EQ(settings.deleteMappingAt(1).message, L"");
    EXPECT_EQ(readSettingsFile(path).file->mappings->size(), 1u);
    // A second kind of failure, now on the file itself. The file must go on holding the one
    // mapping of the last save that went through.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(settings.deleteMappingAt(0).message, L"") << "a read-only file was not said once saves worked again";
    EXPECT_EQ(readSettingsFile(path).file->mappings->size(), 1u);
}

// Regression: the message was made with wsprintfW, which stops at 1024 characters, so that a
// deep folder's path cut off the reason and everything after it.
TEST_F(PortableFilePlaceTest, ASaveFailureIsSaidWholeWhateverTheLengthOfThePath)
{
    std::wstring deep = scratch.path;
    // Eight levels of a backslash and 200 letters make 1608 characters, past the 1600 asserted
    // below. The folders are never created, so the save cannot succeed.
    for (int level = 0; level < 8; ++level)
        deep += L"\\" + std::wstring(200, static_cast<wchar_t>(L'a' + level));
    deep += L"\\Quillor.json";
    PortableFilePlace deepPlace(deep, PortableFilePlace::WhenUnreadable::moveAside);
    const std::wstring said = deepPlace.save(SettingsValue{}, {}, WindowLayout{});
    const std::wstring format = stringTableText(appInstance, IDS_SETTINGS_FILE_NOT_SAVED);
    // The part of the message after its last placeholder, with 2 added to step over the %s itself.
    // If the message ends with this text, nothing was cut off behind the path and the reason.
    const std::wstring tail = format.substr(format.rfind(L"%s") + 2);
    ASSERT_GT(said.size(), 1600u) << testing::PrintToString(said);
    EXPECT_NE(said.find(deep), std::wstring::npos);
    EXPECT_EQ(said.substr(said.size() - tail.size()), tail) << "the text was cut";
}

}  // namespace
