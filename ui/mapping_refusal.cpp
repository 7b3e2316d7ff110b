// Why the running mappings will not take a mapping as asked, in the string table's words.
#include "ui/mapping_refusal.h"

#include "engine/ip_address.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/event_text.h"
#include "ui/string_table.h"

namespace {

// A port that no listener could open is said in the words its event would use.
std::wstring refusalText(HINSTANCE instance, const MappingRefusal& refusal)
{
    std::wstring label = portLabel(instance, refusal.localPort, refusal.name.c_str());
    const MappingValue& holder = refusal.holder;
    switch (refusal.kind) {
    case MappingRefusal::Kind::none:
        break;
    case MappingRefusal::Kind::tooManyMappings:
        return stringTableText(instance, IDS_TOO_MANY_MAPPINGS, static_cast<unsigned>(mostMappings));
    case MappingRefusal::Kind::portInUse:
        return stringTableText(instance, IDS_EVENT_PORT_IN_USE, label.c_str());
    case MappingRefusal::Kind::portClosing:
        return stringTableText(instance, IDS_EVENT_PORT_CLOSING, label.c_str());
    case MappingRefusal::Kind::portNotOpened:
        return stringTableText(instance, IDS_EVENT_PORT_NOT_OPENED, label.c_str(), refusal.error);
    case MappingRefusal::Kind::portHeld: {
        if (!holder.name.empty())
            return stringTableText(instance, IDS_PORT_HELD_BY_NAMED, label.c_str(), fromUtf8(holder.name.c_str()).c_str());
        // An IPv6 address stands in brackets before its port, as in the events.
        std::wstring address = fromAnsi(holder.address.c_str());
        if (isBareIpv6(holder.address.c_str()))
            address = L"[" + address + L"]";
        return stringTableText(instance, IDS_PORT_HELD_BY_MAPPING, label.c_str(), address.c_str(),
                               static_cast<unsigned>(holder.remotePort));
    }
    }
    return {};
}

}  // namespace

Verdict refusalVerdict(HINSTANCE instance, const MappingRefusal& refusal)
{
    if (!refusal.refused())
        return {};
    return ::refusal(refusal.atLocalPort ? IDC_LOCAL_PORT : 0, refusalText(instance, refusal));
}
