// Whole numbers as the user's locale writes them.
#include "ui/number_text.h"

#include <windows.h>

namespace {

// LOCALE_SGROUPING ("3;0", "3;2;0", "3") as NUMBERFMTW's Grouping (3, 32, 30): the sizes in turn,
// where a last 0 repeats the one before and no 0 leaves the rest of the digits ungrouped.
UINT groupingOf(const wchar_t* sizes)
{
    UINT grouping = 0;
    bool repeats = false;
    for (const wchar_t* c = sizes; *c != L'\0'; ++c) {
        if (*c < L'0' || *c > L'9')
            continue;
        if (*c == L'0' && c[1] == L'\0') {
            repeats = true;
            break;
        }
        grouping = grouping * 10 + static_cast<UINT>(*c - L'0');
    }
    return repeats ? grouping : grouping * 10;
}

struct LocaleNumbers {
    wchar_t thousand[8] = L",";
    wchar_t decimal[8] = L".";
    NUMBERFMTW format = {};
    bool read = false;

    explicit LocaleNumbers(const wchar_t* name)
    {
        wchar_t sizes[16];
        read = GetLocaleInfoEx(name, LOCALE_STHOUSAND, thousand, 8) > 0
               && GetLocaleInfoEx(name, LOCALE_SDECIMAL, decimal, 8) > 0
               && GetLocaleInfoEx(name, LOCALE_SGROUPING, sizes, 16) > 0;
        format.NumDigits = 0;
        // Without it "0" itself may come out empty.
        format.LeadingZero = 1;
        format.Grouping = read ? groupingOf(sizes) : 3;
        format.lpDecimalSep = decimal;
        format.lpThousandSep = thousand;
        format.NegativeOrder = 1;
    }
};

std::wstring grouped(std::uint64_t value, const wchar_t* name, const LocaleNumbers& locale)
{
    wchar_t digits[24];
    int count = 0;
    wchar_t reversed[24];
    do {
        reversed[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        digits[i] = reversed[count - 1 - i];
    digits[count] = L'\0';
    if (!locale.read)
        return digits;
    wchar_t text[64];
    if (GetNumberFormatEx(name, 0, digits, &locale.format, text, 64) <= 0)
        return digits;
    return text;
}

}  // namespace

std::wstring groupedNumber(std::uint64_t value)
{
    // Read once: the list asks for its figures every 400 ms.
    static const LocaleNumbers user(LOCALE_NAME_USER_DEFAULT);
    return grouped(value, LOCALE_NAME_USER_DEFAULT, user);
}

std::wstring groupedNumber(std::uint64_t value, const wchar_t* localeName)
{
    return grouped(value, localeName, LocaleNumbers(localeName));
}

std::wstring bytesText(std::uint64_t out, std::uint64_t in)
{
    return groupedNumber(out) + L'/' + groupedNumber(in);
}
