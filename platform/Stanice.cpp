/*
 * Reads the computer's name from the environment on Windows and from gethostname elsewhere.
 */
#include "platform/Stanice.h"

#include <array>

#if defined(_WIN32)
#include <cstdlib>
#else
#include <unistd.h>
#endif

std::string Stanice_Jmeno()
{
#if defined(_WIN32)
    const char* jmeno = std::getenv("COMPUTERNAME");
    return jmeno != nullptr ? jmeno : "";
#else
    std::array<char, 256> jmeno{};
    // gethostname may leave a truncated name unterminated; the last byte, zeroed and never offered
    // to it, still ends the text.
    if (gethostname(jmeno.data(), jmeno.size() - 1) != 0)
        return "";
    return jmeno.data();
#endif
}
