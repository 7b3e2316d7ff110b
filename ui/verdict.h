// What became of a value that a dialog's OK handed on: taken, or refused with a reason at a field.
#pragma once

#include <string>
#include <utility>

struct Verdict {
    // The value applies and the dialog ends. Refused, it stays open with everything typed.
    bool taken = true;
    // The control that the message is about, for a refusal; 0 for the dialog as a whole.
    int field = 0;
    // Said to the user when not empty: why it was refused, or what did not go as asked.
    std::wstring message;
};

// A value refused for the reason given, at the control named (0 for the dialog as a whole).
inline Verdict refusal(int field, std::wstring message)
{
    Verdict verdict;
    verdict.taken = false;
    verdict.field = field;
    verdict.message = std::move(message);
    return verdict;
}
