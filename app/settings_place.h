// Where a run keeps its settings, and the one save there: the registry, or the file of a portable
// Quillor.
#pragma once

#include "persistence/settings_value.h"

#include <memory>
#include <string>
#include <vector>

// Everything a place keeps, as it was read.
struct KeptSettings {
    SettingsValue settings;
    std::vector<MappingValue> mappings;
    WindowLayout layout;
    // False when what the place keeps could not be read at all and was left as it was; the rest
    // are then as a first start has them.
    bool readable = true;
    // What the user is to be told once the program has started, in words, or for a command
    // line's run why it did nothing; empty for nothing.
    std::wstring notice;
    // Why the user is to type the SOCKS password again, said at its field once the program has
    // started; empty when it need not be typed.
    std::wstring passwordAsk;
    // Each value that could not be read and was kept aside, for Recent events once the program
    // runs: its name, the copy's name (empty where none could be made) and the Windows error why.
    struct KeptValue {
        std::string value;
        std::string copy;
        int error = 0;
    };
    std::vector<KeptValue> keptValues;
};

class SettingsPlace {
public:
    virtual ~SettingsPlace() = default;

    virtual KeptSettings load() = 0;
    // Keeps all of it at once, start at sign-in aside, which Windows keeps. Gives what could not
    // be kept, in words; empty when everything was.
    virtual std::wstring save(const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                              const WindowLayout& layout) = 0;
    // A place that says a lasting failure once says the next one all the same: the user did not
    // see the last, or will not get another chance.
    virtual void sayNextFailure() {}
};

// The portable file when one stood beside the program as it started, otherwise the registry. A
// command line's run leaves a portable file it cannot read as it is.
std::unique_ptr<SettingsPlace> placeOfThisRun(bool commandLine);
