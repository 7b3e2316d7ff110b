// A server's state and kind in the words of the "Servers" list.
#include "ui/server_state_text.h"

#include "resources/resource.h"
#include "ui/event_text.h"
#include "ui/string_table.h"

#include <iterator>

std::wstring serverKindText(HINSTANCE instance, ServerKind kind)
{
    // In ServerKind's order.
    constexpr UINT texts[] = {IDS_KIND_SOCKS5, IDS_KIND_HTTP, IDS_KIND_DIRECT, IDS_KIND_WINDOWS_PROXY, IDS_KIND_SOCKS4A};
    static_assert(std::size(texts) == serverKindCount && static_cast<int>(ServerKind::socks4a) == serverKindCount - 1);
    auto at = static_cast<std::size_t>(kind);
    return stringTableText(instance, at < std::size(texts) ? texts[at] : IDS_KIND_SOCKS5);
}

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
