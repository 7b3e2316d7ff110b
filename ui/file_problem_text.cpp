// A settings file's first problem, said in the string table's words with where it stands.
#include "ui/file_problem_text.h"

#include "persistence/mapping_keys.h"
#include "persistence/unicode_text.h"
#include "resources/resource.h"
#include "ui/string_table.h"
#include "ui/windows_error_text.h"

namespace {

// Turns a FileProblem into one sentence from the string table. fileProblemText first works out the
// place in the file and shortens the file's own key and value, then picks the sentence by the
// problem's kind, with small helpers for the words of a type, a port or a code point. The
// arguments given with a string id have to match, in number and order, what that string's text
// expects, so a case here and its string are changed together. importRefusalText puts the finished
// sentence behind the path of the file, while noRoomText words a refusal that needs no
// FileProblem.
UINT kindWords(JsonKind kind)
{
    switch (kind) {
    case JsonKind::number:
        return IDS_FILE_A_NUMBER;
    case JsonKind::boolean:
        return IDS_FILE_TRUE_OR_FALSE;
    case JsonKind::text:
        return IDS_FILE_A_TEXT;
    case JsonKind::list:
        return IDS_FILE_A_LIST;
    case JsonKind::object:
        return IDS_FILE_AN_OBJECT;
    }
    // A kind that the switch does not list ends here and is called a text; without this return the
    // function would run off its end without a value.
    return IDS_FILE_A_TEXT;
}

// The port as the sentence names it: the SOCKS server has one, a mapping two.
UINT portWords(const std::string& key)
{
    if (key == mappingKey::localPort)
        return IDS_FILE_LOCAL_PORT;
    if (key == mappingKey::remotePort)
        return IDS_FILE_REMOTE_PORT;
    return IDS_FILE_PORT;
}

// The most of a key or a value of the file that a problem shows; a longer one is cut, with "...".
constexpr std::size_t shownFileTextLength = 64;

std::wstring shownFileText(const std::string& utf8)
{
    // Converted before it is measured, so that the limit counts UTF-16 units and the cut cannot
    // fall inside a UTF-8 sequence.
    std::wstring text = fromUtf8(utf8);
    if (text.size() <= shownFileTextLength)
        return text;
    // Never between the two halves of a pair.
    std::size_t cut = IS_LOW_SURROGATE(text[shownFileTextLength]) ? shownFileTextLength - 1 : shownFileTextLength;
    // A text of 65 units or more shows its first 64 and the dots. If the unit at index 64 is the
    // low half of a surrogate pair, 63 are kept, so that its high half goes too.
    return text.substr(0, cut) + L"...";
}

// The code point as the Unicode charts name it.
std::wstring codePointText(unsigned code)
{
    // At least four digits, more where needed: 0xAD gives U+00AD and 0x1F600 gives U+1F600. Even
    // eight digits take 11 places with the closing zero.
    wchar_t text[16];
    wsprintfW(text, L"U+%04X", code);
    return text;
}

}  // namespace

// What problem.first and problem.second hold depends on the kind: first is a code point for
// nameFormat and userFormat, but a Windows error code for notOpened. Each case must therefore read
// them in its own way.
std::wstring fileProblemText(HINSTANCE module, const FileProblem& problem)
{
    // Stays empty when the problem is in neither a mapping nor a server. A server is numbered only
    // from the second on: server 3 is said with its number, server 1 without.
    std::wstring where;
    if (problem.part == FilePart::mapping)
        where = stringTableText(module, IDS_FILE_AT_MAPPING, problem.mapping);
    else if (problem.part == FilePart::server && problem.server > 1)
        where = stringTableText(module, IDS_FILE_AT_LATER_SERVER, problem.server);
    else if (problem.part == FilePart::server)
        where = stringTableText(module, IDS_FILE_AT_SERVER);
    // Keys and values are the file's own text, which may be in any language, and of any length.
    const std::wstring key = shownFileText(problem.key);
    const std::wstring value = shownFileText(problem.value);
    // Points into the buffer of `where`, which must not be changed from here on.
    const wchar_t* at = where.c_str();
    switch (problem.kind) {
    case FileProblemKind::notJson:
        return stringTableText(module, IDS_FILE_NOT_JSON, problem.first, problem.second);
    case FileProblemKind::notObject:
        return stringTableText(module, IDS_FILE_NOT_OBJECT);
    case FileProblemKind::otherVersion:
        return stringTableText(module, IDS_FILE_OTHER_VERSION, value.c_str(), settingsFileVersion);
    case FileProblemKind::unknownKey:
        return stringTableText(module, IDS_FILE_UNKNOWN_KEY, at, key.c_str());
    case FileProblemKind::keyTwice:
        return stringTableText(module, IDS_FILE_KEY_TWICE, at, key.c_str());
    case FileProblemKind::wrongType: {
        std::wstring kind = stringTableText(module, kindWords(problem.expected));
        // With no key to name, the sentence goes by the entry's number in the list and does
        // without the place.
        if (problem.key.empty())
            return stringTableText(module, IDS_FILE_ENTRY_TYPE, problem.mapping, kind.c_str());
        return stringTableText(module, IDS_FILE_WRONG_TYPE, at, key.c_str(), kind.c_str());
    }
    case FileProblemKind::missingKey:
        return stringTableText(module, IDS_FILE_MISSING_KEY, at, key.c_str());
    case FileProblemKind::portOutOfRange: {
        // Takes the key as the file has it, not the shortened one, because portWords compares
        // whole names.
        std::wstring port = stringTableText(module, portWords(problem.key));
        return stringTableText(module, IDS_FILE_PORT_RANGE, at, port.c_str(), value.c_str());
    }
    case FileProblemKind::addressEmpty:
        return stringTableText(module, IDS_FILE_ADDRESS_EMPTY, at);
    case FileProblemKind::addressNotAscii:
        return stringTableText(module, IDS_FILE_ADDRESS_NOT_ASCII, at);
    case FileProblemKind::addressBlank:
        return stringTableText(module, IDS_FILE_ADDRESS_BLANK, at);
    case FileProblemKind::addressTooLong:
        return stringTableText(module, IDS_FILE_ADDRESS_TOO_LONG, at, problem.first, problem.second);
    case FileProblemKind::addressWithScope:
        return stringTableText(module, IDS_FILE_ADDRESS_WITH_SCOPE, at);
    case FileProblemKind::addressNotHost:
        return stringTableText(module, IDS_FILE_ADDRESS_NOT_HOST, at);
    case FileProblemKind::nameFormat:
        // The temporary string lives until the whole call is done, so its c_str() is good for as
        // long as stringTableText reads it.
        return stringTableText(module, IDS_FILE_NAME_FORMAT, at, codePointText(problem.first).c_str());
    case FileProblemKind::userControl:
        return stringTableText(module, IDS_FILE_USER_CONTROL, at);
    case FileProblemKind::userFormat:
        return stringTableText(module, IDS_FILE_USER_FORMAT, at, codePointText(problem.first).c_str());
    case FileProblemKind::nameTooLong:
        return stringTableText(module, IDS_FILE_NAME_TOO_LONG, at, problem.first, problem.second);
    case FileProblemKind::nameControl:
        return stringTableText(module, IDS_FILE_NAME_CONTROL, at);
    case FileProblemKind::nameEmpty:
        return stringTableText(module, IDS_FILE_NAME_EMPTY, at);
    case FileProblemKind::serverNameTwice:
        return stringTableText(module, IDS_FILE_SERVER_NAME_TWICE, at, value.c_str(), problem.first);
    case FileProblemKind::unknownServer:
        return stringTableText(module, IDS_FILE_UNKNOWN_SERVER, at, key.c_str(), value.c_str());
    case FileProblemKind::unknownServerKind:
        return stringTableText(module, IDS_FILE_UNKNOWN_SERVER_KIND, at, key.c_str(), value.c_str());
    case FileProblemKind::userTooLong:
        return stringTableText(module, IDS_FILE_USER_TOO_LONG, at, problem.first, problem.second);
    case FileProblemKind::userZero:
        return stringTableText(module, IDS_FILE_USER_ZERO, at);
    case FileProblemKind::samePortOn:
        // Gives the mapping's number directly, between the two other numbers, instead of the place
        // worked out above.
        return stringTableText(module, IDS_FILE_SAME_PORT, problem.first, problem.mapping, problem.second);
    case FileProblemKind::tooManyMappings:
        return stringTableText(module, IDS_FILE_TOO_MANY, problem.first, problem.second);
    case FileProblemKind::tooManyServers:
        return stringTableText(module, IDS_FILE_TOO_MANY_SERVERS, problem.first, problem.second);
    case FileProblemKind::windowValue:
        return stringTableText(module, IDS_FILE_WINDOW, key.c_str());
    case FileProblemKind::limitOutOfRange:
        return stringTableText(module, IDS_FILE_LIMIT_RANGE, at, key.c_str(), value.c_str(), problem.first);
    case FileProblemKind::allowedClientsEntry:
        return stringTableText(module, IDS_FILE_ALLOWED_CLIENTS, value.c_str());
    case FileProblemKind::tooLarge:
        return stringTableText(module, IDS_FILE_TOO_LARGE, problem.second);
    case FileProblemKind::notOpened: {
        // Nothing to open at all is said on its own; anything else after what was tried.
        std::wstring why = fileReadFailureText(module, problem.first);
        if (problem.first == ERROR_FILE_NOT_FOUND || problem.first == ERROR_PATH_NOT_FOUND)
            return why;
        return stringTableText(module, IDS_FILE_NOT_OPENED, why.c_str());
    }
    }
    // Only a kind without a case above gets here, and importRefusalText would then give no reason.
    // A new kind needs its own case.
    return {};
}

// The path goes in whole, unlike keys and values, which fileProblemText cuts.
std::wstring importRefusalText(HINSTANCE module, const std::wstring& path, const FileProblem& problem)
{
    return stringTableText(module, IDS_IMPORT_REFUSED, path.c_str(), fileProblemText(module, problem).c_str());
}

std::wstring noRoomText(HINSTANCE module, const std::wstring& path, std::size_t wouldHold)
{
    return stringTableText(module, IDS_IMPORT_NO_ROOM, path.c_str(), static_cast<unsigned>(wouldHold),
                           static_cast<unsigned>(mostMappings));
}
