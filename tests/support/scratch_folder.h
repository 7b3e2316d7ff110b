// A folder of a test's own in the temp folder, and the bytes of the files in it.
#pragma once

#include <string>
#include <vector>

// Made under a name of its own, in more than ASCII so that every path in it is Unicode; emptied
// and removed when it goes, read-only files and folders within it too.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::wstring file(const std::wstring& name) const { return path + L"\\" + name; }
    // The names of the files and folders in it.
    std::vector<std::wstring> names() const;

    const std::wstring path;
};

// The file's bytes, read while others may write it; empty for a file that cannot be read.
std::string fileBytes(const std::wstring& path);
// The names of the files in the folder, its folders left out, sorted.
std::vector<std::wstring> filesIn(const std::wstring& folder);
// Removes the folder and everything in it, read-only files and folders too.
void removeTree(const std::wstring& folder);
// Writes the bytes as the file's whole content; false when it could not.
bool writeFileBytes(const std::wstring& path, const std::string& bytes);
