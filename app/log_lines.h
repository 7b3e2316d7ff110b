// The lines of the log on disk: UTF-8, one line an event or a connection's end, fields separated
// by tabs, under a header line that names them.
#pragma once

#include "engine/log_queue.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The first line of each file, its line end included.
std::string logHeader();

// The entry's line, its line end included: its time, the mapping (local port, name, remote), then
// for a connection its client, how long it was open, its bytes out and in and how it ended, and
// for an event its text as Recent events shows it.
std::string logLine(HINSTANCE instance, const LogEntry& entry);

// Says that so many lines found no room in the queue, at the time given (as eventTimeNow gives it).
std::string lostLinesLine(HINSTANCE instance, int lost, std::uint64_t when);
