// What the main window shows of failures beyond the row images.
#include "ui/failure_display.h"

#include "engine/mapping_list.h"
#include "engine/port_mapping.h"
#include "ui/event_text.h"
#include "ui/failure_notices.h"
#include "ui/tray_status.h"

namespace {

// The UI thread alone uses these.
FailureNotices notices;
int noticesShown = 0;

}  // namespace

bool failedRowTip(HINSTANCE instance, const PortMapping& mapping, wchar_t* out, int size)
{
    MappingEvent failure;
    if (mapping.state->status != MappingStatus::Failed || !mapping.state->lastFailure(failure))
        return false;
    wchar_t time[16], text[eventTextSize];
    eventTime(failure, time);
    eventText(instance, failure, text);
    wsprintfW(out, L"%.15s  ", time);
    int used = lstrlenW(out);
    lstrcpynW(out + used, text, size - used);
    return true;
}

void showFailures(HWND window, HINSTANCE instance, HICON plainIcon, bool notify, std::uint64_t nowMs)
{
    int failing = 0;
    notices.beginPass();
    for (int index = 0; PortMapping* mapping = getMapping(index); ++index) {
        bool failed = mapping->state->status == MappingStatus::Failed;
        failing += failed;
        notices.see(mapping->state->id, failed);
    }
    notices.endPass();
    showFailingCount(window, instance, plainIcon, failing);

    // With notices off a failure is still taken as told, so that turning them on later does not
    // bring up old ones.
    std::uint32_t due;
    if (!notices.due(nowMs, due) || !notify)
        return;
    for (int index = 0; PortMapping* mapping = getMapping(index); ++index) {
        MappingEvent failure;
        if (mapping->state->id != due || !mapping->state->lastFailure(failure))
            continue;
        wchar_t text[eventTextSize];
        eventText(instance, failure, text);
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
