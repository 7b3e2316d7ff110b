// A field's fault, as the rules give it, as a problem of a settings file.
#pragma once

#include "persistence/mapping_rules.h"
#include "persistence/settings_file.h"

inline FileProblemKind fileProblemKindOf(FieldFault fault)
{
    switch (fault) {
    case FieldFault::none:
    case FieldFault::portRange:
        return FileProblemKind::portOutOfRange;
    case FieldFault::addressEmpty:
        return FileProblemKind::addressEmpty;
    case FieldFault::addressNotAscii:
        return FileProblemKind::addressNotAscii;
    case FieldFault::addressBlank:
        return FileProblemKind::addressBlank;
    case FieldFault::addressTooLong:
        return FileProblemKind::addressTooLong;
    case FieldFault::addressWithScope:
        return FileProblemKind::addressWithScope;
    case FieldFault::addressNotHost:
        return FileProblemKind::addressNotHost;
    case FieldFault::nameTooLong:
        return FileProblemKind::nameTooLong;
    // The library reads only whole UTF-8, so a file's text is never cut inside a character.
    case FieldFault::notWhole:
    case FieldFault::nameControl:
        return FileProblemKind::nameControl;
    case FieldFault::nameFormat:
        return FileProblemKind::nameFormat;
    case FieldFault::nameEmpty:
        return FileProblemKind::nameEmpty;
    case FieldFault::userTooLong:
        return FileProblemKind::userTooLong;
    case FieldFault::userZero:
        return FileProblemKind::userZero;
    case FieldFault::userControl:
        return FileProblemKind::userControl;
    case FieldFault::userFormat:
        return FileProblemKind::userFormat;
    }
    return FileProblemKind::addressBlank;
}
