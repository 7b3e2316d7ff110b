// A task from a later start's command line, as WM_COPYDATA hands it to the running Quillor.
#include "ui/command_line_request.h"

#include "persistence/program_path.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr LRESULT answerMark = 0x51A00;
// Beside the tasks' numbers, for what the running one says back.
constexpr ULONG_PTR answerTextMark = 0x514C0100;
constexpr UINT answerTextLimitMs = 10000;
// More than any of the program's own texts with two full paths in them.
constexpr DWORD mostAnswerChars = 3 * longestPath;

bool isFullPath(const std::wstring& path)
{
    // A drive and its root ("C:\"), or a share or device ("\\server\share", "\\?\").
    bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

}  // namespace

COPYDATASTRUCT copyDataOf(const CommandLineRequest& request, std::vector<BYTE>& bytes)
{
    // A window handle means the same in every process of the session, and its value fits 32 bits
    // in a 32-bit process and a 64-bit one alike.
    auto window = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(request.answerWindow));
    bytes.resize(sizeof window + request.path.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), &window, sizeof window);
    if (!request.path.empty())
        std::memcpy(bytes.data() + sizeof window, request.path.data(), request.path.size() * sizeof(wchar_t));
    COPYDATASTRUCT data;
    data.dwData = static_cast<ULONG_PTR>(request.task);
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.data();
    return data;
}

std::optional<CommandLineRequest> requestOf(const COPYDATASTRUCT& data)
{
    auto task = static_cast<CommandLineTask>(data.dwData);
    if (task != CommandLineTask::exportTo && task != CommandLineTask::importAdding
        && task != CommandLineTask::importReplacing)
        return std::nullopt;
    std::uint32_t window = 0;
    if (data.lpData == nullptr || data.cbData <= sizeof window || (data.cbData - sizeof window) % sizeof(wchar_t) != 0
        || data.cbData >= sizeof window + longestPath * sizeof(wchar_t))
        return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(data.lpData);
    std::memcpy(&window, bytes, sizeof window);
    CommandLineRequest request;
    request.task = task;
    request.answerWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(window));
    request.path.resize((data.cbData - sizeof window) / sizeof(wchar_t));
    std::memcpy(request.path.data(), bytes + sizeof window, request.path.size() * sizeof(wchar_t));
    // The window's own current folder is not the one the path was typed in.
    if (request.path.find(L'\0') != std::wstring::npos || !isFullPath(request.path))
        return std::nullopt;
    return request;
}

void sendAnswerText(HWND answerWindow, const std::wstring& said)
{
    wchar_t className[64] = L"";
    // Only to a window that is there to take it: the handle came from outside.
    if (answerWindow == nullptr || said.empty() || !GetClassNameW(answerWindow, className, 64)
        || lstrcmpW(className, answerWindowClass) != 0)
        return;
    COPYDATASTRUCT data;
    data.dwData = answerTextMark;
    data.cbData = static_cast<DWORD>(said.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(said.data());
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(answerWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        answerTextLimitMs, &ignored);
}

std::optional<std::wstring> answerTextOf(const COPYDATASTRUCT& data)
{
    if (data.dwData != answerTextMark || data.lpData == nullptr || data.cbData % sizeof(wchar_t) != 0
        || data.cbData > mostAnswerChars * sizeof(wchar_t))
        return std::nullopt;
    return std::wstring(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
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
