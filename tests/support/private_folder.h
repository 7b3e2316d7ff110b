// A folder of a test's own under the temporary folder, and %LOCALAPPDATA% pointed at it for the
// test program and every program it starts, so that what goes there cannot meet another test's.
#pragma once

#include "tests/support/scratch_folder.h"

#include <string>

class PrivateLocalAppData {
public:
    PrivateLocalAppData();
    // Points the variable back where it was, and removes the folder and all it holds.
    ~PrivateLocalAppData();
    PrivateLocalAppData(const PrivateLocalAppData&) = delete;
    PrivateLocalAppData& operator=(const PrivateLocalAppData&) = delete;

    const std::wstring& path() const { return folder; }
    // The folder that Quillor keeps its log in under it.
    std::wstring logFolder() const { return folder + L"\\Quillor"; }

private:
    std::wstring folder;
    std::wstring before;
    bool hadBefore = false;
};
