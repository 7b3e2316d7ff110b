// Which place this run keeps its settings in.
#include "app/settings_place.h"

#include "app/portable_file_place.h"
#include "app/registry_place.h"
#include "persistence/portable_place.h"

std::unique_ptr<SettingsPlace> placeOfThisRun(bool commandLine)
{
    if (const std::optional<std::wstring>& file = portableSettingsFile())
        return std::make_unique<PortableFilePlace>(*file, commandLine ? PortableFilePlace::WhenUnreadable::leaveAlone
                                                                      : PortableFilePlace::WhenUnreadable::moveAside);
    return std::make_unique<RegistryPlace>();
}
