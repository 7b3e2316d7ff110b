// Quillor's command line: /export FILE, /import FILE and /import FILE /replace.
#include "app/command_line.h"

#include "app/app_state.h"
#include "app/settings_place.h"
#include "persistence/import_plan.h"
#include "persistence/program_path.h"
#include "persistence/settings_file_io.h"
#include "persistence/standard_error.h"
#include "resources/resource.h"
#include "ui/file_problem_text.h"
#include "ui/string_table.h"
#include "ui/windows_error_text.h"

#include <shellapi.h>

#include <memory>
#include <vector>

namespace {

// A running Quillor with 500 mappings to open takes a while; one that hangs is not waited for.
constexpr UINT handOverLimitMs = 120000;

// CommandLineToArgvW gives the argument pointers and their texts as one block, which a single
// LocalFree returns; no argument may be used once that block is gone.
struct LocalMemory {
    void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

// Ordinal and without regard to case, over the whole of both strings: "/EXPORT" is the export
// switch, "/exports" is not, whatever the user's language.
bool isSwitch(const wchar_t* argument, const wchar_t* name)
{
    return CompareStringOrdinal(argument, -1, name, -1, TRUE) == CSTR_EQUAL;
}

// The file as a full path: the running Quillor that may do the task has a current folder of its own.
std::wstring fullPath(const wchar_t* file)
{
    std::vector<wchar_t> path(longestPath);
    DWORD length = GetFullPathNameW(file, longestPath, path.data(), nullptr);
    // On success the length leaves out the closing null; for a buffer too small it is the size
    // needed, so it is then no smaller than longestPath. Either failure gives an empty path, which
    // readCommandLine answers with the usage text.
    if (length == 0 || length >= longestPath)
        return {};
    return std::wstring(path.data(), length);
}

// A window of this process's own that takes what the running Quillor says of the task, in words.
// Message-only: nothing shows, and nothing that looks for windows finds it.
class AnswerWindow {
public:
    AnswerWindow()
    {
        WNDCLASSW kind = {};
        kind.lpfnWndProc = procedure;
        kind.hInstance = appInstance;
        kind.lpszClassName = answerWindowClass;
        RegisterClassW(&kind);
        window = CreateWindowExW(0, answerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, appInstance, nullptr);
        // Messages sent while the window is being created arrive before this pointer is set; the
        // procedure passes them on without looking at it. The pointer also ties the window to this
        // object's address, which is why the class cannot be copied.
        if (window != nullptr)
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~AnswerWindow()
    {
        if (window != nullptr)
            DestroyWindow(window);
    }
    AnswerWindow(const AnswerWindow&) = delete;
    AnswerWindow& operator=(const AnswerWindow&) = delete;

    HWND window = nullptr;
    std::wstring said;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != WM_COPYDATA)
            return DefWindowProcW(window, message, wParam, lParam);
        auto* self = reinterpret_cast<AnswerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The sender's data can be read only while the message is being handled, so the words are
        // copied into `said` before returning. FALSE tells the sender that they were not taken.
        std::optional<std::wstring> text = data != nullptr ? answerTextOf(*data) : std::nullopt;
        if (self == nullptr || !text)
            return FALSE;
        self->said = *text;
        return TRUE;
    }
};

}  // namespace

CommandLine readCommandLine()
{
    CommandLine line;
    int count = 0;
    std::unique_ptr<LPWSTR, LocalMemory> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    // The program's own name counts as the first argument, so a count of 1 is a plain start:
    // understood, with no request.
    if (!arguments || count <= 1)
        return line;
    LPWSTR* argument = arguments.get();
    CommandLineRequest request;
    // The counts include the program's name: /import FILE /replace makes 4. The number must match
    // exactly, so a further argument, or a path with spaces and no quotation marks, ends in the
    // usage text instead of a task on the wrong file.
    if (count == 3 && isSwitch(argument[1], L"/export"))
        request.task = CommandLineTask::exportTo;
    else if (count == 3 && isSwitch(argument[1], L"/import"))
        request.task = CommandLineTask::importAdding;
    else if (count == 4 && isSwitch(argument[1], L"/import") && isSwitch(argument[3], L"/replace"))
        request.task = CommandLineTask::importReplacing;
    else
        line.understood = false;
    if (line.understood)
        request.path = fullPath(argument[2]);
    // A request is given only with a full path, so a caller that finds one need not look for an
    // empty file name.
    if (line.understood && !request.path.empty())
        line.request = request;
    else
        line.understood = false;
    if (!line.understood)
        tellStarter(stringTableText(appInstance, IDS_COMMAND_USAGE));
    return line;
}

CommandLineExit exitOfProblem(const FileProblem& problem)
{
    return problem.kind == FileProblemKind::notOpened ? commandFailed : commandRefused;
}

CommandLineExit handOver(HWND runningWindow, const CommandLineRequest& task)
{
    // What the running one says comes back to this window while this thread waits for its answer.
    AnswerWindow answerWindow;
    // A copy, because the answer window has to be filled in before the request is packed for the
    // other process.
    CommandLineRequest request = task;
    request.answerWindow = answerWindow.window;
    std::vector<BYTE> bytes;
    COPYDATASTRUCT data = copyDataOf(request, bytes);
    DWORD_PTR answer = 0;
    // Zero covers a window that hangs and one that takes longer than two minutes. Without
    // SMTO_BLOCK this thread still handles messages sent to it while it waits, and so the answer
    // window can receive the words before the call returns.
    if (runningWindow == nullptr
        || !SendMessageTimeoutW(runningWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                handOverLimitMs, &answer)) {
        tellStarter(stringTableText(appInstance, IDS_COMMAND_NOT_HANDED_OVER));
        return commandFailed;
    }
    // An answer that is no known exit code is told like no answer at all: nothing shows that the
    // task was taken.
    std::optional<CommandLineExit> exit = exitOfAnswer(static_cast<LRESULT>(answer));
    if (!exit) {
        tellStarter(stringTableText(appInstance, IDS_COMMAND_NOT_HANDED_OVER));
        return commandFailed;
    }
    if (*exit == commandDone)
        return *exit;
    // The running one's own words come first, as they can name the reason; without them the exit
    // code picks a general text with the file's path.
    if (!answerWindow.said.empty())
        tellStarter(answerWindow.said);
    else if (*exit == commandRefused)
        tellStarter(stringTableText(appInstance, IDS_COMMAND_REFUSED_BY_RUNNING, request.path.c_str()));
    else
        tellStarter(stringTableText(appInstance, IDS_COMMAND_FAILED_IN_RUNNING, request.path.c_str()));
    return *exit;
}

CommandLineExit runAlone(const CommandLineRequest& request)
{
    std::unique_ptr<SettingsPlace> place = placeOfThisRun(true);
    KeptSettings kept = place->load();
    // Stops before either task: an export would write a file from settings that were not read, and
    // an import would save over them.
    if (!kept.readable) {
        tellStarter(kept.notice);
        return commandFailed;
    }
    if (request.task == CommandLineTask::exportTo) {
        FileWriteFailure failure =
            writeWholeFile(request.path, settingsFileText(exportedSettings(kept.settings, kept.mappings)));
        if (!failure.failed())
            return commandDone;
        tellStarter(exportFailureText(appInstance, request.path, failure));
        return commandFailed;
    }
    SettingsFileRead read = readSettingsFile(request.path);
    if (!read.file) {
        tellStarter(importRefusalText(appInstance, request.path, read.problem));
        return exitOfProblem(read.problem);
    }
    ImportMode mode = request.task == CommandLineTask::importReplacing ? ImportMode::replace : ImportMode::add;
    // Works on values alone; the place stays as it was until the save below, so a list that does
    // not fit is refused with nothing changed.
    ImportedValues after = importInto(kept.settings, kept.mappings, *read.file, mode);
    if (!after.fits) {
        tellStarter(noRoomText(appInstance, request.path, after.afterAdd));
        return commandRefused;
    }
    // The window layout goes back as it was loaded, since the one save takes settings, list and
    // layout together.
    std::wstring problems = place->save(after.settings, after.list, kept.layout);
    if (!problems.empty()) {
        tellStarter(problems);
        return commandFailed;
    }
    return commandDone;
}
