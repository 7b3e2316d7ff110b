// UTF-8 to and from the UTF-16 that WinHTTP takes and gives.
#pragma once

#include <windows.h>

#include <string>

inline std::string utf8FromWide(const wchar_t* text)
{
    if (text == nullptr || *text == L'\0')
        return {};
    // The length -1 makes the size count the terminator: L"é" gives 3, so the string gets 2 bytes.
    // A failure gives 0 and ends as empty text.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    // The terminator lands on the string's own, where only a null may be written.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

inline std::wstring wideFromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    // Reads up to the first null, so text after an embedded one is dropped.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring out(static_cast<std::size_t>(size - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    return out;
}
