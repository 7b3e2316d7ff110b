// What the main window shows of failures beyond the row images.
#include "ui/failure_display.h"

#include "ui/event_text.h"
#include "ui/failure_notices.h"
#include "ui/server_notices.h"
#include "ui/tray_status.h"

#include <shellapi.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// The UI thread alone uses these.
FailureNotices notices;
int noticesShown = 0;
ServerNotices serverNotices;
int serverNoticesCount = 0;
std::wstring lastServerText;
// The servers as last read, read again only when they changed.
bool serversRead = false;
std::uint32_t serversReadAt = 0;
std::wstring serverLine;

// The tip's servers' line, and a notice of each server that went down or answers again.
void showServers(HWND window, HINSTANCE instance, const ServerStates& servers, bool notify, std::uint64_t nowMs)
{
    std::uint32_t version = servers.version();
    if (!serversRead || version != serversReadAt) {
        serversRead = true;
        serversReadAt = version;
        std::vector<ServerState> states = servers.serverStates();
        serverLine = laterServerLine(instance, states, servers.pinnedServer());
        serverNotices.see(states);
    }
    std::deque<MappingEvent>& untold = serverNotices.untold();
    // With notices off a change is still taken as told, so that turning them on later does not
    // bring up old ones.
    if (!notify) {
        untold.clear();
        return;
    }
    if (!serverNotices.due(nowMs))
        return;
    // As many changes as the notice has room for, each whole; the rest come in the next one.
    std::wstring text;
    constexpr std::size_t room = ARRAYSIZE(NOTIFYICONDATAW{}.szInfo) - 1;
    while (!untold.empty()) {
        wchar_t line[eventTextSize];
        eventText(instance, untold.front(), line);
        std::size_t length = text.size() + (text.empty() ? 0 : 1) + static_cast<std::size_t>(lstrlenW(line));
        if (!text.empty() && length > room)
            break;
        text += (text.empty() ? L"" : L"\n") + std::wstring(line);
        untold.pop_front();
    }
    showFailureNotice(window, text.c_str());
    serverNoticesCount++;
    lastServerText = text;
    serverNotices.told(nowMs);
}

}  // namespace

bool rowFails(const MappingRow& row)
{
    return row.value.forwarding && row.status == MappingStatus::Failed;
}

bool failedRowTip(HINSTANCE instance, const MappingRow& row, wchar_t* out, int size)
{
    if (!rowFails(row) || !row.hasFailure)
        return false;
    wchar_t time[16], text[eventTextSize];
    eventTime(row.lastFailure, time);
    eventText(instance, row.lastFailure, text);
    wsprintfW(out, L"%.15s  ", time);
    int used = lstrlenW(out);
    lstrcpynW(out + used, text, size - used);
    return true;
}

void showFailures(HWND window, HINSTANCE instance, HICON plainIcon, const MappingRows& rows, bool notify,
                  std::uint64_t nowMs, const ServerStates* servers)
{
    int failing = 0;
    MappingRow row;
    notices.beginPass();
    for (int index = 0; rows.rowAt(index, row); ++index) {
        bool failed = rowFails(row);
        failing += failed;
        notices.see(row.id, failed);
    }
    notices.endPass();
    if (servers != nullptr)
        showServers(window, instance, *servers, notify, nowMs);
    showFailingCount(window, instance, plainIcon, failing, servers != nullptr ? serverLine : std::wstring());

    // With notices off a failure is still taken as told, so that turning them on later does not
    // bring up old ones.
    std::uint32_t due;
    if (!notices.due(nowMs, due) || !notify)
        return;
    for (int index = 0; rows.rowAt(index, row); ++index) {
        if (row.id != due || !row.hasFailure)
            continue;
        wchar_t text[eventTextSize];
        eventText(instance, row.lastFailure, text);
        showFailureNotice(window, text);
        ++noticesShown;
        return;
    }
}

void forgetFailureOf(std::uint32_t mappingId)
{
    notices.forget(mappingId);
}

int failureNoticesShown()
{
    return noticesShown;
}

int serverNoticesShown()
{
    return serverNoticesCount;
}

const std::wstring& lastServerNotice()
{
    return lastServerText;
}
