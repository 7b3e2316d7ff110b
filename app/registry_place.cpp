// The settings in the current user's registry, under HKEY_CURRENT_USER\Software\Quillor.
#include "app/registry_place.h"

#include "app/save_problems.h"
#include "persistence/mapping_details.h"
#include "persistence/save_all.h"
#include "persistence/saved_mappings.h"
#include "persistence/settings_store.h"
#include "persistence/window_layout_store.h"

#include <new>

KeptSettings RegistryPlace::load()
{
    KeptSettings kept;
    // Without a block only the settings load; the list starts empty.
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    kept.settings = loadSettings(buffer);
    MappingDetailsRead details = loadMappingDetails();
    kept.settings.unreadable.details = details.unreadable;
    kept.mappings = mergeSavedList(loadMappings(buffer), kept.settings.unreadable.list, details.details);
    kept.layout = loadWindowLayout();
    return kept;
}

std::wstring RegistryPlace::save(const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                                 const WindowLayout& layout)
{
    return saveProblems(saveAll(buffer, settings, mappings, layout));
}
