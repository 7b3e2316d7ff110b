// An HTTP proxy's CONNECT request, and how its answer's header is read.
#include "engine/http_answer.h"

#include <algorithm>
#include <cstdlib>

namespace http {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A token's characters (RFC 9110 5.6.2).
bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A token68 (RFC 9110 11.2): what NTLM and Negotiate carry after their scheme.
bool isToken68(std::string_view text)
{
    std::size_t padding = text.find_last_not_of('=');
    if (text.empty() || padding == std::string_view::npos)
        return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(padding) + 1, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '.' || c == '_'
               || c == '~' || c == '+' || c == '/';
    });
}

// Whether the comma-separated list holds the word.
bool listHolds(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        if (sameWord(trimmed(list.substr(0, comma)), word))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The challenges of one Proxy-Authenticate value (RFC 9110 11.6.1): a list whose elements are a
// scheme with a token or its first parameter, or further parameters of the scheme before them.
void readChallenges(std::string_view value, std::vector<Challenge>& into)
{
    std::size_t at = 0;
    while (at < value.size()) {
        // One element, to the next comma outside a quoted string.
        std::size_t end = at;
        bool quoted = false;
        for (; end < value.size() && (quoted || value[end] != ','); ++end) {
            if (value[end] == '\\' && quoted && end + 1 < value.size())
                ++end;
            else if (value[end] == '"')
                quoted = !quoted;
        }
        std::string_view element = trimmed(value.substr(at, end - at));
        at = end + 1;
        std::size_t word = 0;
        while (word < element.size() && isTokenChar(element[word]))
            ++word;
        if (word == 0)
            continue;
        std::string_view rest = trimmed(element.substr(word));
        // "name=value" continues the scheme before it; a token alone or with more after a space
        // begins one.
        if (!rest.empty() && rest.front() == '=')
            continue;
        Challenge challenge;
        challenge.scheme.assign(element.substr(0, word));
        if (isToken68(rest))
            challenge.token.assign(rest);
        into.push_back(std::move(challenge));
    }
}

}  // namespace

HeaderScan scanHeader(const char* bytes, int have, int& size)
{
    // "HTTP/d.d ddd": judged byte by byte, so that an answer of another kind is known at once.
    static constexpr char shape[] = "HTTP/0.0 000";
    for (int i = 0; i < have && i < 12; ++i) {
        char expected = shape[i];
        bool fits = expected == '0' ? isDigit(bytes[i]) : bytes[i] == expected;
        if (!fits)
            return HeaderScan::notHttp;
    }
    for (int i = 0; i < have; ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return HeaderScan::lineNotCrlf;
        if (bytes[i] == '\r' && i + 1 < have && bytes[i + 1] != '\n')
            return HeaderScan::lineNotCrlf;
        if (bytes[i] == '\n' && i >= 3 && bytes[i - 2] == '\n') {
            size = i + 1;
            // The status line's code is followed by a space or its line's end.
            if (size < 14 || (bytes[12] != ' ' && bytes[12] != '\r'))
                return HeaderScan::notHttp;
            return HeaderScan::complete;
        }
        if (i + 1 >= httpHeaderMost)
            return HeaderScan::tooLong;
    }
    return HeaderScan::incomplete;
}

Answer readAnswer(const char* bytes, int size)
{
    Answer answer;
    std::string_view header(bytes, static_cast<std::size_t>(size));
    answer.status = (bytes[9] - '0') * 100 + (bytes[10] - '0') * 10 + (bytes[11] - '0');
    std::size_t lineEnd = header.find("\r\n");
    if (lineEnd > 13)
        answer.reason = trimmed(header.substr(13, lineEnd - 13));
    bool http10 = bytes[5] == '1' && bytes[7] == '0';
    bool keepAlive = false;
    bool lengthUnknown = false;
    long long length = -1;
    header.remove_prefix(lineEnd + 2);
    while (!header.empty()) {
        std::size_t end = header.find("\r\n");
        std::string_view line = header.substr(0, end);
        header.remove_prefix(end + 2);
        std::size_t colon = line.find(':');
        // A folded line (obsolete) and a line without a colon say nothing this reads.
        if (colon == std::string_view::npos || line.empty() || line.front() == ' ' || line.front() == '\t')
            continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = trimmed(line.substr(colon + 1));
        if (sameWord(name, "Proxy-Authenticate")) {
            readChallenges(value, answer.challenges);
        } else if (sameWord(name, "Connection") || sameWord(name, "Proxy-Connection")) {
            answer.closes = answer.closes || listHolds(value, "close");
            keepAlive = keepAlive || listHolds(value, "keep-alive");
        } else if (sameWord(name, "Content-Length")) {
            bool digits = !value.empty() && value.size() <= 15
                          && std::all_of(value.begin(), value.end(), [](char c) { return isDigit(c); });
            long long given = digits ? std::atoll(std::string(value).c_str()) : -1;
            lengthUnknown = lengthUnknown || given < 0 || (length >= 0 && given != length);
            length = given;
        } else if (sameWord(name, "Transfer-Encoding")) {
            lengthUnknown = true;
        }
    }
    if (answer.status / 100 == 1 || answer.status == 204 || answer.status == 304)
        answer.bodyLength = 0;
    else if (!lengthUnknown)
        answer.bodyLength = length;
    if (http10 && !keepAlive)
        answer.closes = true;
    return answer;
}

const Challenge* challengeOf(const std::vector<Challenge>& challenges, std::string_view scheme)
{
    for (const Challenge& challenge : challenges)
        if (sameWord(challenge.scheme, scheme))
            return &challenge;
    return nullptr;
}

std::string offeredSchemes(const std::vector<Challenge>& challenges)
{
    std::string words;
    for (const Challenge& challenge : challenges) {
        if (!words.empty())
            words += ", ";
        words += challenge.scheme;
    }
    return words;
}

std::string connectRequest(std::string_view authority, std::string_view authorization)
{
    std::string request;
    request.reserve(64 + 2 * authority.size() + authorization.size());
    request.append("CONNECT ").append(authority).append(" HTTP/1.1\r\nHost: ").append(authority).append("\r\n");
    if (!authorization.empty())
        request.append("Proxy-Authorization: ").append(authorization).append("\r\n");
    request.append("\r\n");
    return request;
}

bool fitsAuthority(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '.'
               || c == '_' || c == '~';
    });
}

}  // namespace http
