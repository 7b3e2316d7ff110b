// What an import of a settings file does to the list and the settings, worked out as values before
// anything changes, the same for the window and for the command line.
#pragma once

#include "persistence/settings_file.h"
#include "persistence/settings_value.h"

#include <string>
#include <vector>

enum class ImportMode {
    // The file's mappings go after the list's, less those the list has already.
    add,
    // The list becomes the file's.
    replace,
};

struct AddedMapping {
    MappingValue value;
    // The row of the list whose forwarding mapping has its local port, for which it comes in
    // switched off; -1 for none.
    int heldBy = -1;
};

struct ImportPlan {
    // What an add brings in, in the file's order.
    std::vector<AddedMapping> added;
    // The file's mappings that the list has already, with the same local port, address and remote
    // port, whatever their names and switches: an add passes over them, so that importing a file
    // twice adds nothing the second time.
    std::vector<MappingValue> skipped;
    // Whether the list has room for what an add brings: no more than mostMappings in all.
    bool addFits = true;
};

ImportPlan planImport(const std::vector<MappingValue>& list, const std::vector<MappingValue>& fileMappings);

// What the settings and the list are after an import.
struct ImportedValues {
    // False, with the rest as they were, where an add would take the list past mostMappings.
    bool fits = true;
    // How many mappings the list would hold after an add.
    std::size_t afterAdd = 0;
    // Each setting that the file holds, and the rest, start at sign-in among them, as they were;
    // what the file sets is no longer unreadable. The password stays where the file names the
    // user there was and says that one is set. Otherwise it goes, and passwordWanted says
    // whether the file's user needs one: a file never carries it.
    SettingsValue settings;
    bool passwordWanted = false;
    // For an add the list and then what the plan adds; for a replace the file's list. A file
    // without a list leaves the list as it was, also for a replace.
    std::vector<MappingValue> list;
    // The list has gone and the file's has come.
    bool replaced = false;
};

ImportedValues importInto(const SettingsValue& settings, const std::vector<MappingValue>& list,
                          const SettingsFile& file, ImportMode mode);

// An import as it stands once its file is read and checked, before anything changes.
struct ImportCheck {
    std::wstring path;
    // The file, or its first problem.
    SettingsFileRead read;
    // What it would do to the list it was checked against.
    ImportPlan plan;
    std::vector<MappingValue> list;
    SettingsValue settings;
    // Where "Replace my list" keeps the settings as they are before it replaces them; empty where
    // there is no such place.
    std::wstring backupPath;
};

// Reads and checks the whole file (readSettingsFile), and plans what it would do to the list.
ImportCheck checkImportFile(const std::wstring& path, const std::vector<MappingValue>& list,
                            const SettingsValue& settings);
