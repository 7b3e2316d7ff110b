// The characters the rules refuse in a name or a user, and records of "savedata" that are not read
// by half.
#include "persistence/mapping_rules.h"
#include "persistence/saved_mappings.h"

#include "tests/persistence/saved_bytes.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

constexpr CodeRange generated[] = {
#include "persistence/format_characters.inc"
};

TEST(MappingRules, FormatAndSeparatorCharactersAreFoundAtEachEdgeOfTheirRangesAndNoWhereElse)
{
    for (std::size_t i = 0; i < std::size(generated); ++i) {
        const CodeRange& range = generated[i];
        EXPECT_TRUE(isFormatCharacter(range.first)) << std::hex << range.first;
        EXPECT_TRUE(isFormatCharacter(range.last)) << std::hex << range.last;
        EXPECT_FALSE(isFormatCharacter(range.first - 1)) << std::hex << range.first - 1;
        EXPECT_FALSE(isFormatCharacter(range.last + 1)) << std::hex << range.last + 1;
    }
    // Letters, spaces of category Zs and the characters a name in another script needs are no such.
    for (std::uint32_t code : {0x20u, 0x41u, 0xA0u, 0x3000u, 0x202Fu, 0x2013u, 0x0627u, 0x6570u, 0x1F5C4u, 0x10FFFFu})
        EXPECT_FALSE(isFormatCharacter(code) || isControlCharacter(code)) << std::hex << code;
    for (std::uint32_t code : {0x00u, 0x1Fu, 0x7Fu, 0x85u, 0x9Fu})
        EXPECT_TRUE(isControlCharacter(code)) << std::hex << code;
}

// Regression: a record that the reader stopped at ended the list there in silence, and the
// mappings after it were gone at the next save.
TEST(MappingRules, RecordsAreReadWholeOrNotAtAll)
{
    const Bytes two = record("10.0.0.1", 80, 8080) + record("db.example", 5432, 5432);
    const struct {
        const char* what;
        Bytes bytes;
        std::size_t mappings;  // 0 with unreadable
        bool unreadable;
    } cases[] = {
        {"two whole records", two, 2, false},
        {"none", {}, 0, false},
        {"an empty address after them, and bytes after it", two + Bytes{0, 0, 0x41, 0x42}, 2, false},
        {"an address that begins with a zero", two + record(std::string("\0a", 2), 1, 1), 2, false},
        {"cut short", Bytes(two.begin(), two.end() - 1), 0, true},
        {"a length past what a record holds", two + record(std::string(30, 'a'), 1, 1), 0, true},
        {"a negative length", two + Bytes{0xFF, 0xFF, 0x41}, 0, true},
        {"a local port of 0", two + record("a", 1, 0), 0, true},
        {"a remote port of 0", record("a", 0, 1) + two, 0, true},
        {"an address with a port", two + record("[::1]:80", 1, 1), 0, true},
        {"an address with a blank", two + record("a b", 1, 1), 0, true},
        {"an address of the ANSI code page", two + record("caf\xe9", 1, 1), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer buffer;
        fillBuffer(buffer, c.bytes, static_cast<std::int32_t>(c.bytes.size()));
        bool unreadable = false;
        EXPECT_EQ(loadMappings(buffer, unreadable).size(), c.mappings);
        EXPECT_EQ(unreadable, c.unreadable);
    }
}

}  // namespace
