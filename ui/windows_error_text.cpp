// Why Windows refused something, in words.
#include "ui/windows_error_text.h"

#include "resources/resource.h"
#include "ui/string_table.h"

namespace {

// The failures a file meets wherever it is, whatever the step.
UINT wordsForAnyStep(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return IDS_WHY_DISK_FULL;
    case ERROR_WRITE_PROTECT:
        return IDS_WHY_WRITE_PROTECTED;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return IDS_WHY_NOT_READY;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return IDS_WHY_IN_USE;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
        return IDS_WHY_BAD_NAME;
    default:
        return 0;
    }
}

}  // namespace

std::wstring windowsErrorText(HINSTANCE module, DWORD error)
{
    if (error == ERROR_ACCESS_DENIED)
        return stringTableText(module, IDS_WHY_ACCESS_DENIED);
    if (UINT own = wordsForAnyStep(error))
        return stringTableText(module, own);
    wchar_t* words = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                      | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
    std::wstring text = length > 0 && words != nullptr ? std::wstring(words, length) : std::wstring();
    if (words != nullptr)
        LocalFree(words);
    // The system's texts end with a line break, which would split the sentence that follows.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return stringTableText(module, IDS_WHY_NO_WORDS, static_cast<unsigned>(error));
    return text;
}

std::wstring fileReadFailureText(HINSTANCE module, DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return stringTableText(module, IDS_WHY_NO_FILE);
    case ERROR_PATH_NOT_FOUND:
        return stringTableText(module, IDS_WHY_NO_FOLDER);
    case ERROR_ACCESS_DENIED:
        // A folder of that name gives the same.
        return stringTableText(module, IDS_WHY_FILE_DENIED);
    default:
        return windowsErrorText(module, error);
    }
}

std::wstring fileWriteFailureText(HINSTANCE module, const std::wstring& path, const FileWriteFailure& failure)
{
    if (failure.step == FileWriteStep::readOnly)
        return stringTableText(module, IDS_WHY_READ_ONLY);
    if (UINT own = wordsForAnyStep(failure.error))
        return stringTableText(module, own);
    if (failure.step == FileWriteStep::newFile) {
        switch (failure.error) {
        case ERROR_ACCESS_DENIED:
            return stringTableText(module, IDS_WHY_FOLDER_DENIED);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return stringTableText(module, IDS_WHY_NEW_FILE_TAKEN, newFilePath(path).c_str());
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
            return stringTableText(module, IDS_WHY_NO_FOLDER);
        default:
            break;
        }
    }
    if (failure.step == FileWriteStep::replace && failure.error == ERROR_ACCESS_DENIED)
        return stringTableText(module, IDS_WHY_REPLACE_DENIED);
    return windowsErrorText(module, failure.error);
}

std::wstring exportFailureText(HINSTANCE module, const std::wstring& path, const FileWriteFailure& failure)
{
    return stringTableText(module, IDS_EXPORT_FAILED, path.c_str(), fileWriteFailureText(module, path, failure).c_str());
}
