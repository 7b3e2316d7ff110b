// The clipboard's text as a test reads it after Copy, and emptied before.
#include "tests/support/clipboard.h"

#include <windows.h>

std::wstring clipboardText()
{
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void emptyClipboard()
{
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    CloseClipboard();
}
