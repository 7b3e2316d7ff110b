// Why the running mappings will not take a mapping as asked, as a value; refusalVerdict words it.
#pragma once

#include "persistence/settings_value.h"
#include "ui/verdict.h"

#include <windows.h>

#include <cstdint>
#include <string>

struct MappingRefusal {
    enum class Kind {
        // Taken: nothing stands in its way.
        none,
        // The list holds mostMappings already.
        tooManyMappings,
        // Another program holds the local port.
        portInUse,
        // Only Quillor's own earlier connections on the local port are still closing.
        portClosing,
        // No listener could open on the local port; error says why.
        portNotOpened,
        // Another forwarding mapping, holder, has the local port.
        portHeld,
    };
    Kind kind = Kind::none;
    // Said at the local port's field; otherwise about the dialog, or the switch, as a whole.
    bool atLocalPort = false;
    // The mapping refused, as the label of its port names it.
    std::uint16_t localPort = 0;
    std::string name;
    // The Winsock error, for portNotOpened.
    int error = 0;
    // The mapping that has the port, for portHeld.
    MappingValue holder;

    bool refused() const { return kind != Kind::none; }
};

// Taken for none; otherwise refused, in the string table's words, at the local port where the
// refusal is about it.
Verdict refusalVerdict(HINSTANCE instance, const MappingRefusal& refusal);
