// A task from a later start's command line (/export FILE, /import FILE, /import FILE /replace),
// as it is handed to the running Quillor's main window in WM_COPYDATA, and the exit code that
// comes back.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

enum class CommandLineTask : ULONG_PTR {
    // Numbers of Quillor's own, so that data another program sends is never taken for a task.
    exportTo = 0x514C0001,
    importAdding,
    importReplacing,
};

struct CommandLineRequest {
    CommandLineTask task = CommandLineTask::exportTo;
    // Full, as the later start resolved it in its own current folder.
    std::wstring path;
};

// The exit codes of a command line's run.
enum CommandLineExit : int {
    commandDone = 0,
    commandFailed = 1,
    // The file was refused, and nothing changed.
    commandRefused = 2,
};

// The request as WM_COPYDATA carries it; it points into the request, which must outlive it.
COPYDATASTRUCT copyDataOf(const CommandLineRequest& request);
// The request that WM_COPYDATA carried; none for data that is not one of Quillor's tasks, or whose
// path is not a full one.
std::optional<CommandLineRequest> requestOf(const COPYDATASTRUCT& data);

// The window's answer to a task it carried out: the exit code, marked as Quillor's, since a
// window that does not know the message answers 0, which is also "done".
LRESULT answerOf(CommandLineExit exit);
// The exit code in such an answer; none when the answer is not one.
std::optional<CommandLineExit> exitOfAnswer(LRESULT answer);
