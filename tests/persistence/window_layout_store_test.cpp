// The windows' places, sizes and column widths in the registry: kept once set, and left alone
// otherwise.
#include "persistence/window_layout_store.h"

#include "persistence/save_all.h"
#include "tests/support/running_program.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that a window placement and column widths go through saveAll into the registry and come
// back unchanged through loadWindowLayout, that malformed values load as unset, and that a refused
// save leaves the old bytes. The fixture deletes the settings key around each test. A test then
// writes through save or straight through SettingsKey, and compares the raw bytes and type that
// stored reads back. somePlacement, bytesOf and littleEndianWidths build the expected bytes, so
// the stored format is pinned down without the loading code.
WINDOWPLACEMENT somePlacement()
{
    // Zeroed first, so that flags, which is not set below, has a fixed value: the tests compare
    // the whole structure byte by byte.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.ptMaxPosition = {-1, -1};
    placement.ptMinPosition = {-1, -1};
    placement.rcNormalPosition = {120, 80, 920, 460};
    return placement;
}

Bytes bytesOf(const WINDOWPLACEMENT& placement)
{
    const auto* at = reinterpret_cast<const std::uint8_t*>(&placement);
    return Bytes(at, at + sizeof placement);
}

// Builds the bytes by shifting, lowest byte first, so the expected order is spelled out: 300
// (0x12C) becomes 2C 01 00 00, and -1 becomes four FF bytes.
Bytes littleEndianWidths(const std::vector<std::int32_t>& widths)
{
    Bytes bytes;
    for (std::int32_t width : widths)
        for (int byte = 0; byte < 4; ++byte)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * byte)));
    return bytes;
}

Bytes stored(const char* name, DWORD& type)
{
    return SettingsKey(false).get(name, type);
}

class WindowLayoutStore : public testing::Test {
protected:
    void SetUp() override
    {
        // Values that an aborted run left behind must not reach the test.
        deleteSettingsKey();
        SettingsKey(true);
    }
    void TearDown() override { deleteSettingsKey(); }

    SaveReport save(const WindowLayout& layout)
    {
        ByteBuffer out;
        return saveAll(out, SettingsValue{}, {}, layout);
    }
};

TEST_F(WindowLayoutStore, PartsTheUserNeverChangedAreNeitherReadNorWritten)
{
    WindowLayout loaded = loadWindowLayout();
    EXPECT_FALSE(loaded.placement.has_value());
    EXPECT_FALSE(loaded.columnWidths.has_value());
    EXPECT_FALSE(loaded.eventsWindowSize.has_value());
    EXPECT_TRUE(save(loaded).complete());
    DWORD type = 0;
    for (const char* name : {"window_placement", "column_widths", "events_window_size"}) {
        stored(name, type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_NONE)) << name;
    }
}

TEST_F(WindowLayoutStore, ThePlacementAndTheWidthsAreSavedAsTheirBytesAndComeBack)
{
    WindowLayout layout;
    layout.placement = somePlacement();
    layout.columnWidths = ColumnWidths{60, 300, 0, 45, 70000, 120, 95, 85};
    layout.eventsWindowSize = SIZE{700, 70000};
    EXPECT_TRUE(save(layout).complete());

    DWORD type = 0;
    EXPECT_EQ(stored("window_placement", type), bytesOf(somePlacement()));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored("column_widths", type), littleEndianWidths({60, 300, 0, 45, 70000, 120, 95, 85}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored("events_window_size", type), littleEndianWidths({700, 70000}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

    WindowLayout loaded = loadWindowLayout();
    ASSERT_TRUE(loaded.placement.has_value());
    EXPECT_EQ(bytesOf(*loaded.placement), bytesOf(somePlacement()));
    EXPECT_EQ(loaded.columnWidths, layout.columnWidths);
    ASSERT_TRUE(loaded.eventsWindowSize.has_value());
    EXPECT_EQ(loaded.eventsWindowSize->cx, 700);
    EXPECT_EQ(loaded.eventsWindowSize->cy, 70000);
}

// Written by another program, or by a later version: read as never set, and kept as they are.
TEST_F(WindowLayoutStore, ValuesThatNoSaveWritesReadAsUnsetAndStayAsTheyAre)
{
    WINDOWPLACEMENT wrongLength = somePlacement();
    wrongLength.length = sizeof wrongLength + 4;
    WINDOWPLACEMENT empty = somePlacement();
    empty.rcNormalPosition = {300, 200, 300, 500};
    Bytes longer = bytesOf(somePlacement());
    longer.push_back(0);
    Bytes shorter = bytesOf(somePlacement());
    shorter.pop_back();
    const struct {
        const char* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {"window_placement", REG_BINARY, longer},
        {"window_placement", REG_BINARY, shorter},
        {"window_placement", REG_SZ, bytesOf(somePlacement())},
        {"window_placement", REG_BINARY, bytesOf(wrongLength)},
        {"window_placement", REG_BINARY, bytesOf(empty)},
        {"column_widths", REG_BINARY, littleEndianWidths({60, 110, 55, 40})},
        {"column_widths", REG_BINARY, littleEndianWidths({60, 110, 55, 40, 80, 110, 100, 90, 80})},
        {"column_widths", REG_BINARY, Bytes(22, 1)},
        {"column_widths", REG_DWORD, littleEndianWidths({60, 110, 55, 40, 80})},
        {"column_widths", REG_BINARY, littleEndianWidths({60, 110, -2, 40, 80})},
        {"events_window_size", REG_BINARY, littleEndianWidths({700})},
        {"events_window_size", REG_BINARY, littleEndianWidths({700, 400, 1})},
        {"events_window_size", REG_SZ, littleEndianWidths({700, 400})},
        {"events_window_size", REG_BINARY, littleEndianWidths({0, 400})},
        {"events_window_size", REG_BINARY, littleEndianWidths({700, -400})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.data.size()) + " bytes of type "
                     + std::to_string(c.type));
        deleteSettingsKey();
        SettingsKey(true).set(c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        WindowLayout loaded = loadWindowLayout();
        EXPECT_FALSE(loaded.placement.has_value());
        EXPECT_FALSE(loaded.columnWidths.has_value());
        EXPECT_FALSE(loaded.eventsWindowSize.has_value());
        EXPECT_TRUE(save(loaded).complete());
        DWORD type = 0;
        EXPECT_EQ(stored(c.name, type), c.data);
        EXPECT_EQ(type, c.type);
    }
}

// The first builds had five columns, and the next added the name's; the ones added since open at
// their own widths.
TEST_F(WindowLayoutStore, TheWidthsOfEarlierBuildsColumnsComeBackAndTheLaterColumnsAreUnsized)
{
    const struct {
        std::vector<std::int32_t> stored;
        ColumnWidths loaded;
    } cases[] = {
        {{60, 300, 0, 45, 70}, {60, 300, 0, 45, 70, unsizedColumn, unsizedColumn, unsizedColumn}},
        {{60, 300, 0, 45, 70, 130}, {60, 300, 0, 45, 70, 130, unsizedColumn, unsizedColumn}},
        {{60, 300, 0, 45, 70, 130, 95}, {60, 300, 0, 45, 70, 130, 95, unsizedColumn}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.size()) + " widths");
        deleteSettingsKey();
        Bytes bytes = littleEndianWidths(c.stored);
        SettingsKey(true).set("column_widths", REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
        EXPECT_EQ(loadWindowLayout().columnWidths, c.loaded);
    }
}

TEST_F(WindowLayoutStore, ASaveTheRegistryRefusesSaysSoAndLeavesThemAsTheyWere)
{
    WindowLayout first;
    first.placement = somePlacement();
    first.columnWidths = ColumnWidths{60, 110, 55, 40, 80, 110, 100, 90};
    ASSERT_TRUE(save(first).complete());

    WindowLayout second = first;
    second.placement->rcNormalPosition = {0, 0, 700, 300};
    second.columnWidths = ColumnWidths{1, 2, 3, 4, 5, 6, 7, 8};
    {
        ReadOnlySettingsKey readOnly;
        ASSERT_TRUE(readOnly.applied()) << "the key's permissions could not be narrowed";
        SaveReport report = save(second);
        EXPECT_EQ(report.failure, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(report.complete());
    }
    DWORD type = 0;
    EXPECT_EQ(stored("window_placement", type), bytesOf(somePlacement()));
    EXPECT_EQ(stored("column_widths", type), littleEndianWidths({60, 110, 55, 40, 80, 110, 100, 90}));
}

}  // namespace
