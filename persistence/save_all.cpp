// The one save that both Exit and the end of a Windows session run.
#include "persistence/save_all.h"

#include "persistence/registry_key.h"
#include "persistence/saved_mappings.h"
#include "persistence/window_layout_store.h"

#include <algorithm>
#include <new>

namespace {

// Writes the mappings into a fresh block: the list may have shrunk since the block it was
// loaded from was filled. Gives how many had no room.
int fillFreshBlock(ByteBuffer& buffer, const std::vector<MappingValue>& mappings)
{
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    return buffer.base != nullptr ? saveMappings(buffer, mappings) : 0;
}

SaveReport withList(SaveReport report, const ByteBuffer& buffer, int leftOut, const std::vector<MappingValue>& mappings)
{
    report.listNotSaved = buffer.base == nullptr;
    report.mappingsLeftOut = leftOut;
    // A mapping without an address has no record to be saved in, and so none to miss.
    report.mappingCount = static_cast<int>(std::count_if(
        mappings.begin(), mappings.end(), [](const MappingValue& mapping) { return mapping.address[0] != '\0'; }));
    return report;
}

}  // namespace

SaveReport saveAll(HKEY key, ByteBuffer& buffer, const SettingsValue& settings,
                   const std::vector<MappingValue>& mappings, const WindowLayout& layout)
{
    int leftOut = fillFreshBlock(buffer, mappings);
    SaveReport report = saveSettings(key, settings, buffer);
    saveWindowLayout(key, layout, report);
    return withList(report, buffer, leftOut, mappings);
}

SaveReport saveAll(ByteBuffer& buffer, const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                   const WindowLayout& layout)
{
    RegistryKey key(settingsKeyPath, KEY_SET_VALUE, true);
    if (key.handle() != nullptr)
        return saveAll(key.handle(), buffer, settings, mappings, layout);
    SaveReport report;
    report.failure = key.status();
    int leftOut = fillFreshBlock(buffer, mappings);
    return withList(report, buffer, leftOut, mappings);
}
