// What start says of a registry value it could not read.
#include "ui/kept_value_text.h"

#include "resources/resource.h"
#include "ui/string_table.h"
#include "ui/windows_error_text.h"

#include <cstring>

// Picks the sentence for what could not be read: a failed copy is told first, with its reason, and
// otherwise the value's name decides.
std::wstring keptValueText(HINSTANCE module, const char* value, const char* copy, LSTATUS failure)
{
    // Registry names here are plain ASCII.
    const std::wstring valueName(value, value + std::strlen(value)), copyName(copy, copy + std::strlen(copy));
    // The copy's name is not used here, yet it must be a valid string even then, as its length is
    // taken above.
    if (failure != ERROR_SUCCESS)
        return stringTableText(module, IDS_KEPT_NOT_COPIED, valueName.c_str(),
                               windowsErrorText(module, static_cast<DWORD>(failure)).c_str());
    if (std::strcmp(value, keptFileValue) == 0)
        return stringTableText(module, IDS_KEPT_FILE, copyName.c_str());
    if (std::strcmp(value, "mapping_details") == 0)
        return stringTableText(module, IDS_KEPT_DETAILS, copyName.c_str());
    if (std::strcmp(value, "socks_servers") == 0)
        return stringTableText(module, IDS_KEPT_SERVERS, copyName.c_str());
    if (std::strcmp(value, "savedata") == 0)
        return stringTableText(module, IDS_KEPT_LIST, copyName.c_str());
    // Any name not listed above is shown as it stands.
    return stringTableText(module, IDS_KEPT_SETTING, valueName.c_str(), copyName.c_str());
}
