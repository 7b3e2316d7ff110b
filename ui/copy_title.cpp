// What tells this copy of Quillor from another in its title, tray tip and About box.
#include "ui/copy_title.h"

#include "persistence/portable_place.h"
#include "resources/resource.h"
#include "ui/string_table.h"

std::wstring mainWindowTitle(HINSTANCE module)
{
    const std::optional<std::wstring>& file = portableSettingsFile();
    if (!file)
        return stringTableText(module, IDS_APP_NAME);
    return stringTableText(module, IDS_PORTABLE_TITLE, file->c_str());
}

void trayTip(HINSTANCE module, const std::wstring& first, wchar_t (&tip)[128])
{
    std::wstring text = first;
    if (const std::optional<std::wstring>& file = portableSettingsFile()) {
        std::wstring line = stringTableText(module, IDS_PORTABLE_TIP, file->c_str());
        const std::size_t room = ARRAYSIZE(tip) - 1;
        // The file's name and the folders nearest it tell it best; the drive goes first.
        if (text.size() + 1 + line.size() > room) {
            std::wstring mark = stringTableText(module, IDS_PORTABLE_TIP, L"\x2026");
            std::size_t keep = room > text.size() + 1 + mark.size() ? room - text.size() - 1 - mark.size() : 0;
            line = mark + file->substr(file->size() > keep ? file->size() - keep : 0);
        }
        text += L"\n" + line;
    }
    lstrcpynW(tip, text.c_str(), ARRAYSIZE(tip));
}

std::wstring settingsPlaceText(HINSTANCE module)
{
    const std::optional<std::wstring>& file = portableSettingsFile();
    if (!file)
        return stringTableText(module, IDS_ABOUT_INSTALLED);
    return stringTableText(module, IDS_ABOUT_PORTABLE, file->c_str());
}
