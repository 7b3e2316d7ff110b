// What became of a value that a dialog's OK handed on: taken, or refused with a reason at a field.
#pragma once

#include <string>

struct Verdict {
    // The value applies and the dialog ends. Refused, it stays open with everything typed.
    bool taken = true;
    // The control that the message is about, for a refusal; 0 for the dialog as a whole.
    int field = 0;
    // Said to the user when not empty: why it was refused, or what did not go as asked.
    std::wstring message;
};
