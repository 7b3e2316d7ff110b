// The settings as the user last confirmed them, applied to the engine, how the user left the
// main window, and the one save.
#include "app/confirmed_settings.h"

#include "app/app_state.h"
#include "app/engine_values.h"
#include "app/save_problems.h"
#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "persistence/save_all.h"
#include "persistence/saved_mappings.h"
#include "persistence/settings_store.h"
#include "persistence/sign_in_start.h"
#include "persistence/unicode_text.h"
#include "persistence/window_layout_store.h"
#include "resources/resource.h"
#include "ui/string_table.h"

#include <cstring>
#include <new>

namespace {

// Refused at the local port when another mapping than the one at `row` (-1 for a new one)
// forwards that port already: the second listener could never open.
Verdict portFree(const MappingValue& mapping, int row)
{
    for (int index = 0; PortMapping* other = getMapping(index); ++index) {
        if (index == row || other->localPort() != mapping.localPort)
            continue;
        Verdict verdict;
        verdict.taken = false;
        verdict.field = IDC_LOCAL_PORT;
        verdict.message = stringTableText(appInstance, IDS_PORT_FORWARDED, static_cast<unsigned>(mapping.localPort),
                                          fromAnsi(other->address()).c_str(), static_cast<unsigned>(other->remotePort()));
        return verdict;
    }
    return {};
}

// Refused at the local port when no listener could open on it now, in the words its event would
// use: the dialog stays open with what was typed, rather than a mapping that fails at once.
Verdict portOpens(std::uint16_t localPort)
{
    int error = 0;
    if (canListenOn(localPort, error))
        return {};
    Verdict verdict;
    verdict.taken = false;
    verdict.field = IDC_LOCAL_PORT;
    verdict.message = error == WSAEADDRINUSE
                          ? stringTableText(appInstance, IDS_EVENT_PORT_IN_USE, static_cast<unsigned>(localPort))
                          : stringTableText(appInstance, IDS_EVENT_PORT_NOT_OPENED, static_cast<unsigned>(localPort), error);
    return verdict;
}

// What stays unreadable of what was found: a setting that the user changed is the user's to keep.
UnreadableValues stillUnreadable(const SettingsValue& before, const SettingsValue& after)
{
    UnreadableValues left = before.unreadable;
    left.host = left.host && std::strcmp(before.host, after.host) == 0;
    left.port = left.port && before.port == after.port;
    left.lanClients = left.lanClients && before.lanClients == after.lanClients;
    left.remoteNames = left.remoteNames && before.remoteNames == after.remoteNames;
    left.readyConnection = left.readyConnection && before.readyConnection == after.readyConnection;
    left.notifyFailures = left.notifyFailures && before.notifyFailures == after.notifyFailures;
    left.user = left.user && std::strcmp(before.user, after.user) == 0;
    left.password = left.password && std::strcmp(before.password, after.password) == 0;
    return left;
}

}  // namespace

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

std::wstring ConfirmedSettings::saveNow()
{
    return saveProblems(saveAll(buffer, confirmed, mappingValues(), layout));
}

void ConfirmedSettings::save()
{
    std::wstring problems = saveNow();
    // At Exit the window is gone already; the box stands on its own, in front.
    if (!problems.empty())
        MessageBoxW(nullptr, problems.c_str(), L"Quillor", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

Verdict ConfirmedSettings::saveTheList()
{
    confirmed.unreadable.list = false;
    Verdict verdict;
    verdict.message = saveNow();
    return verdict;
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
    UnreadableValues unreadable = stillUnreadable(confirmed, settings);
    confirmed = settings;
    confirmed.unreadable = unreadable;
    // The secret goes when the user turns the login off, so a user typed later does not bring it back.
    if (confirmed.user[0] == '\0' && !unreadable.user) {
        wipe(confirmed.password, sizeof confirmed.password);
        confirmed.unreadable.password = false;
    }
    applyToEngine(confirmed);
    // The Run key is the one setting that may be refused; everything above stands either way.
    Verdict verdict;
    if (settings.startAtSignIn != startsAtSignIn() && !setStartAtSignIn(settings.startAtSignIn))
        verdict.message =
            stringTableText(appInstance, settings.startAtSignIn ? IDS_SIGN_IN_NOT_SET : IDS_SIGN_IN_NOT_REMOVED);
    addParagraph(verdict.message, saveNow());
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
    Verdict verdict = portFree(mapping, -1);
    if (verdict.taken)
        verdict = portOpens(mapping.localPort);
    if (!verdict.taken)
        return verdict;
    if (!appendMapping(mapping)) {
        verdict.taken = false;
        verdict.message = stringTableText(appInstance, IDS_NO_MEMORY_FOR_MAPPING);
        return verdict;
    }
    return saveTheList();
}

Verdict ConfirmedSettings::confirmMappingChange(int row, const MappingValue& mapping)
{
    PortMapping* changed = getMapping(row);
    if (changed == nullptr)
        return {};
    Verdict verdict = portFree(mapping, row);
    // The port it listens on already is its own; one it moves to must be free.
    if (verdict.taken && mapping.localPort != changed->localPort())
        verdict = portOpens(mapping.localPort);
    if (!verdict.taken)
        return verdict;
    applyTo(*changed, mapping);
    return saveTheList();
}

Verdict ConfirmedSettings::deleteMappingAt(int row)
{
    deleteMapping(row);
    return saveTheList();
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

void ConfirmedSettings::eventsWindowSized(SIZE at96)
{
    layout.eventsWindowSize = at96;
}

void ConfirmedSettings::sessionEnds()
{
    save();
}

void ConfirmedSettings::exit()
{
    appRunning = 0;
    // Sent from another program (an installer, a script), Exit runs inside GetMessageW, and the
    // loop would not look at appRunning until some message is posted: this is one.
    PostQuitMessage(0);
}
