// The log on disk while the user keeps one: a thread of its own takes what the engine queued and
// writes it to the log's files. Should they not be written, that is said once among the recent
// events, and the program goes on without the log until it is kept on again.
#pragma once

#include "engine/handles.h"

#include <windows.h>

#include <string>

class Engine;

class DiskLog {
public:
    // Writes what the engine's log queue takes; says in its event log when it cannot.
    explicit DiskLog(Engine& writing) : engine(writing) {}
    // Writes what waits, then stops.
    ~DiskLog() { keep(false, {}); }
    DiskLog(const DiskLog&) = delete;
    DiskLog& operator=(const DiskLog&) = delete;

    // On, lines are queued from now on and written into the folder's files; off, what waits is
    // written and the thread ends. On again while on changes nothing, unless the files could not
    // be written: then they are tried again. The strings come from the module's string table.
    void keep(bool on, const std::wstring& folder, HINSTANCE module = nullptr);

private:
    static unsigned __stdcall writeLoop(void* log);
    void write();

    Engine& engine;
    std::wstring folder;
    HINSTANCE module = nullptr;
    EventHandle stop;  // manual-reset: set once to end the thread
    ThreadHandle thread;
};
