// The settings in the current user's registry, under HKEY_CURRENT_USER\Software\Quillor.
#pragma once

#include "app/settings_place.h"
#include "persistence/byte_buffer.h"

class RegistryPlace final : public SettingsPlace {
public:
    // The settings store's values, and the list of "savedata" with the names and switches of
    // "mapping_details" beside it.
    KeptSettings load() override;
    // The one save of save_all.h; a message box is not its business.
    std::wstring save(const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                      const WindowLayout& layout) override;

private:
    // Copies each value that could not be read aside, says so in Recent events, and in the
    // notice for the mapping list's values where the copy is new or could not be made.
    void keepUnreadable(KeptSettings& kept);

    // Serves the whole run: the saved list is read into it at start-up, and written from it.
    ByteBuffer buffer;
    // The values that could be neither read nor copied aside: no save of this run writes them.
    UnreadableValues neverWritten;
};
