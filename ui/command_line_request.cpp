// A task from a later start's command line, as WM_COPYDATA hands it to the running Quillor.
#include "ui/command_line_request.h"

#include "persistence/program_path.h"

namespace {

constexpr LRESULT answerMark = 0x51A00;

bool isFullPath(const std::wstring& path)
{
    // A drive and its root ("C:\"), or a share or device ("\\server\share", "\\?\").
    bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

}  // namespace

COPYDATASTRUCT copyDataOf(const CommandLineRequest& request)
{
    COPYDATASTRUCT data;
    data.dwData = static_cast<ULONG_PTR>(request.task);
    data.cbData = static_cast<DWORD>(request.path.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(request.path.data());
    return data;
}

std::optional<CommandLineRequest> requestOf(const COPYDATASTRUCT& data)
{
    auto task = static_cast<CommandLineTask>(data.dwData);
    if (task != CommandLineTask::exportTo && task != CommandLineTask::importAdding
        && task != CommandLineTask::importReplacing)
        return std::nullopt;
    if (data.lpData == nullptr || data.cbData == 0 || data.cbData % sizeof(wchar_t) != 0
        || data.cbData >= longestPath * sizeof(wchar_t))
        return std::nullopt;
    CommandLineRequest request;
    request.task = task;
    request.path.assign(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    // The window's own current folder is not the one the path was typed in.
    if (request.path.find(L'\0') != std::wstring::npos || !isFullPath(request.path))
        return std::nullopt;
    return request;
}

LRESULT answerOf(CommandLineExit exit)
{
    return answerMark | static_cast<LRESULT>(exit);
}

std::optional<CommandLineExit> exitOfAnswer(LRESULT answer)
{
    if ((answer & ~LRESULT{0xFF}) != answerMark)
        return std::nullopt;
    auto exit = static_cast<CommandLineExit>(answer & 0xFF);
    if (exit != commandDone && exit != commandFailed && exit != commandRefused)
        return std::nullopt;
    return exit;
}
