// The names and switches beside the saved records: their text, what no save writes, and how they
// meet records that an earlier build rewrote.
#include "persistence/mapping_details.h"

#include "tests/persistence/saved_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the text kept beside the saved records, and how the two are joined again.
// mappingDetailsText writes each mapping with a flag that tells whether it also has a record, and
// parseMappingDetails reads that text back or gives no value at all. mergeSavedList then takes the
// records, which carry neither names nor switches, and gives each one the details saved for
// exactly the same rule. The tests go in that order: the round trip, texts that are refused whole,
// additions that cost only themselves, and the merge.
const std::string chineseName = "\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93 \xe2\x80\x93 prod";

// With its limits, each at its bounds.
MappingValue limited(MappingValue value, std::uint16_t idleMinutes, std::uint16_t mostClients)
{
    value.idleMinutes = idleMinutes;
    value.mostClients = mostClients;
    return value;
}

TEST(MappingDetails, EveryValueComesBackAsItWasSaved)
{
    // The values sit at the edges of what is accepted: ports 1 and 65535, an address of 253
    // characters, a name of 64, and idle limits of 1 and 1440 minutes. The tests below go one past
    // several of these and expect a refusal or no limit.
    const std::vector<MappingValue> mappings = {
        limited(mappingValue("db.example", 5432, 8080, chineseName, true), 1, 10000),
        limited(mappingValue("limited.example", 5432, 8081), 1440, 1),
        mappingValue("10.0.0.2", 80, 8080, "test db", false),
        mappingValue("[::1]", 1, 2, "", true),
        mappingValue(std::string(253, 'h'), 65535, 65535, std::string(64, 'n'), false),
        mappingValue("old.example", 1, 1),
        [] {
            // The server is set by hand on a mapping that also has both limits, so that all the
            // optional parts are written in one entry.
            MappingValue both = limited(mappingValue("both.example", 22, 8082), 30, 5);
            both.server = chineseName;
            return both;
        }(),
    };
    // One flag for each mapping at the same index; the false one belongs to the address of 253
    // characters.
    const std::vector<bool> recorded = {true, true, true, true, false, true, true};
    std::optional<std::vector<DetailedMapping>> read = parseMappingDetails(mappingDetailsText(mappings, recorded));
    ASSERT_TRUE(read.has_value());
    // Has to stop the test on failure, because the loop below indexes what was read by the size of
    // what was written.
    ASSERT_EQ(read->size(), mappings.size());
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        EXPECT_EQ((*read)[i].value, mappings[i]) << "mapping " << i;
        EXPECT_EQ((*read)[i].recorded, recorded[i]) << "mapping " << i;
    }
}

TEST(MappingDetails, ATextNoSaveWritesReadsAsNone)
{
    // Wraps the fields of a single mapping in an otherwise valid text of version 1, so that a
    // refusal comes from the fields.
    auto entry = [](const std::string& fields) {
        return R"({"version":1,"mappings":[{)" + fields + "}]}";
    };
    const std::string good = R"("local_port":1,"address":"a","remote_port":2,"name":"","forward":true,"recorded":true)";
    // Shows that the wrapper and the complete entry are accepted. Without this, a mistake in
    // either would let the cases below pass for the wrong reason.
    ASSERT_TRUE(parseMappingDetails(entry(good)).has_value());
    std::string tooMany = R"({"version":1,"mappings":[)";
    // Runs up to and including mostMappings, which gives one entry more than the limit, each of
    // them good by itself.
    for (int i = 0; i <= mostMappings; ++i)
        tooMany += (i > 0 ? ",{" : "{") + good + "}";
    tooMany += "]}";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"version\":1,"},
        {"not an object", "[1,2]"},
        {"another version", R"({"version":2,"mappings":[]})"},
        {"no list", R"({"version":1})"},
        {"a port past 65535", entry(R"("local_port":65536,"address":"a","remote_port":2,"name":"","forward":true,"recorded":true)")},
        {"a negative port", entry(R"("local_port":-1,"address":"a","remote_port":2,"name":"","forward":true,"recorded":true)")},
        {"a port as text", entry(R"("local_port":"1","address":"a","remote_port":2,"name":"","forward":true,"recorded":true)")},
        {"an empty address", entry(R"("local_port":1,"address":"","remote_port":2,"name":"","forward":true,"recorded":true)")},
        {"an address longer than a host name",
         entry(R"("local_port":1,"address":")" + std::string(254, 'a') + R"(","remote_port":2,"name":"","forward":true,"recorded":true)")},
        {"a name of 65 characters",
         entry(R"("local_port":1,"address":"a","remote_port":2,"name":")" + std::string(65, 'n') + R"(","forward":true,"recorded":true)")},
        {"a name with a tab", entry(R"("local_port":1,"address":"a","remote_port":2,"name":"a\tb","forward":true,"recorded":true)")},
        {"a switch as a number", entry(R"("local_port":1,"address":"a","remote_port":2,"name":"","forward":1,"recorded":true)")},
        {"no switch", entry(R"("local_port":1,"address":"a","remote_port":2,"name":"","recorded":true)")},
        {"no name", entry(R"("local_port":1,"address":"a","remote_port":2,"forward":true,"recorded":true)")},
        {"a server with no name", entry(good + R"(,"server":"")")},
        {"a server as a number", entry(good + R"(,"server":7)")},
        {"no record flag", entry(R"("local_port":1,"address":"a","remote_port":2,"name":"","forward":true)")},
        {"more mappings than Quillor holds", tooMany},
    };
    // One bad field refuses the whole text and not just its mapping, so a caller never gets a list
    // with an entry silently gone.
    for (const auto& c : cases)
        EXPECT_FALSE(parseMappingDetails(c.text).has_value()) << c.what;
}

// A later build may write what this one does not know: a key of its own is passed over, and a limit
// beyond this build's range is read as none, so that the list keeps its names and switches.
TEST(MappingDetails, AKeyOrALimitThisBuildDoesNotReadCostsOnlyItself)
{
    // The entry is left open so that each case can append its keys, which is why they start with a
    // comma. The name and the switched-off state differ from those of a bare record, so losing
    // them would show.
    const std::string good = R"("local_port":1,"address":"a","remote_port":2,"name":"db","forward":false,"recorded":true)";
    const struct {
        const char* what;
        std::string more;
        std::uint16_t idleMinutes;
        // 0 is how a limit that was not taken reads. Each limit is judged alone: 1441 minutes is
        // dropped while the 5 clients beside it stay. The range has to be checked before the
        // number is narrowed, since 70000 cut to 16 bits would become 4464 and look like a real
        // limit.
        std::uint16_t mostClients;
    } cases[] = {
        {"a key of a later build", R"(,"colour":"red")", 0, 0},
        {"an idle limit of a day and a minute", R"(,"idle_minutes":1441,"most_clients":5)", 0, 5},
        {"an idle limit of 0", R"(,"idle_minutes":0)", 0, 0},
        {"a client limit as text", R"(,"idle_minutes":30,"most_clients":"5")", 30, 0},
        {"a client limit past 65535", R"(,"most_clients":70000)", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::vector<DetailedMapping>> read =
            parseMappingDetails(R"({"version":1,"mappings":[{)" + good + c.more + "}]}");
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), 1u);
        const MappingValue& value = read->front().value;
        EXPECT_EQ(value.name, "db");
        EXPECT_FALSE(value.forwarding);
        EXPECT_EQ(value.idleMinutes, c.idleMinutes);
        EXPECT_EQ(value.mostClients, c.mostClients);
    }
}

// Needs at least one flag for each mapping, as the flags are indexed without a check.
std::vector<DetailedMapping> detailsOf(const std::vector<MappingValue>& mappings, const std::vector<bool>& recorded)
{
    std::vector<DetailedMapping> details;
    for (std::size_t i = 0; i < mappings.size(); ++i)
        details.push_back({mappings[i], recorded[i]});
    return details;
}

// Regression guard: a name is never given to a mapping that was not the one named.
TEST(MappingDetails, RecordsThatAnEarlierBuildRewroteKeepTheNamesOfExactlyTheMappingsTheyStillHold)
{
    const MappingValue live = mappingValue("live.example", 5432, 8080, "live db", true);
    // Has the same ports as live and differs only in the address, so a match by port alone would
    // give one the name of the other.
    const MappingValue test = mappingValue("test.example", 5432, 8080, "test db", false);
    const MappingValue mail = mappingValue("mail.example", 25, 2525, "mail", true);
    // Saved with its record flag false below, so the records never held it. Its absence from them
    // must not be taken for a deletion.
    const MappingValue longHost = mappingValue(std::string(40, 'h') + ".example", 443, 8443, "long", true);
    const std::vector<DetailedMapping> saved = detailsOf({live, test, longHost, mail}, {true, true, false, true});
    // Reduces a mapping to what a record gives back: no name, and forwarding on.
    auto plain = [](MappingValue value) {
        value.name.clear();
        value.forwarding = true;
        return value;
    };
    const MappingValue added = mappingValue("new.example", 1, 1);
    MappingValue changed = mail;
    // Another remote port makes it another rule, so the name mail must not pass to it.
    changed.remotePort = 26;

    // The records decide which recorded mappings remain and in what order. The unrecorded longHost
    // always survives: it keeps its saved place between test and mail while the records are as
    // saved, and goes to the end once they differ. With live in the records twice, neither copy
    // takes the name, because nothing tells which one was named.
    const struct {
        const char* what;
        std::vector<MappingValue> records;  // as the earlier build left them
        std::vector<MappingValue> list;     // what then runs
    } cases[] = {
        {"as this build saved them", {plain(live), plain(test), plain(mail)}, {live, test, longHost, mail}},
        {"a row added", {plain(live), plain(test), plain(mail), added}, {live, test, mail, added, longHost}},
        {"a row deleted", {plain(live), plain(mail)}, {live, mail, longHost}},
        {"rows reordered", {plain(mail), plain(test), plain(live)}, {mail, test, live, longHost}},
        {"a row changed", {plain(live), plain(test), plain(changed)}, {live, test, plain(changed), longHost}},
        {"a rule twice", {plain(live), plain(live), plain(mail)}, {plain(live), plain(live), mail, longHost}},
        {"every row deleted", {}, {longHost}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mergeSavedList(c.records, false, saved), c.list) << c.what;

    // A rule that two entries have is no one's to take, even where the records hold it once.
    const std::vector<DetailedMapping> twice = detailsOf({live, live, mail}, {true, true, true});
    // Here the doubt is on the side of the details: two saved entries share live's rule, so its
    // single record stays plain, while mail, whose rule is there once, gets its name back.
    EXPECT_EQ(mergeSavedList({plain(live), plain(mail)}, false, twice), (std::vector<MappingValue>{plain(live), mail}));
}

TEST(MappingDetails, WithoutDetailsEveryRecordForwardsUnnamedAndUnreadableRecordsLeaveTheDetailsWhole)
{
    const std::vector<MappingValue> records = {mappingValue("a.example", 1, 1), mappingValue("b.example", 2, 2)};
    // With no details to join, the records are the list, in their own order.
    EXPECT_EQ(mergeSavedList(records, false, std::nullopt), records);

    const std::vector<MappingValue> named = {mappingValue("a.example", 1, 1, "a", false), mappingValue("c.example", 3, 3)};
    // The flag says that the records could not be read, so their being empty means nothing and
    // both recorded mappings stay. With false, as in the case where every row was deleted, an
    // empty list of records removes them.
    EXPECT_EQ(mergeSavedList({}, true, detailsOf(named, {true, true})), named);
}

}  // namespace
