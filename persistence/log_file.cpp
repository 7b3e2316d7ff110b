// The log's files in its folder: quillor.log, and the ones it became as it grew.
#include "persistence/log_file.h"

#include "persistence/log_folder.h"

#include <utility>

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

LogFile::LogFile(std::wstring where, std::string headerLine) : folder(std::move(where)), header(std::move(headerLine))
{
}

LogFile::~LogFile()
{
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

std::wstring LogFile::path(int number) const
{
    return folder + (number == 0 ? L"\\quillor.log" : L"\\quillor." + std::to_wstring(number) + L".log");
}

void LogFile::add(const std::string& line)
{
    pending.push_back(line);
}

bool LogFile::openFile()
{
    error = makeFolder(folder);
    if (error != ERROR_SUCCESS)
        return false;
    // Others may read it, and move or delete it, while it is open.
    file = CreateFileW(path(0).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER length = {};
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &length)) {
        error = GetLastError();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return size != 0 || write(byteOrderMark + header);
}

bool LogFile::write(const std::string& bytes)
{
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        || written != bytes.size()) {
        error = GetLastError();
        if (error == ERROR_SUCCESS)
            error = ERROR_WRITE_FAULT;
        return false;
    }
    size += written;
    return true;
}

void LogFile::moveAside()
{
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    DeleteFileW(path(keptFiles).c_str());
    for (int number = keptFiles - 1; number >= 1; --number)
        MoveFileExW(path(number).c_str(), path(number + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
    MoveFileExW(path(0).c_str(), path(1).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool LogFile::flush()
{
    if (file == INVALID_HANDLE_VALUE && !openFile())
        return false;
    const std::uint64_t fresh = sizeof byteOrderMark - 1 + header.size();
    std::string lines;
    std::vector<std::string> taken = std::move(pending);
    pending.clear();
    bool moveTried = false;
    for (const std::string& line : taken) {
        // A file that holds more than its header moves aside before it would pass the limit.
        if (!moveTried && size + lines.size() + line.size() > sizeLimit && size + lines.size() > fresh) {
            if (!write(lines))
                return false;
            lines.clear();
            moveAside();
            if (!openFile())
                return false;
            // Still the full file: another program holds it, and it moves at the next flush.
            moveTried = size > fresh;
        }
        lines += line;
    }
    return write(lines);
}
