// A task from a later start's command line (/export FILE, /import FILE, /import FILE /replace),
// as it is handed to the running Quillor's main window in WM_COPYDATA, and the exit code that
// comes back.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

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
    // The later start's window that takes what the running one has to say, in words; none when
    // nobody is to be told.
    HWND answerWindow = nullptr;
};

// The exit codes of a command line's run.
enum CommandLineExit : int {
    commandDone = 0,
    commandFailed = 1,
    // The file was refused, and nothing changed.
    commandRefused = 2,
};

// A task's exit code, and what it has to tell whoever gave it: why it failed or was refused, in
// words; empty when it was done.
struct CommandLineAnswer {
    CommandLineExit exit = commandDone;
    std::wstring said;
};

// The request as WM_COPYDATA carries it: the answer window's handle, then the path. The data
// points into `bytes`, which must outlive it.
COPYDATASTRUCT copyDataOf(const CommandLineRequest& request, std::vector<BYTE>& bytes);
// The request that WM_COPYDATA carried; none for data that is not one of Quillor's tasks, or whose
// path is not a full one.
std::optional<CommandLineRequest> requestOf(const COPYDATASTRUCT& data);

// The class of the later start's answer window, which is checked before anything is sent to it.
inline constexpr wchar_t answerWindowClass[] = L"Quillor.CommandLineAnswer";
// Tells the answer window what was said, bounded in time: a starter that hangs does not hold up
// the running one.
void sendAnswerText(HWND answerWindow, const std::wstring& said);
// What an answer window was told; none for data that is not that.
std::optional<std::wstring> answerTextOf(const COPYDATASTRUCT& data);

// The window's answer to a task it carried out: the exit code, marked as Quillor's, since a
// window that does not know the message answers 0, which is also "done".
LRESULT answerOf(CommandLineExit exit);
// The exit code in such an answer; none when the answer is not one.
std::optional<CommandLineExit> exitOfAnswer(LRESULT answer);
