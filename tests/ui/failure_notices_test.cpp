// Notices of failures: one each time a mapping starts failing, and never two within ten seconds.
#include "ui/failure_notices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The notices' clock counts milliseconds. The tests pass the time in as a number, so none of them
// has to wait.
constexpr std::uint64_t second = 1000;

// One pass with the given mappings failing, and the notices due at that time.
std::vector<std::uint32_t> pass(FailureNotices& notices, std::uint64_t now, const std::vector<std::uint32_t>& failing,
                                const std::vector<std::uint32_t>& working = {})
{
    // The order matters: every mapping is reported between beginPass and endPass, and due is asked
    // after that. A mapping left out of a pass counts as gone.
    notices.beginPass();
    for (std::uint32_t id : failing)
        notices.see(id, true);
    for (std::uint32_t id : working)
        notices.see(id, false);
    notices.endPass();
    std::vector<std::uint32_t> told;
    std::uint32_t id;
    // Asked until it says no, so a second notice at the same moment would show up in the result.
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

    // Mapping 1 is still failing in its told episode; forgetting it is what makes the next pass a
    // new one.
    notices.forget(1);
    EXPECT_EQ(pass(notices, 70 * second, {1}), (std::vector<std::uint32_t>{1})) << "changed by the user";
}

TEST(FailureNotices, AtMostOneEveryTenSecondsInAllAndNoneIsLost)
{
    FailureNotices notices;
    // Three start failing at once but one is told; 2 and 3 wait for their turns at 10 and 20
    // seconds.
    EXPECT_EQ(pass(notices, 0, {1, 2, 3}), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(pass(notices, 9 * second, {1, 2, 3}).empty());
    EXPECT_EQ(pass(notices, 10 * second, {1, 2, 3}), (std::vector<std::uint32_t>{2}));
    // Only five seconds after the last notice, 3 still has to wait.
    EXPECT_TRUE(pass(notices, 15 * second, {1, 3}, {2}).empty());
    EXPECT_EQ(pass(notices, 20 * second, {1, 3}), (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(pass(notices, 60 * second, {1, 3}).empty()) << "each was told once";
}

TEST(FailureNotices, AMappingThatIsGoneEndsItsEpisode)
{
    FailureNotices notices;
    EXPECT_EQ(pass(notices, 0, {1}), (std::vector<std::uint32_t>{1}));
    // The pass names no mapping at all, neither failing nor working, which ends the episode of 1.
    EXPECT_TRUE(pass(notices, 20 * second, {}).empty());
    EXPECT_EQ(pass(notices, 40 * second, {1}), (std::vector<std::uint32_t>{1}));
}

}  // namespace
