// The settings as the user last confirmed them, applied to the engine, how the user left the
// main window, and the one save.
#include "app/confirmed_settings.h"

#include "app/app_state.h"
#include "app/engine_values.h"
#include "app/resource_text.h"
#include "app/save_problems.h"
#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "persistence/save_all.h"
#include "persistence/saved_mappings.h"
#include "persistence/settings_store.h"
#include "persistence/sign_in_start.h"
#include "persistence/window_layout_store.h"
#include "resources/resource.h"

#include <new>

void ConfirmedSettings::load()
{
    // Without a block only the settings load; the list starts empty.
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    confirmed = loadSettings(buffer);
    applyToEngine(confirmed);
    createMappingList();
    appendMappings(loadMappings(buffer));
    layout = loadWindowLayout();
}

void ConfirmedSettings::save()
{
    std::string problems = saveProblems(saveAll(buffer, confirmed, mappingValues(), layout));
    // At Exit the window is gone already; the box stands on its own, in front.
    if (!problems.empty())
        MessageBoxA(nullptr, problems.c_str(), "Quillor", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

SettingsValue ConfirmedSettings::settings() const
{
    SettingsValue shown = confirmed;
    // Read anew each time: the installer, or the user, may have changed it meanwhile.
    shown.startAtSignIn = startsAtSignIn();
    return shown;
}

Verdict ConfirmedSettings::confirmSettings(const SettingsValue& settings)
{
    confirmed = settings;
    // The secret goes when the login goes, so a user typed later does not bring it back.
    if (confirmed.user[0] == '\0')
        wipe(confirmed.password, sizeof confirmed.password);
    applyToEngine(confirmed);
    // The Run key is the one setting that is written at once, and the one that may be refused;
    // everything above stands either way.
    Verdict verdict;
    if (settings.startAtSignIn != startsAtSignIn() && !setStartAtSignIn(settings.startAtSignIn))
        verdict.message = resourceText(settings.startAtSignIn ? IDS_SIGN_IN_NOT_SET : IDS_SIGN_IN_NOT_REMOVED);
    return verdict;
}

bool ConfirmedSettings::mappingAt(int row, MappingValue& mapping) const
{
    PortMapping* shown = getMapping(row);
    if (shown == nullptr)
        return false;
    mapping = valueOf(*shown);
    return true;
}

Verdict ConfirmedSettings::confirmNewMapping(const MappingValue& mapping)
{
    Verdict verdict;
    if (!appendMapping(mapping)) {
        verdict.taken = false;
        verdict.message = resourceText(IDS_NO_MEMORY_FOR_MAPPING);
    }
    return verdict;
}

Verdict ConfirmedSettings::confirmMappingChange(int row, const MappingValue& mapping)
{
    if (PortMapping* changed = getMapping(row))
        applyTo(*changed, mapping);
    return {};
}

void ConfirmedSettings::deleteMappingAt(int row)
{
    deleteMapping(row);
}

WindowLayout ConfirmedSettings::windowLayout() const
{
    return layout;
}

void ConfirmedSettings::windowPlaced(const WINDOWPLACEMENT& placement)
{
    layout.placement = placement;
}

void ConfirmedSettings::columnsSized(const ColumnWidths& widths)
{
    layout.columnWidths = widths;
}

void ConfirmedSettings::sessionEnds()
{
    save();
}

void ConfirmedSettings::exit()
{
    appRunning = 0;
    // Sent from another program (an installer, a script), Exit runs inside GetMessageA, and the
    // loop would not look at appRunning until some message is posted: this is one.
    PostQuitMessage(0);
}
