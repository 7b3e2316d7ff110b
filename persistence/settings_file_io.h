// Settings files on the disk: read whole and checked, written whole in one step, and moved aside.
#pragma once

#include "persistence/settings_file.h"

#include <windows.h>

#include <string>
#include <string_view>

// The file read and checked whole (parseSettingsFile). A file that cannot be opened or read, or
// is larger than mostSettingsFileBytes, is refused as notOpened or tooLarge.
SettingsFileRead readSettingsFile(const std::wstring& path);

// The step of a whole file's write that failed, so that its words can say whether the file, its
// folder or the disk stood in the way.
enum class FileWriteStep {
    // The file is marked read-only.
    readOnly,
    // Making the new file beside it, in its folder.
    newFile,
    // Writing the bytes into the new file and flushing them to the disk.
    write,
    // Moving the new file over the old one.
    replace,
};

struct FileWriteFailure {
    DWORD error = ERROR_SUCCESS;
    FileWriteStep step = FileWriteStep::newFile;

    bool failed() const { return error != ERROR_SUCCESS; }
};

// Makes the bytes the file's whole content in one step, so that a kill or a power cut at any
// moment leaves the old file or the new one, whole: they go into a new file beside it (its path
// with ".new"), flushed to the disk, which then replaces the old one in a single move. Gives
// ERROR_SUCCESS, or the first failure and where it came: the old file is then as it was, and the
// new one is gone. A file marked read-only is never replaced (ERROR_ACCESS_DENIED, as Windows
// refuses to move a file over one; Wine would move it, and as root would even write it), and a
// file that has the new one's name is never written over (ERROR_FILE_EXISTS): it may be someone's own.
FileWriteFailure writeWholeFile(const std::wstring& path, std::string_view bytes);
// The same, giving the error alone.
DWORD replaceWholeFile(const std::wstring& path, std::string_view bytes);
// The name of the new file that a write of this file makes beside it first.
std::wstring newFilePath(const std::wstring& path);

// Removes the new file that a save of this file left beside it when it was cut short, if any.
void removeCutShortSave(const std::wstring& path);

// Moves the file aside, beside itself, as PATH.unreadable-YYYYMMDD-HHMMSS in local time, and
// never over another file; gives the new path, empty when it could not be moved.
std::wstring moveAside(const std::wstring& path);
