// The one save that both Exit and the end of a Windows session run.
#include "persistence/save_all.h"

#include "persistence/saved_mappings.h"
#include "persistence/settings_store.h"

#include <new>

void saveAll(ByteBuffer& buffer)
{
    // A fresh block: the list may have shrunk since the block it was loaded from was filled.
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    if (buffer.base != nullptr)
        saveMappings(buffer);
    saveSettings(buffer);
}
