// Notices of failures: one each time a mapping starts failing, and never two within ten seconds;
// one for each change of a server's state.
#include "ui/failure_notices.h"
#include "ui/server_notices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks when failures are told, with no window and no real clock: the time is an argument in
// milliseconds, so gaps of ten seconds cost nothing. For mappings, pass() runs one full round,
// from beginPass through see to endPass, and then takes the ids that are due. For servers, each
// look hands the whole list to see; if due agrees, the test reads the untold events, clears them
// and reports the time through told.
constexpr std::uint64_t second = 1000;

// One pass with the given mappings failing, and the notices due at that time.
std::vector<std::uint32_t> pass(FailureNotices& notices, std::uint64_t now, const std::vector<std::uint32_t>& failing,
                                const std::vector<std::uint32_t>& working = {})
{
    // A mapping that is seen neither failing nor working before endPass counts as gone, and its
    // episode ends.
    notices.beginPass();
    for (std::uint32_t id : failing)
        notices.see(id, true);
    for (std::uint32_t id : working)
        notices.see(id, false);
    notices.endPass();
    std::vector<std::uint32_t> told;
    std::uint32_t id;
    // Asks until nothing more is due, so a second notice within the ten seconds would show up as
    // an extra id. id is read only after due has returned true.
    while (notices.due(now, id))
        told.push_back(id);
    return told;
}

TEST(FailureNotices, OnePerEpisodeUntilTheMappingWorksAgainOrIsChanged)
{
    FailureNotices notices;
    EXPECT_EQ(pass(notices, 0, {1}), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(pass(notices, 30 * second, {1}).empty()) << "still the same episode";
    EXPECT_TRUE(pass(notices, 40 * second, {}, {1}).empty()) << "it works again";
    EXPECT_EQ(pass(notices, 50 * second, {1}), (std::vector<std::uint32_t>{1})) << "a new episode";

    // Without this the next pass would be empty like the one at 30 s, since mapping 1 has not
    // worked in between.
    notices.forget(1);
    EXPECT_EQ(pass(notices, 70 * second, {1}), (std::vector<std::uint32_t>{1})) << "changed by the user";
}

TEST(FailureNotices, AtMostOneEveryTenSecondsInAllAndNoneIsLost)
{
    FailureNotices notices;
    // All three start failing at once and are told in turn: 1 at 0 s, 2 at 10 s, 3 at 20 s. A gap
    // of 9 s is too short, one of exactly 10 s is enough.
    EXPECT_EQ(pass(notices, 0, {1, 2, 3}), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(pass(notices, 9 * second, {1, 2, 3}).empty());
    EXPECT_EQ(pass(notices, 10 * second, {1, 2, 3}), (std::vector<std::uint32_t>{2}));
    // Mapping 2 works again, but that does not let 3 go early: the last notice was only 5 s ago.
    EXPECT_TRUE(pass(notices, 15 * second, {1, 3}, {2}).empty());
    EXPECT_EQ(pass(notices, 20 * second, {1, 3}), (std::vector<std::uint32_t>{3}));
    // 40 s after the last notice the gap holds nothing back, so an empty result means that nothing
    // was left to tell.
    EXPECT_TRUE(pass(notices, 60 * second, {1, 3}).empty()) << "each was told once";
}

TEST(FailureNotices, AMappingThatIsGoneEndsItsEpisode)
{
    FailureNotices notices;
    EXPECT_EQ(pass(notices, 0, {1}), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(pass(notices, 20 * second, {}).empty());
    EXPECT_EQ(pass(notices, 40 * second, {1}), (std::vector<std::uint32_t>{1}));
}

// The servers as one look sees them: the names given are down, the others up.
std::vector<ServerState> servers(const std::vector<std::string>& names, const std::vector<std::string>& down)
{
    std::vector<ServerState> states;
    for (const std::string& name : names) {
        ServerState state;
        state.name = name;
        state.down = std::find(down.begin(), down.end(), name) != down.end();
        state.reason.fault = SetUpFault::proxyUnreachable;
        states.push_back(state);
    }
    return states;
}

// What each change tells, at most one notice every ten seconds, as "down, using" or "back".
TEST(ServerNotices, OneForEachChangeOfAServersStateAndNoneForAChangeUndoneBeforeItWasTold)
{
    // The order counts, as the server in use is the first one that is up: with office down it is
    // home, with office and home down it is lab, and with all down the name is empty.
    const std::vector<std::string> list = {"office", "home", "lab"};
    struct Look {
        std::uint64_t at;
        std::vector<std::string> down;
        std::vector<std::string> told;  // "name down (using)" or "name back", in order
    };
    const struct {
        const char* what;
        // In the third case lab goes down 1 s after a notice, so it waits until the look at 12 s.
        // In the last, office is back at 2 s and down again at 3 s, both inside the gap, so its
        // state is again the one already told and nothing is left for 30 s.
        std::vector<Look> looks;
    } cases[] = {
        {"down, then back", {{0, {}, {}}, {1 * second, {"office"}, {"office down (home)"}}, {20 * second, {}, {"office back"}}}},
        {"the first look tells nothing", {{0, {"office"}, {}}, {30 * second, {"office"}, {}}}},
        {"two at once, then the last one down",
         {{0, {}, {}}, {1 * second, {"office", "home"}, {"office down (lab)", "home down (lab)"}},
          {2 * second, {"office", "home", "lab"}, {}}, {12 * second, {"office", "home", "lab"}, {"lab down ()"}}}},
        {"back before its notice: nothing",
         {{0, {}, {}}, {1 * second, {"office"}, {"office down (home)"}}, {2 * second, {}, {}}, {3 * second, {"office"}, {}},
          {30 * second, {"office"}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerNotices notices;
        for (const Look& look : c.looks) {
            SCOPED_TRACE(look.at);
            notices.see(servers(list, look.down));
            std::vector<std::string> told;
            // One notice can carry several events, as when two servers go down in the same look.
            if (notices.due(look.at)) {
                for (const MappingEvent& event : notices.untold())
                    told.push_back(std::string(event.name)
                                   + (event.kind == MappingEventKind::serverDown
                                          ? " down (" + std::string(event.remoteAddress) + ")"
                                          : " back"));
                // The caller empties the list itself, or the same events would be read again next
                // time; told then starts the next ten seconds.
                notices.untold().clear();
                notices.told(look.at);
            }
            // Compared after looks with no notice too, where told stays empty.
            EXPECT_EQ(told, look.told);
        }
    }

    // A list set anew starts afresh, whatever its servers' states were.
    ServerNotices notices;
    notices.see(servers(list, {}));
    // Without lab it is another list, so this counts as a first look even though office went from
    // up to down. No notice came before, so the gap cannot be what makes due false.
    notices.see(servers({"office", "home"}, {"office"}));
    EXPECT_FALSE(notices.due(0)) << "a new list was taken for a change";
}

}  // namespace
