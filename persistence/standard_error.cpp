// What a command line's run says to the program or script that started it.
#include "persistence/standard_error.h"

#include "persistence/unicode_text.h"

#include <windows.h>

void tellStarter(const std::wstring& text)
{
    HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    std::string line;
    if (output == nullptr || output == INVALID_HANDLE_VALUE || !toUtf8(text, line))
        return;
    line += "\r\n";
    DWORD written = 0;
    WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
