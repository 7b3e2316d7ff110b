// The one save that both Exit and the end of a Windows session run.
#include "persistence/save_all.h"

#include "persistence/saved_mappings.h"
#include "persistence/settings_store.h"

#include <new>

namespace {

// A fresh block: the list may have shrunk since the block it was loaded from was filled.
void fillFreshBlock(ByteBuffer& buffer, const std::vector<MappingValue>& mappings)
{
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    if (buffer.base != nullptr)
        saveMappings(buffer, mappings);
}

}  // namespace

void saveAll(HKEY key, ByteBuffer& buffer, const SettingsValue& settings, const std::vector<MappingValue>& mappings)
{
    fillFreshBlock(buffer, mappings);
    saveSettings(key, settings, buffer);
}

void saveAll(ByteBuffer& buffer, const SettingsValue& settings, const std::vector<MappingValue>& mappings)
{
    fillFreshBlock(buffer, mappings);
    saveSettings(settings, buffer);
}
