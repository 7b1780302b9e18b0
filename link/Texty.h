// Conversions of the 8-bit texts that reach the tool into its UTF-8 strings.
#pragma once

#include <string>
#include <string_view>

// Bytes received from the module: each byte is the character of the same code (U+0000..U+00FF).
std::string Texty_ZBajtu(std::string_view bajty);

// Texts from the D2XX library, in the system's 8-bit code page.
std::string Texty_ZKodoveStranky(std::string_view bajty);

#if defined(_WIN32)
// The same from a given Windows code page (CP_ACP is the system's); a code page Windows does not
// know leaves the bytes as Latin-1, so the result is always valid UTF-8.
std::string Texty_ZKodoveStrankyWindows(std::string_view bajty, unsigned stranka);
#endif
