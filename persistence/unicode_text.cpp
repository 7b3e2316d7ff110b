// Between the UTF-16 text of windows and the registry and the UTF-8 bytes that the login is kept
// and sent in.
#include "persistence/unicode_text.h"

#include <windows.h>

bool toUtf8(std::wstring_view text, std::string& utf8)
{
    utf8.clear();
    if (text.empty())
        return true;
    auto length = static_cast<int>(text.size());
    // Without WC_ERR_INVALID_CHARS half a pair would become U+FFFD: a password the user never typed.
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    utf8.resize(static_cast<std::size_t>(bytes));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), bytes, nullptr, nullptr)
        != bytes) {
        utf8.clear();
        return false;
    }
    return true;
}

namespace {

std::wstring wideFrom(UINT codePage, std::string_view bytes)
{
    if (bytes.empty())
        return {};
    auto length = static_cast<int>(bytes.size());
    int characters = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (characters <= 0)
        return {};
    std::wstring text(static_cast<std::size_t>(characters), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), length, text.data(), characters);
    return text;
}

}  // namespace

std::wstring fromUtf8(std::string_view utf8)
{
    return wideFrom(CP_UTF8, utf8);
}

std::wstring fromAnsi(std::string_view text)
{
    return wideFrom(CP_ACP, text);
}
