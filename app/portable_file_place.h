// The settings of a portable Quillor: all of them in one settings file beside the program, and the
// registry left alone.
#pragma once

#include "app/settings_place.h"

#include <string>

class PortableFilePlace final : public SettingsPlace {
public:
    // What becomes of a file that cannot be read at start-up.
    enum class WhenUnreadable {
        // Kept beside itself under another name, and the program starts as a first start does,
        // with a new file: the program's own start.
        moveAside,
        // Left as it is, and never written: a command line's run, which must not change it.
        leaveAlone,
    };

    PortableFilePlace(std::wstring path, WhenUnreadable whenUnreadable);

    // The file's settings, each part it leaves out as a first start has it. A password sealed for
    // another account or computer, or one the file says is set but does not carry, is kept as
    // it stands and asked for.
    KeptSettings load() override;
    // The whole file anew, in one step, with the password sealed for this account. The first
    // save that fails says so, with the file and why; the later ones say nothing until one has
    // gone through again, or until sayNextFailure.
    std::wstring save(const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                      const WindowLayout& layout) override;
    void sayNextFailure() override;

private:
    std::wstring path;
    WhenUnreadable whenUnreadable;
    // The password as the file held it while it cannot be read here, to be written back as it was.
    std::string keptSealedPassword;
    // A file that could be neither read nor moved aside is never written over.
    bool writable = true;
    bool failureSaid = false;
};
