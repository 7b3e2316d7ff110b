// The settings in the current user's registry, under HKEY_CURRENT_USER\Software\Quillor.
#include "app/registry_place.h"

#include "app/app_state.h"
#include "app/save_problems.h"
#include "persistence/mapping_details.h"
#include "persistence/registry_key.h"
#include "persistence/save_all.h"
#include "persistence/saved_mappings.h"
#include "persistence/settings_store.h"
#include "persistence/unreadable_copy.h"
#include "persistence/window_layout_store.h"
#include "ui/kept_value_text.h"

#include <new>
#include <utility>

namespace {

// Each value that a load may find unreadable, by its name under the key.
constexpr std::pair<const char*, bool UnreadableValues::*> unreadableValueNames[] = {
    {"socks_addr", &UnreadableValues::host},
    {"socks_port", &UnreadableValues::port},
    {"savedata", &UnreadableValues::list},
    {"mapping_details", &UnreadableValues::details},
    {"lan_clients", &UnreadableValues::lanClients},
    {"remote_dns", &UnreadableValues::remoteNames},
    {"ready_connection", &UnreadableValues::readyConnection},
    {"notify_failures", &UnreadableValues::notifyFailures},
    {"log_file", &UnreadableValues::logFile},
    {"keep_alive", &UnreadableValues::keepAlive},
    {"allowed_clients", &UnreadableValues::allowedClients},
    {"socks_user", &UnreadableValues::user},
    {"socks_password", &UnreadableValues::password},
    {"socks_servers", &UnreadableValues::servers},
};

}  // namespace

KeptSettings RegistryPlace::load()
{
    KeptSettings kept;
    // Without a block only the settings load; the list starts empty.
    buffer.attach(new (std::nothrow) std::uint8_t[savedListSize]);
    kept.settings = loadSettings(buffer);
    MappingDetailsRead details = loadMappingDetails();
    kept.settings.unreadable.details = details.unreadable;
    bool recordsUnreadable = false;
    std::vector<MappingValue> records = loadMappings(buffer, recordsUnreadable);
    kept.settings.unreadable.list = kept.settings.unreadable.list || recordsUnreadable;
    kept.mappings = mergeSavedList(records, kept.settings.unreadable.list, details.details);
    kept.layout = loadWindowLayout();
    keepUnreadable(kept);
    return kept;
}

void RegistryPlace::keepUnreadable(KeptSettings& kept)
{
    UnreadableValues& unreadable = kept.settings.unreadable;
    RegistryKey key(settingsKeyPath, KEY_QUERY_VALUE | KEY_SET_VALUE, false);
    for (const auto& [name, mark] : unreadableValueNames) {
        if (!(unreadable.*mark))
            continue;
        UnreadableCopy copy;
        copy.failure = key.status();
        if (key.handle() != nullptr)
            copy = keepUnreadableCopy(key.handle(), name);
        if (copy.failure != ERROR_SUCCESS)
            neverWritten.*mark = true;
        kept.keptValues.push_back({name, copy.name, static_cast<int>(copy.failure)});
        // The list's values are the user's mappings, and the servers' list is as much the user's
        // own: said in a box the first time; a setting goes back to its default, which the
        // settings dialog shows, and a password asks for itself.
        bool ofTheList = mark == &UnreadableValues::list || mark == &UnreadableValues::details
                         || mark == &UnreadableValues::servers;
        if ((ofTheList && copy.made) || (copy.failure != ERROR_SUCCESS && mark != &UnreadableValues::password))
            addParagraph(kept.notice, keptValueText(appInstance, name, copy.name.c_str(), copy.failure));
    }
}

std::wstring RegistryPlace::save(const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                                 const WindowLayout& layout)
{
    SettingsValue saved = settings;
    for (const auto& [name, mark] : unreadableValueNames)
        saved.unreadable.*mark = saved.unreadable.*mark || neverWritten.*mark;
    return saveProblems(saveAll(buffer, saved, mappings, layout));
}
