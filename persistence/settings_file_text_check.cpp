// The settings file's text as JSON: where it stops being JSON, and a key one object holds twice.
#include "persistence/settings_file_text_check.h"

#include "persistence/settings_file_keys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;
namespace key = settingsFileKey;

// Follows the text as the library reads it, for the two things its own parse does not give
// without exceptions: where the text stops being JSON, and a key that one object holds twice.
class TextCheck {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool string(string_t&) { return value(); }
    bool binary(binary_t&) { return value(); }
    bool start_object(std::size_t)
    {
        value();
        frames.emplace_back().object = true;
        return true;
    }
    bool key(string_t& name)
    {
        Frame& frame = frames.back();
        if (!frame.keys.insert(name).second) {
            twice = name;
            twicePlace = place();
            return false;
        }
        frame.key = name;
        return true;
    }
    bool end_object()
    {
        frames.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        value();
        frames.emplace_back();
        return true;
    }
    bool end_array()
    {
        frames.pop_back();
        return true;
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& lastToken, const Exception& error)
    {
        stoppedAt = position;
        // A whole token where JSON has no room for it, rather than one that could not be read.
        if (std::string_view(error.what()).find("; last read: ") == std::string_view::npos)
            unexpected = lastToken;
        return false;
    }

    static constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();
    // How many bytes the library had read when the text stopped being JSON.
    std::size_t stoppedAt = nowhere;
    std::optional<std::string> twice;
    FileProblem twicePlace;
    // The library's text of the whole token that JSON had no room for.
    std::optional<std::string> unexpected;

private:
    struct Frame {
        // An object, or else a list.
        bool object = false;
        std::set<std::string> keys;
        std::string key;
        // The values a list has begun so far.
        unsigned values = 0;
    };

    bool value()
    {
        if (!frames.empty() && !frames.back().object)
            ++frames.back().values;
        return true;
    }

    // The part of the file the innermost object is in.
    FileProblem place() const
    {
        FileProblem at;
        if (frames.size() >= 2 && frames[0].key == key::server)
            at.part = FilePart::server;
        if (frames.size() >= 3 && frames[0].key == key::mappings) {
            at.part = FilePart::mapping;
            at.mapping = frames[1].values;
        }
        return at;
    }

    std::vector<Frame> frames;
};

// Line and column of the character at `index`, both from 1; the column counts characters.
void lineAndColumn(std::string_view text, std::size_t index, unsigned& line, unsigned& column)
{
    index = std::min(index, text.size());
    line = 1;
    column = 1;
    for (std::size_t at = 0; at < index; ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
}

// Where the token that ends at `end` begins: the text stops being JSON at its first character.
// The library's own text of the token holds all of a string or a number, and no more; a literal
// is one of three words, and every other token one character.
std::size_t unexpectedTokenStart(std::string_view text, std::size_t end, const std::string& token)
{
    if (end == 0 || end > text.size())
        return text.size();
    const char last = text[end - 1];
    std::size_t length = 1;
    if (last == '"' || (last >= '0' && last <= '9'))
        length = token.size();
    else if (last == 'e' || last == 'l')
        length = text.substr(0, end).ends_with("false") ? 5 : 4;
    return length >= 1 && length <= end ? end - length : end - 1;
}

}  // namespace

bool checkSettingsText(std::string_view text, FileProblem& problem)
{
    TextCheck check;
    if (Json::sax_parse(text.begin(), text.end(), &check))
        return true;
    if (check.twice) {
        problem = check.twicePlace;
        problem.kind = FileProblemKind::keyTwice;
        problem.key = *check.twice;
    } else {
        problem.kind = FileProblemKind::notJson;
        // The library has read the character it stopped at, or the whole token it could not take.
        std::size_t at = check.stoppedAt == TextCheck::nowhere || check.stoppedAt == 0 ? 0 : check.stoppedAt - 1;
        if (check.unexpected)
            at = unexpectedTokenStart(text, check.stoppedAt, *check.unexpected);
        lineAndColumn(text, at, problem.first, problem.second);
    }
    return false;
}
