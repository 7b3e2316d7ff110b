// Whole numbers as the user's locale writes them: "119,805,000", "119.805.000", "11,98,05,000".
#pragma once

#include <cstdint>
#include <string>

// The number with the digit grouping and separator of the user's locale, or of the locale named,
// no decimals; the bare digits where the locale cannot be read.
std::wstring groupedNumber(std::uint64_t value);
std::wstring groupedNumber(std::uint64_t value, const wchar_t* localeName);

// How a mapping's or a connection's bytes show: out, then in, "1,200/5,000".
std::wstring bytesText(std::uint64_t out, std::uint64_t in);
