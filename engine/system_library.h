// A DLL of Windows' own, loaded at run time from the system directory.
#pragma once

#include <windows.h>

// name ("secur32.dll") from the system directory only, never from Quillor's own folder or the
// current one, where anyone could have left a DLL of that name. Null where it is not there.
HMODULE loadSystemLibrary(const wchar_t* name);
