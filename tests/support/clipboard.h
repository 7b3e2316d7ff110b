// The clipboard's text as a test reads it after Copy, and emptied before.
#pragma once

#include <string>

// Its Unicode text; empty when it holds none or cannot be opened.
std::wstring clipboardText();
void emptyClipboard();
