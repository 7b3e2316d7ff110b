// The settings as the user last confirmed them, applied to the engine, how the user left the
// main window, and the one save.
#include "app/confirmed_settings.h"

#include "app/app_state.h"
#include "app/save_problems.h"
#include "persistence/sign_in_start.h"
#include "resources/resource.h"
#include "ui/string_table.h"

#include <cstring>

namespace {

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
    left.logFile = left.logFile && before.logFile == after.logFile;
    left.keepAlive = left.keepAlive && before.keepAlive == after.keepAlive;
    left.allowedClients = left.allowedClients && before.allowedClients == after.allowedClients;
    left.user = left.user && std::strcmp(before.user, after.user) == 0;
    left.password = left.password && std::strcmp(before.password, after.password) == 0;
    // The pinned choice lives in the servers' value too: a pin chosen is a change of that value.
    // So do the first server's kind and an HTTP proxy's boxes, which the older values cannot hold.
    left.servers = left.servers && before.serverName == after.serverName && before.laterServers == after.laterServers
                   && before.pinnedServer == after.pinnedServer && before.serverKind == after.serverKind
                   && before.loginAtOnce == after.loginAtOnce && before.windowsSignIn == after.windowsSignIn;
    return left;
}

}  // namespace

void ConfirmedSettings::load()
{
    KeptSettings kept = place->load();
    for (const KeptSettings::KeptValue& value : kept.keptValues)
        running.recordValueKept(value.value.c_str(), value.copy.c_str(), value.error);
    confirmed = kept.settings;
    running.applySettings(confirmed);
    running.load(kept.mappings);
    layout = kept.layout;
    startNotice = kept.notice;
    passwordAsk = kept.passwordAsk;
}

std::wstring ConfirmedSettings::saveNow()
{
    return place->save(confirmed, running.values(), layout);
}

void ConfirmedSettings::save()
{
    // The last chance: what is not saved now is lost, however often it was said before.
    place->sayNextFailure();
    std::wstring problems = saveNow();
    // At Exit the window is gone already; the box stands on its own, in front.
    if (!problems.empty())
        MessageBoxW(nullptr, problems.c_str(), stringTableText(appInstance, IDS_APP_NAME).c_str(),
                    MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

Verdict ConfirmedSettings::saveTheList()
{
    confirmed.unreadable.list = false;
    confirmed.unreadable.details = false;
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
    running.applySettings(confirmed);
    // The Run key is the one setting that may be refused; everything above stands either way.
    Verdict verdict;
    if (settings.startAtSignIn != startsAtSignIn() && !setStartAtSignIn(settings.startAtSignIn))
        verdict.message =
            stringTableText(appInstance, settings.startAtSignIn ? IDS_SIGN_IN_NOT_SET : IDS_SIGN_IN_NOT_REMOVED);
    addParagraph(verdict.message, saveNow());
    return verdict;
}

Verdict ConfirmedSettings::confirmServers(const SettingsValue& settings, const ServerRenames& renames)
{
    // The mappings first, so that the settings' save below keeps the list and the mappings that
    // name its servers at once; changed, the list is the user's to keep, as after any other change.
    if (running.followServerRenames(renames)) {
        confirmed.unreadable.list = false;
        confirmed.unreadable.details = false;
    }
    return confirmSettings(settings);
}

bool ConfirmedSettings::mappingAt(int row, MappingValue& mapping) const
{
    return running.valueAt(row, mapping);
}

Verdict ConfirmedSettings::confirmNewMapping(const MappingValue& mapping)
{
    Verdict verdict = refusalVerdict(appInstance, running.check(mapping, -1));
    if (!verdict.taken)
        return verdict;
    if (!running.addMapping(mapping))
        return refusal(0, stringTableText(appInstance, IDS_NO_MEMORY_FOR_MAPPING));
    return saveTheList();
}

Verdict ConfirmedSettings::confirmMappingChange(int row, const MappingValue& mapping)
{
    if (row < 0 || row >= running.rowCount())
        return {};
    Verdict verdict = refusalVerdict(appInstance, running.check(mapping, row));
    if (!verdict.taken)
        return verdict;
    running.changeMapping(row, mapping);
    return saveTheList();
}

Verdict ConfirmedSettings::switchMapping(int row, bool on)
{
    MappingValue before;
    if (!running.valueAt(row, before) || before.forwarding == on)
        return {};
    Verdict verdict = refusalVerdict(appInstance, running.setForwarding(row, on));
    if (!verdict.taken)
        return verdict;
    return saveTheList();
}

Verdict ConfirmedSettings::deleteMappingAt(int row)
{
    running.deleteMapping(row);
    return saveTheList();
}

Verdict ConfirmedSettings::takeImported(const SettingsValue& settings, const std::vector<MappingValue>& list,
                                        bool replacing)
{
    confirmed = settings;
    running.applySettings(confirmed);
    if (replacing)
        running.destroyAllMappings();
    bool whole = true;
    for (std::size_t row = static_cast<std::size_t>(running.rowCount()); whole && row < list.size(); ++row)
        whole = running.addMapping(list[row]);
    Verdict verdict;
    verdict.message = saveNow();
    if (!whole)
        addParagraph(verdict.message, stringTableText(appInstance, IDS_IMPORT_NO_MEMORY));
    return verdict;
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

void ConfirmedSettings::networkChanged()
{
    running.networkChanged();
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
