// The windows' places, sizes and column widths in the current user's registry.
#include "persistence/window_layout_store.h"

#include "persistence/registry_key.h"

#include <cstdint>

namespace {

constexpr char placementName[] = "window_placement";
constexpr char widthsName[] = "column_widths";
constexpr DWORD widthsSize = sizeof(ColumnWidths);
// The first builds kept the five columns they had.
constexpr DWORD firstWidthsSize = 5 * 4;
constexpr char eventsSizeName[] = "events_window_size";
constexpr DWORD eventsSizeBytes = 8;

// The value's bytes when it is REG_BINARY of exactly `size` bytes; false otherwise.
bool readBinary(HKEY key, const char* name, void* data, DWORD size)
{
    DWORD type = REG_NONE;
    // Goes in as the room in the buffer and comes back as the bytes stored: a longer value fails
    // the call, a shorter one is caught by the comparison with size.
    DWORD stored = size;
    return RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(data), &stored) == ERROR_SUCCESS
           && type == REG_BINARY && stored == size;
}

// The size of a REG_BINARY value that holds whole widths, from the first builds' five to all of
// today's; 0 for any other value.
DWORD widthsStored(HKEY key)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, widthsName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY
        || size < firstWidthsSize || size > widthsSize || size % 4 != 0)
        return 0;
    return size;
}

std::optional<WINDOWPLACEMENT> readPlacement(HKEY key)
{
    WINDOWPLACEMENT placement = {};
    if (!readBinary(key, placementName, &placement, sizeof placement) || placement.length != sizeof placement)
        return std::nullopt;
    const RECT& normal = placement.rcNormalPosition;
    // An empty or inverted rectangle would give a window without any area.
    if (normal.right <= normal.left || normal.bottom <= normal.top)
        return std::nullopt;
    return placement;
}

std::int32_t littleEndian32(const std::uint8_t* at)
{
    return static_cast<std::int32_t>(at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24);
}

void putLittleEndian32(std::int32_t value, std::uint8_t* at)
{
    for (int byte = 0; byte < 4; ++byte)
        at[byte] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * byte));
}

std::optional<ColumnWidths> readWidths(HKEY key)
{
    std::uint8_t bytes[widthsSize];
    DWORD size = widthsStored(key);
    if (size == 0 || !readBinary(key, widthsName, bytes, size))
        return std::nullopt;
    ColumnWidths widths;
    widths.fill(unsizedColumn);
    for (size_t column = 0; column < size / 4; ++column) {
        widths[column] = littleEndian32(bytes + 4 * column);
        // The list view keeps no width below 0; only a column kept unsized is, and such a value
        // was not written by a save.
        if (widths[column] < 0 && widths[column] != unsizedColumn)
            return std::nullopt;
    }
    return widths;
}

std::optional<SIZE> readEventsSize(HKEY key)
{
    std::uint8_t bytes[eventsSizeBytes];
    if (!readBinary(key, eventsSizeName, bytes, eventsSizeBytes))
        return std::nullopt;
    SIZE size = {littleEndian32(bytes), littleEndian32(bytes + 4)};
    // A save writes only the size of a window that was there.
    if (size.cx <= 0 || size.cy <= 0)
        return std::nullopt;
    return size;
}

void noteResult(LSTATUS result, SaveReport& report)
{
    // The first error stays: with 5 noted, a later 8 is dropped, and a later success does not
    // clear it.
    if (result != ERROR_SUCCESS && report.failure == ERROR_SUCCESS)
        report.failure = result;
}

}  // namespace

WindowLayout loadWindowLayout()
{
    WindowLayout layout;
    RegistryKey key(settingsKeyPath, KEY_QUERY_VALUE, false);
    if (key.handle() == nullptr)
        return layout;
    layout.placement = readPlacement(key.handle());
    layout.columnWidths = readWidths(key.handle());
    layout.eventsWindowSize = readEventsSize(key.handle());
    return layout;
}

void saveWindowLayout(HKEY key, const WindowLayout& layout, SaveReport& report)
{
    if (layout.placement) {
        WINDOWPLACEMENT placement = *layout.placement;
        placement.length = sizeof placement;
        noteResult(RegSetValueExA(key, placementName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&placement),
                                  sizeof placement),
                   report);
    }
    if (layout.columnWidths) {
        std::uint8_t bytes[widthsSize];
        for (size_t column = 0; column < layout.columnWidths->size(); ++column)
            putLittleEndian32((*layout.columnWidths)[column], bytes + 4 * column);
        noteResult(RegSetValueExA(key, widthsName, 0, REG_BINARY, bytes, widthsSize), report);
    }
    if (layout.eventsWindowSize) {
        std::uint8_t bytes[eventsSizeBytes];
        putLittleEndian32(layout.eventsWindowSize->cx, bytes);
        putLittleEndian32(layout.eventsWindowSize->cy, bytes + 4);
        noteResult(RegSetValueExA(key, eventsSizeName, 0, REG_BINARY, bytes, eventsSizeBytes), report);
    }
}
