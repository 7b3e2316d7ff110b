// The settings file: the one format that Export writes, Import reads and a portable Quillor keeps
// beside itself, UTF-8 JSON with a version number.
#pragma once

#include "persistence/settings_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The version this build writes and the only one it reads.
inline constexpr unsigned settingsFileVersion = 1;
// Far more than the most mappings with the longest addresses and names take.
inline constexpr unsigned mostSettingsFileBytes = 4 * 1024 * 1024;

// The SOCKS server as a file holds it.
struct FileServer {
    // UTF-8, the server's name in the list; empty for a first server that has none. Every later
    // server has one.
    std::string name;
    // A name or an address, as the "Socks server settings" dialog takes it.
    std::string host;
    std::uint16_t port = 0;
    // UTF-8; empty for a server without a login.
    std::string user;
    // Whether a password goes with the user. An export says only that: a file travels, and the
    // password is sealed for this account alone.
    bool passwordSet = false;
    // A portable Quillor's own: the password as Windows sealed it for the account
    // (CryptProtectData), in base64; empty in every other file.
    std::string sealedPassword;
    // A later server's own boxes; the first server's are the file's "remote_dns" and
    // "ready_connection", where earlier builds read them.
    bool remoteNames = false;
    bool readyConnection = false;
    // Every server's own, the first's too: earlier builds read no file that has them.
    ServerKind kind = ServerKind::socks5;
    bool loginAtOnce = false;
    bool windowsSignIn = false;
};

// A later server of the file as the list holds it, all but its password, which an import and a
// portable Quillor each take in their own way.
ServerValue serverValueOf(const FileServer& entry);

// Everything a file holds; what it leaves out is unset. An import leaves what is unset as it is,
// and a portable Quillor reads it as a first start has it.
struct SettingsFile {
    std::optional<FileServer> server;
    // The servers after the first, in order; set only where the file names the first.
    std::optional<std::vector<FileServer>> moreServers;
    // The server that the mappings which take any server use alone for now; empty for in order.
    std::optional<std::string> pinnedServer;
    std::optional<bool> lanClients;
    std::optional<bool> remoteNames;
    std::optional<bool> notifyFailures;
    std::optional<bool> readyConnection;
    std::optional<bool> logFile;
    std::optional<bool> keepAlive;
    std::optional<std::string> allowedClients;
    // In list order.
    std::optional<std::vector<MappingValue>> mappings;
    // A portable Quillor's own; an export leaves it out, and an import passes over it.
    WindowLayout layout;
};

enum class FileProblemKind {
    // first and second are the line and the column, from 1.
    notJson,
    notObject,
    // value is the version the file gives.
    otherVersion,
    unknownKey,
    keyTwice,
    wrongType,
    missingKey,
    // value is the number as the file has it.
    portOutOfRange,
    addressEmpty,
    addressNotAscii,
    addressBlank,
    // first is how many characters it has, second the most it may.
    addressTooLong,
    addressWithScope,
    // A name that is none of a host name, an IPv4 and an IPv6 address: with a port, say.
    addressNotHost,
    nameTooLong,
    nameControl,
    nameEmpty,
    // value is the name, first the number of the server that has it already, from 1.
    serverNameTwice,
    // value is the name of a server that none of the file's servers has.
    unknownServer,
    // value is the kind as the file names it.
    unknownServerKind,
    // first is the code point of the format or separator character.
    nameFormat,
    // first is how many bytes it takes as UTF-8, second the most it may.
    userTooLong,
    userZero,
    userControl,
    // first is the code point, as for nameFormat.
    userFormat,
    // mapping is the later of the two, first the earlier, second the local port.
    samePortOn,
    // first is how many the file holds, second the most Quillor holds.
    tooManyMappings,
    tooManyServers,
    // The window's place or the columns' widths are not what a save writes.
    windowValue,
    // value is the number as the file has it, first the most it may be.
    limitOutOfRange,
    // value is the entry of the allowed addresses that is neither an address nor a range.
    allowedClientsEntry,
    // From reading the file rather than its text: second is the most bytes a file may have.
    tooLarge,
    // first is the error Windows gave.
    notOpened,
};

// Where in the file a problem stands.
enum class FilePart { file, server, mapping };

// What a value should have been, for wrongType.
enum class JsonKind { number, boolean, text, list, object };

// The first problem found in a file, said in the string table's words by the program.
struct FileProblem {
    FileProblemKind kind = FileProblemKind::notJson;
    FilePart part = FilePart::file;
    // The mapping's number, from 1, where part is FilePart::mapping.
    unsigned mapping = 0;
    // The server's number, from 1, where part is FilePart::server; 0 for the one of earlier files.
    unsigned server = 0;
    std::string key;
    std::string value;
    JsonKind expected = JsonKind::number;
    unsigned first = 0;
    unsigned second = 0;
};

// The file's text: one line for each setting and each mapping, in list order, and CRLF line ends.
std::string settingsFileText(const SettingsFile& file);

struct SettingsFileRead {
    // Set only when the whole text makes sense.
    std::optional<SettingsFile> file;
    // Otherwise the first problem: one of the text's JSON, or else the first in the order the
    // format lists its keys (the version, the SOCKS server, the settings, the window, then the
    // mappings one by one), an object's key that Quillor does not know after those it does.
    FileProblem problem;
};

// Checks the whole text before it gives anything: it is JSON, every key is known and there once,
// every value has its type and holds what the dialogs would take, the mappings are no more than
// Quillor holds and no two of those that forward have the same local port.
SettingsFileRead parseSettingsFile(std::string_view text);

// What an export holds: the settings, start at sign-in aside, and the mappings. The password
// stays behind; the file says whether there is one. A setting that could not be read is left out.
SettingsFile exportedSettings(const SettingsValue& settings, const std::vector<MappingValue>& mappings);
