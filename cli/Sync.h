// Where a command's results go and come from: the local history file, and the line's results
// server when one is named (--db with a libpq address, or `server = …` in the config file).
#pragma once

#include "cli/Commands.h"
#include "history/History.h"
#include "history/Sync.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cli
{

struct Stores
{
    std::filesystem::path local;
    // The server's libpq address, checked; none when no server is named.
    std::optional<std::string> server;
    // Whether --db named it (else the config file did).
    bool serverGiven = false;
};

// The config file: $XDG_CONFIG_HOME/vorn7240/config.ini, else ~/.config/vorn7240/config.ini;
// none without an environment to read.
std::optional<std::filesystem::path> configPath(const Environment& environment);

// The server the config file names (`server = <libpq address>`); none when there is no file or
// no such key. Failure(2) for a file that cannot be read, an unknown key, or a password in it.
std::optional<std::string> configuredServer(const std::filesystem::path& file);

// The stores of this command line; Failure(2) when the server's address is not valid (libpq's
// message) or carries a password, or when no place for the local file can be had.
Stores storesOf(const Context& c);

// "3 runs sent, 1 already on the server, 0 waiting".
std::string syncLine(const history::SyncOutcome& o);

} // namespace cli
