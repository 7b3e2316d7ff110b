// "Recent events" in the test program's own thread: the selection follows the events as new ones
// come, Copy gives what was chosen, an older day shows its date, and the window keeps its size.
#include "app/app_state.h"
#include "app/confirmed_settings.h"
#include "app/engine_events.h"
#include "engine/event_log.h"
#include "resources/resource.h"
#include "tests/support/clipboard.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"
#include "ui/events_window.h"
#include "ui/window_dpi.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the real events window on the test's own thread: the tests record events in the shared
// test engine's log, open the window, send it the messages of its timer and its Copy command, and
// read the list control back. The log outlives a test, so it is cleared before and after each one.
// open() has to come first, since it fills the two handles the other helpers send to, and
// showsLines() before cells are read, since it drives the refresh. Event times count 100 ns units,
// 10,000,000 to the second, and day is given in them.
constexpr std::uint64_t day = 24ull * 60 * 60 * 10000000;

// A failure of its own mapping, so that no two of them count as one.
MappingEvent failureOf(std::uint32_t mapping, std::uint8_t reply, std::uint64_t when = eventTimeNow())
{
    MappingEvent event;
    event.when = when;
    event.kind = MappingEventKind::setUpFailed;
    event.failure = {SetUpFault::connectRefused, reply, 0};
    event.mappingId = mapping;
    // Mapping 3 gets port 8003, so mappings with different ids also differ in their port.
    event.localPort = static_cast<std::uint16_t>(8000 + mapping);
    event.remotePort = 443;
    std::strcpy(event.remoteAddress, "remote.test");
    return event;
}

class EventsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        testEngine().eventLog.clear();
    }
    void TearDown() override
    {
        // Also closes a window left by a test that a failed ASSERT ended early. TearDown runs
        // before the fixture's members are destroyed, so the settings and events the window was
        // given still exist here.
        if (HWND open = eventsWindow())
            DestroyWindow(open);
        testEngine().eventLog.clear();
    }

    void open()
    {
        window = showEventsWindow(appInstance, nullptr, settings, events);
        // A failed ASSERT leaves only this helper, not the test that called it, which is why the
        // callers wrap open() in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(window, nullptr);
        list = GetDlgItem(window, IDC_EVENT_LIST);
    }

    int rows() const { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

    std::wstring cell(int row, int column) const { return listCellText(list, row, column); }

    // The form Copy is expected to give a row: both cells with a tab between, then CR LF. Built
    // from what the list shows, so the tests need not know the wording.
    std::wstring line(int row) const { return cell(row, 0) + L"\t" + cell(row, 1) + L"\r\n"; }

    void select(int row)
    {
        LVITEMW item = {};
        // Only this row's state is set and the other rows keep theirs, so calls for 0, 3 and 4 add
        // up to a selection of three.
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    }

    // The window's refresh, as its timer gives it, until it shows that many lines.
    bool showsLines(int count)
    {
        return pumpUntil([&] {
            // Sent rather than waited for, so the refresh has run by the time the rows are
            // counted. The count must match exactly; more lines than asked for do not pass.
            SendMessageW(window, WM_TIMER, 1, 0);
            return rows() == count;
        });
    }

    std::wstring copy()
    {
        // Emptied first, so that a Copy which puts nothing there cannot pass on text left from
        // before.
        emptyClipboard();
        SendMessageW(window, WM_COMMAND, IDC_COPY_EVENTS, 0);
        return clipboardText();
    }

    // settings is built from running, so running must stay declared above it: members are
    // constructed in this order and destroyed in the reverse.
    RunningMappings running{testEngine()};
    EngineEvents events{testEngine().eventLog};
    ConfirmedSettings settings{running};
    HWND window = nullptr;
    HWND list = nullptr;
};

// Regression: the selection stayed on its row numbers while new events pushed the lines down, and
// Copy or Ctrl+C gave other events than the ones chosen.
TEST_F(EventsWindowTest, CopyGivesTheChosenLinesAfterNewEventsPushedThemDown)
{
    const struct {
        const char* chosen;
        // Rows count from the top, where the newest event is. Of mappings 1 to 5, row 2 is mapping
        // 3, and three new events move it to row 5; rows 0, 3 and 4 move to 3, 6 and 7.
        std::vector<int> rows;
    } cases[] = {{"one line", {2}}, {"several lines", {0, 3, 4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // SetUp runs once for the whole test, so the second case has to clear away the first one's
        // events itself.
        testEngine().eventLog.clear();
        for (std::uint32_t mapping = 1; mapping <= 5; ++mapping)
            testEngine().eventLog.record(failureOf(mapping, static_cast<std::uint8_t>(mapping)));
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(showsLines(5));
        // Taken before the new events come, while the row numbers still fit. The rows are listed
        // in ascending order because Copy is expected to give them from the top down.
        std::wstring chosen;
        for (int row : c.rows) {
            select(row);
            chosen += line(row);
        }

        // Ids not used above, so these are three further lines: 5 + 3 = 8.
        for (std::uint32_t mapping = 11; mapping <= 13; ++mapping)
            testEngine().eventLog.record(failureOf(mapping, 6));
        ASSERT_TRUE(showsLines(8)) << "the three new events did not show";
        EXPECT_EQ(copy(), chosen);
        // The selection itself must also have kept its size, with no row added or dropped by the
        // refresh or by Copy.
        EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), static_cast<LRESULT>(c.rows.size()));
        DestroyWindow(window);
    }
}

TEST_F(EventsWindowTest, TheLinesInViewStayInViewAsNewOnesCome)
{
    // Enough lines that the list has to scroll. The reply runs through 1 to 8: mapping 7 gives 8,
    // mapping 8 gives 1.
    for (std::uint32_t mapping = 1; mapping <= 60; ++mapping)
        testEngine().eventLog.record(failureOf(mapping, static_cast<std::uint8_t>(1 + mapping % 8)));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(showsLines(60));
    // FALSE asks for the whole of row 40 to be visible, not just a part of it.
    SendMessageW(list, LVM_ENSUREVISIBLE, 40, FALSE);
    const auto top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    ASSERT_GT(top, 0) << "the list did not scroll";
    // The text is kept, not the row number: if the top line was row 30, the same line is row 33
    // after three new events.
    const std::wstring inView = line(top);

    for (std::uint32_t mapping = 101; mapping <= 103; ++mapping)
        testEngine().eventLog.record(failureOf(mapping, 6));
    ASSERT_TRUE(showsLines(63));
    EXPECT_EQ(line(static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0))), inView)
        << "the lines the user was reading moved away";
}

TEST_F(EventsWindowTest, CopyWithNothingChosenGivesEveryLine)
{
    for (std::uint32_t mapping = 1; mapping <= 3; ++mapping)
        testEngine().eventLog.record(failureOf(mapping, 1));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(showsLines(3));
    EXPECT_EQ(copy(), line(0) + line(1) + line(2));
}

TEST_F(EventsWindowTest, AnEventOfAnotherDayShowsItsDate)
{
    // Three days back is another date at whatever hour the test runs.
    testEngine().eventLog.record(failureOf(1, 1, eventTimeNow() - 3 * day));
    testEngine().eventLog.record(failureOf(2, 1));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(showsLines(2));
    EXPECT_EQ(cell(0, 0).size(), 8u) << "today's time is HH:MM:SS";
    const std::wstring older = cell(1, 0);
    // Ten characters of date, a space and eight of time. An ASSERT, because the lines below index
    // into the text.
    ASSERT_EQ(older.size(), 19u) << "an older event is YYYY-MM-DD HH:MM:SS";
    EXPECT_EQ(older[4], L'-');
    EXPECT_EQ(older[7], L'-');
    EXPECT_EQ(older[10], L' ');
    EXPECT_EQ(older[13], L':');
}

TEST_F(EventsWindowTest, ItIsResizedWithTheListAndOpensAgainAtThatSize)
{
    ASSERT_NO_FATAL_FAILURE(open());
    RECT frame, listBefore, copyBefore;
    GetWindowRect(window, &frame);
    GetWindowRect(list, &listBefore);
    GetWindowRect(GetDlgItem(window, IDC_COPY_EVENTS), &copyBefore);
    const int width = frame.right - frame.left + 200;
    const int height = frame.bottom - frame.top + 100;
    // With SWP_NOMOVE the two zeros are ignored and the top left corner stays, so the button's
    // screen position changes by the added size alone.
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    RECT listAfter, copyAfter;
    GetWindowRect(list, &listAfter);
    GetWindowRect(GetDlgItem(window, IDC_COPY_EVENTS), &copyAfter);
    EXPECT_EQ(listAfter.right - listAfter.left, listBefore.right - listBefore.left + 200) << "the list takes the width";
    EXPECT_EQ(listAfter.bottom - listAfter.top, listBefore.bottom - listBefore.top + 100) << "and the height";
    EXPECT_EQ(copyAfter.left - copyBefore.left, 200) << "Copy keeps to the right edge";
    EXPECT_EQ(copyAfter.top - copyBefore.top, 100) << "and to the bottom";

    // Smaller than its template it is not made.
    SetWindowPos(window, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    RECT small;
    GetWindowRect(window, &small);
    EXPECT_GE(small.right - small.left, frame.right - frame.left);
    // Back to the larger size, so that this is the last one the window had before it is closed.
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);

    const int dpi = windowDpi(window);
    ASSERT_TRUE(settings.windowLayout().eventsWindowSize.has_value()) << "the size was not kept";
    // The size is kept in units of 96 dpi: at 144 dpi a width of 900 pixels is kept as 600.
    EXPECT_EQ(settings.windowLayout().eventsWindowSize->cx, MulDiv(width, 96, dpi));
    DestroyWindow(window);
    ASSERT_NO_FATAL_FAILURE(open());
    RECT again;
    GetWindowRect(window, &again);
    EXPECT_EQ(again.right - again.left, width);
    EXPECT_EQ(again.bottom - again.top, height);
}

}  // namespace
