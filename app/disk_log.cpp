// The log on disk while the user keeps one, written by a thread of its own.
#include "app/disk_log.h"

#include "app/log_lines.h"
#include "app/log_repeats.h"
#include "engine/engine.h"
#include "engine/event_log.h"
#include "engine/log_queue.h"
#include "persistence/log_file.h"

#include <process.h>

#include <memory>

namespace {

// Entries the queue holds between two writes: more than a burst of a thousand connections ending
// at once leaves behind.
constexpr int queuedEntries = 2048;
// How often the thread comes for what waits. Were each entry to wake it, every connection would
// pay for a call into the system at its end; this way a whole burst costs one write.
constexpr DWORD writeEveryMs = 500;
// Taken at a time, and written with one call.
constexpr int entriesPerWrite = 256;
// The thread formats lines and waits; it needs little stack.
constexpr unsigned writerStack = 256 * 1024;

}  // namespace

void DiskLog::keep(bool on, const std::wstring& where, HINSTANCE strings)
{
    // A thread that could not write has closed the queue: kept on, it starts anew and tries again.
    if (on && thread.valid() && engine.logQueue.isOpen())
        return;
    if (thread.valid()) {
        SetEvent(stop.get());
        WaitForSingleObject(thread.get(), INFINITE);
        thread.reset();
        engine.logQueue.close();
    }
    if (!on)
        return;
    folder = where;
    module = strings;
    stop.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!stop.valid() || !engine.logQueue.open(queuedEntries)) {
        recordLogNotWritten(engine.eventLog, ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    thread.reset(reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, writerStack, writeLoop, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
    if (!thread.valid()) {
        engine.logQueue.close();
        recordLogNotWritten(engine.eventLog, static_cast<int>(GetLastError()));
    }
}

unsigned __stdcall DiskLog::writeLoop(void* log)
{
    static_cast<DiskLog*>(log)->write();
    return 0;
}

void DiskLog::write()
{
    LogFile file(folder, logHeader());
    std::unique_ptr<LogEntry[]> taken(new (std::nothrow) LogEntry[entriesPerWrite]);
    bool writing = taken != nullptr;
    if (!writing)
        recordLogNotWritten(engine.eventLog, ERROR_NOT_ENOUGH_MEMORY);
    LogRepeats repeats;
    bool added = false;
    auto add = [&](const LogEntry& entry) {
        if (!writing)
            return;
        file.add(logLine(module, entry));
        added = true;
    };
    auto flush = [&] {
        if (!added || !writing)
            return;
        added = false;
        if (!file.flush()) {
            // Said once; the queue takes nothing more until the log is turned on again.
            recordLogNotWritten(engine.eventLog, static_cast<int>(file.lastError()));
            engine.logQueue.close();
            writing = false;
        }
    };
    for (;;) {
        bool stopping = WaitForSingleObject(stop.get(), writeEveryMs) != WAIT_TIMEOUT;
        // What came before the stop is written too.
        for (;;) {
            int lost = 0;
            int count = writing ? engine.logQueue.take(taken.get(), entriesPerWrite, lost) : 0;
            if (count == 0 && lost == 0)
                break;
            for (int i = 0; i < count; ++i)
                repeats.take(taken[static_cast<std::size_t>(i)], add);
            if (lost > 0) {
                file.add(lostLinesLine(module, lost, eventTimeNow()));
                added = true;
            }
            flush();
        }
        // A repeat that stopped, or every one as the log stops, gets its count written.
        repeats.endSilent(stopping ? ~0ull : eventTimeNow(), add);
        flush();
        if (stopping)
            return;
    }
}
