// The one save that both Exit and the end of a Windows session run.
#include "persistence/save_all.h"

#include "persistence/mapping_details.h"
#include "persistence/registry_key.h"
#include "persistence/saved_mappings.h"
#include "persistence/window_layout_store.h"

#include <new>

namespace {

// Writes the mappings that records can carry into a fresh block: the list may have shrunk since
// the block it was loaded from was filled. Gives, for each mapping, whether it has a record.
std::vector<bool> fillFreshBlock(ByteBuffer& buffer, const std::vector<MappingValue>& mappings)
{
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    return buffer.base != nullptr ? saveMappings(buffer, mappings) : std::vector<bool>();
}

}  // namespace

SaveReport saveAll(HKEY key, ByteBuffer& buffer, const SettingsValue& settings,
                   const std::vector<MappingValue>& mappings, const WindowLayout& layout)
{
    std::vector<bool> recorded = fillFreshBlock(buffer, mappings);
    SaveReport report = saveSettings(key, settings, buffer);
    // The details say which mappings have records, so they go only with the records they name.
    if (buffer.base != nullptr && !settings.unreadable.list && !settings.unreadable.details)
        saveMappingDetails(key, mappingDetailsText(mappings, recorded), report);
    saveWindowLayout(key, layout, report);
    report.listNotSaved = buffer.base == nullptr;
    return report;
}

SaveReport saveAll(ByteBuffer& buffer, const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                   const WindowLayout& layout)
{
    RegistryKey key(settingsKeyPath, KEY_SET_VALUE, true);
    if (key.handle() != nullptr)
        return saveAll(key.handle(), buffer, settings, mappings, layout);
    SaveReport report;
    report.failure = key.status();
    fillFreshBlock(buffer, mappings);
    report.listNotSaved = buffer.base == nullptr;
    return report;
}
