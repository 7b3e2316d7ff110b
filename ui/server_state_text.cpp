// A server's state in the words of the "Servers" list.
#include "ui/server_state_text.h"

#include "resources/resource.h"
#include "ui/event_text.h"
#include "ui/string_table.h"

std::wstring serverStateText(HINSTANCE instance, const ServerHealth* health, bool inUse)
{
    if (health == nullptr)
        return stringTableText(instance, IDS_SERVER_NOT_RUNNING);
    if (!health->down)
        return stringTableText(instance, inUse ? IDS_SERVER_IN_USE : IDS_SERVER_STANDBY);
    wchar_t since[16];
    clockTime(health->downSince, since);
    // Hours and minutes: the seconds would only make the line longer.
    since[5] = L'\0';
    std::wstring why = serverFailureWords(instance, health->reason);
    // A probe under way shows no time left; rounded up, so that "in 0 s" never shows.
    if (health->nextProbeMs == 0)
        return stringTableText(instance, IDS_SERVER_DOWN_TRYING, static_cast<const wchar_t*>(since), why.c_str());
    return stringTableText(instance, IDS_SERVER_DOWN_SINCE, static_cast<const wchar_t*>(since), why.c_str(),
                           static_cast<unsigned>((health->nextProbeMs + 999) / 1000));
}
