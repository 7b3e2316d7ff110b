// A rate as people read it, in B/s, KB/s or MB/s.
#include "ui/rate_text.h"

#include "resources/resource.h"
#include "ui/string_table.h"

#include <cmath>

namespace {

constexpr double kilobyte = 1024;
constexpr UINT unitTexts[] = {IDS_RATE_BYTES, IDS_RATE_KILOBYTES, IDS_RATE_MEGABYTES};
constexpr int largestUnit = 2;

}  // namespace

std::wstring rateText(HINSTANCE instance, double bytesPerSecond)
{
    double value = bytesPerSecond > 0 ? bytesPerSecond : 0;
    int unit = 0;
    while (unit < largestUnit && value >= kilobyte) {
        value /= kilobyte;
        ++unit;
    }
    if (unit == 0) {
        auto bytes = static_cast<unsigned>(std::lround(value));
        if (bytes == 0 && value > 0)
            bytes = 1;
        // 1023.6 B/s is as good as 1 KB/s, and shows so.
        if (bytes < kilobyte)
            return stringTableText(instance, unitTexts[0], std::to_wstring(bytes).c_str());
        value = 1;
        unit = 1;
    }
    long tenths = std::lround(value * 10);
    if (tenths < 100)
        return stringTableText(instance, unitTexts[unit],
                               (std::to_wstring(tenths / 10) + L'.' + std::to_wstring(tenths % 10)).c_str());
    long whole = std::lround(value);
    if (whole >= kilobyte && unit < largestUnit)
        return stringTableText(instance, unitTexts[unit + 1], L"1.0");
    return stringTableText(instance, unitTexts[unit], std::to_wstring(whole).c_str());
}

std::wstring ratesText(HINSTANCE instance, double out, double in)
{
    std::wstring outText = rateText(instance, out), inText = rateText(instance, in);
    return stringTableText(instance, IDS_RATE_OUT_IN, outText.c_str(), inText.c_str());
}

std::wstring widestRatesText(HINSTANCE instance)
{
    // Four digits of the largest unit each way: nearly 10 GB a second before a text is wider.
    std::wstring widest = stringTableText(instance, IDS_RATE_MEGABYTES, L"9999");
    return stringTableText(instance, IDS_RATE_OUT_IN, widest.c_str(), widest.c_str());
}
