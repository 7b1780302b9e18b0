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

std::string Texty_ZKodoveStranky(std::string_view bajty)
{
#if defined(_WIN32)
    if (bajty.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bajty.data(), static_cast<int>(bajty.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bajty.data(), static_cast<int>(bajty.size()), w.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), n, s.data(), m, nullptr, nullptr);
    return s;
#else
    // The library reports ASCII serial numbers and descriptions; any byte above 0x7F is taken as
    // Latin-1 so that the text stays valid UTF-8.
    return Texty_ZBajtu(bajty);
#endif
}
