// What the main window shows of failures beyond the row images.
#include "ui/failure_display.h"

#include "ui/event_text.h"
#include "ui/failure_notices.h"
#include "ui/tray_status.h"

namespace {

// The UI thread alone uses these.
FailureNotices notices;
int noticesShown = 0;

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
                  std::uint64_t nowMs)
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
    showFailingCount(window, instance, plainIcon, failing);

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
