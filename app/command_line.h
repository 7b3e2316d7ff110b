// Quillor's command line: /export FILE, /import FILE and /import FILE /replace, for backups and
// for setting up many computers. The running Quillor does the task when there is one; otherwise
// the started one does it alone, with no window and no listener, and ends.
#pragma once

#include "persistence/settings_file.h"
#include "ui/command_line_request.h"

#include <windows.h>

#include <optional>

struct CommandLine {
    // False for arguments that are none of the tasks: the program then does nothing, and fails.
    bool understood = true;
    // None for a start without arguments, which runs the program.
    std::optional<CommandLineRequest> request;
};

// This process's command line, its file made a full path in this process's current folder.
CommandLine readCommandLine();

// Hands the task to the running Quillor's main window and gives the exit code it answered.
CommandLineExit handOver(HWND runningWindow, const CommandLineRequest& request);

// Does the task on the place this run keeps its settings in, through the one save.
CommandLineExit runAlone(const CommandLineRequest& request);

// How a task ends whose file could not be imported: refused for what the file holds, failed for
// a file that could not be read.
CommandLineExit exitOfProblem(const FileProblem& problem);
