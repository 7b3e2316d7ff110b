// What the main window asks of the program about settings files: Export.., Import.. and its
// preview, a later start's command line handed over, and what to say once the program has started.
// The program implements it and hands it over with the window's parameters.
#pragma once

#include "persistence/import_plan.h"
#include "ui/command_line_request.h"
#include "ui/verdict.h"

#include <string>

struct ImportOutcome {
    // Refused with nothing changed, where the list has no room for what an add brings; taken
    // otherwise, its message what could not be saved.
    Verdict verdict;
    // Why the user is to type the SOCKS password now: the file names a user with one. Empty when
    // nothing is to be typed.
    std::wstring passwordAsk;
};

class SettingsFileActions {
public:
    // Export..: the settings as confirmed and the list into the file, the password left behind.
    // Gives what went wrong, in words; empty when the file was written.
    virtual std::wstring exportTo(const std::wstring& path) = 0;
    // Import..: the file read and checked whole, and what it would do to the list as it is now.
    // Nothing changes.
    virtual ImportCheck checkImport(const std::wstring& path) const = 0;
    // "Add to my list" or "Replace my list" in the preview of a file that was taken, through the
    // one save; worked out again on the list as it is by then.
    virtual ImportOutcome importChecked(const ImportCheck& check, ImportMode mode) = 0;
    // A later start's task, handed over: done as that start would do it alone, with no window
    // and no question. Gives its exit code, and what failed in words.
    virtual CommandLineAnswer commandLine(const CommandLineRequest& request) = 0;

    // Once the program has started: what it has to tell about its settings, in words, and why the
    // password is to be typed again. Each is given once; empty for nothing.
    virtual std::wstring startNotice() = 0;
    virtual std::wstring passwordToAsk() = 0;

protected:
    ~SettingsFileActions() = default;
};
