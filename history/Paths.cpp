// Where the history file lives by default.
#include "history/History.h"

#include <cstdlib>

namespace history
{

namespace
{

constexpr const char* kFolder = "vorn7240";
constexpr const char* kFile = "history.db";

// An absolute path from a variable, or nothing: a relative one would move with the working
// folder (and the XDG rules say to ignore it).
std::optional<std::filesystem::path> absolute(const Environment& environment, const char* name)
{
    const char* value = environment(name);
    if (value == nullptr || *value == '\0')
    {
        return std::nullopt;
    }
    std::filesystem::path p(value);
    if (!p.is_absolute())
    {
        return std::nullopt;
    }
    return p;
}

} // namespace

Result<std::filesystem::path> defaultPath(const Environment& environment)
{
    Result<std::filesystem::path> result;
    try
    {
#ifdef _WIN32
        if (const auto base = absolute(environment, "LOCALAPPDATA"))
        {
            result.value = *base / kFolder / kFile;
            return result;
        }
        result.error = "Není známa složka s daty uživatele (LOCALAPPDATA); zadejte cestu k "
                       "historii.";
#else
        if (const auto base = absolute(environment, "XDG_DATA_HOME"))
        {
            result.value = *base / kFolder / kFile;
            return result;
        }
        if (const auto home = absolute(environment, "HOME"))
        {
            result.value = *home / ".local" / "share" / kFolder / kFile;
            return result;
        }
        result.error = "Není známa domovská složka uživatele (HOME); zadejte cestu k historii.";
#endif
    }
    catch (const std::exception& e)
    {
        result.error = std::string("Cestu k historii nelze určit: ") + e.what();
    }
    return result;
}

Result<std::filesystem::path> defaultPath()
{
    return defaultPath([](const char* name) -> const char* { return std::getenv(name); });
}

} // namespace history
