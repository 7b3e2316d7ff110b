// The log's files in its folder: quillor.log, which lines are added to, and the ones it became as
// it grew, quillor.1.log the newest of them and quillor.5.log the oldest.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class LogFile {
public:
    // Once a line would take quillor.log past this, the file moves to quillor.1.log first, and
    // each older one a number on; the oldest goes.
    static constexpr std::uint64_t sizeLimit = 1024 * 1024;
    static constexpr int keptFiles = 5;

    // A new file starts with the header line, after the byte order mark that tells UTF-8.
    LogFile(std::wstring folder, std::string header);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Adds one line, its line end included, to what flush writes.
    void add(const std::string& line);
    // Writes what was added, opening the folder and the file first where needed; false, with the
    // Windows error in lastError, when they could not be written.
    bool flush();
    DWORD lastError() const { return error; }

private:
    bool openFile();
    bool write(const std::string& bytes);
    // quillor.log becomes quillor.1.log, and each older one a number on; the oldest goes. A file
    // that cannot be moved (another program holds it) is written on, and moved at a later try.
    void moveAside();
    std::wstring path(int number) const;

    const std::wstring folder;
    const std::string header;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::uint64_t size = 0;
    // Added and not written yet.
    std::vector<std::string> pending;
    DWORD error = ERROR_SUCCESS;
};
