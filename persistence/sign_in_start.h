// Whether Windows starts Quillor when the user signs in: the "Quillor" value of the user's Run key,
// the same value that the installer's option writes.
#pragma once

bool startsAtSignIn();

// Writes the running program's full path, quoted, as that value, or removes it; false when the
// key could not be changed.
bool setStartAtSignIn(bool start);
