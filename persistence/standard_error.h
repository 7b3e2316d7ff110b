// What a command line's run says to the program or script that started it.
#pragma once

#include <string>

// The text as a line of UTF-8 on the standard error that the starter gave, if it gave one: a
// program without a console has none of its own.
void tellStarter(const std::wstring& text);
