// Settings files on the disk: read whole and checked, written whole in one step, and moved aside.
#include "persistence/settings_file_io.h"

#include "engine/handles.h"

#include <algorithm>

namespace {

struct FileKind {
    using Value = HANDLE;
    static inline const HANDLE none = INVALID_HANDLE_VALUE;
    static void close(HANDLE file) { CloseHandle(file); }
};
using FileHandle = OwnedHandle<FileKind>;

// Another writer may have it open; a reader then still sees the whole file it last replaced.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int mostAsideNames = 100;

FileProblem ioProblem(FileProblemKind kind, unsigned first, unsigned second)
{
    FileProblem problem;
    problem.kind = kind;
    problem.first = first;
    problem.second = second;
    return problem;
}

bool writeAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

SettingsFileRead readSettingsFile(const std::wstring& path)
{
    SettingsFileRead read;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    LARGE_INTEGER size = {};
    if (!file.valid() || !GetFileSizeEx(file.get(), &size)) {
        read.problem = ioProblem(FileProblemKind::notOpened, GetLastError(), 0);
        return read;
    }
    if (size.QuadPart > mostSettingsFileBytes) {
        read.problem = ioProblem(FileProblemKind::tooLarge, 0, mostSettingsFileBytes);
        return read;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)
                           || got != bytes.size())) {
        read.problem = ioProblem(FileProblemKind::notOpened, got != bytes.size() ? ERROR_READ_FAULT : GetLastError(), 0);
        return read;
    }
    return parseSettingsFile(bytes);
}

std::wstring newFilePath(const std::wstring& path)
{
    return path + L".new";
}

FileWriteFailure writeWholeFile(const std::wstring& path, std::string_view bytes)
{
    FileWriteFailure failure;
    // A read-only file is the user's word that it stays as it is; Windows' MoveFileExW refuses it too.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        failure.error = ERROR_ACCESS_DENIED;
        failure.step = FileWriteStep::readOnly;
        return failure;
    }
    const std::wstring fresh = newFilePath(path);
    {
        FileHandle file(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
        if (!file.valid()) {
            failure.error = GetLastError();
            failure.step = FileWriteStep::newFile;
            return failure;
        }
        // On the disk before it takes the old one's place, or a power cut could leave it empty there.
        if (!writeAll(file.get(), bytes) || !FlushFileBuffers(file.get())) {
            // A write that took nothing and gave no reason is a failure all the same.
            DWORD error = GetLastError();
            failure.error = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
            failure.step = FileWriteStep::write;
        }
    }
    if (!failure.failed()
        && !MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure.error = GetLastError();
        failure.step = FileWriteStep::replace;
    }
    if (failure.failed())
        DeleteFileW(fresh.c_str());
    return failure;
}

DWORD replaceWholeFile(const std::wstring& path, std::string_view bytes)
{
    return writeWholeFile(path, bytes).error;
}

void removeCutShortSave(const std::wstring& path)
{
    DeleteFileW(newFilePath(path).c_str());
}

std::wstring moveAside(const std::wstring& path)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[32];
    wsprintfW(stamp, L".unreadable-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond);
    for (int attempt = 1; attempt <= mostAsideNames; ++attempt) {
        std::wstring aside = path + stamp;
        if (attempt > 1)
            aside += L"-" + std::to_wstring(attempt);
        if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
            return aside;
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return {};
    }
    return {};
}
