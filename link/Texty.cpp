#include "link/Texty.h"

#if defined(_WIN32)
#include <windows.h>
#endif

std::string Texty_ZBajtu(std::string_view bajty)
{
    std::string s;
    s.reserve(bajty.size() * 2);
    for (const char c : bajty)
    {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
        {
            s.push_back(static_cast<char>(b));
        }
        else
        {
            s.push_back(static_cast<char>(0xC0 | (b >> 6)));
            s.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return s;
}

#if defined(_WIN32)
std::string Texty_ZKodoveStrankyWindows(std::string_view bajty, unsigned stranka)
{
    // The library's fields are short; anything beyond int's range is not a text of it.
    if (bajty.empty() || bajty.size() > 0x7FFFFFFFu)
        return {};
    const int delka = static_cast<int>(bajty.size());
    const int n = MultiByteToWideChar(stranka, 0, bajty.data(), delka, nullptr, 0);
    if (n <= 0)
        return Texty_ZBajtu(bajty); // unknown code page: still valid UTF-8
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(stranka, 0, bajty.data(), delka, w.data(), n) != n)
        return Texty_ZBajtu(bajty);
    const int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    if (m <= 0)
        return Texty_ZBajtu(bajty);
    std::string s(static_cast<std::size_t>(m), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, w.data(), n, s.data(), m, nullptr, nullptr) != m)
        return Texty_ZBajtu(bajty);
    return s;
}
#endif

std::string Texty_ZKodoveStranky(std::string_view bajty)
{
#if defined(_WIN32)
    return Texty_ZKodoveStrankyWindows(bajty, CP_ACP);
#else
    // The library reports ASCII serial numbers and descriptions; any byte above 0x7F is taken as
    // Latin-1 so that the text stays valid UTF-8.
    return Texty_ZBajtu(bajty);
#endif
}
