// The results history in the local file as a read-only query source for the reports.
#pragma once

#include "history/Source.h"

#include <filesystem>
#include <memory>

namespace history
{

// Opens the file read-only (it is never made, migrated or changed here) and checks that it holds
// a history this program can read: schema version 3 or later, where every run has its attempt
// and every measurement its stable id. The failure in words otherwise.
vorn::Result<std::unique_ptr<Source>> openSqliteSource(const std::filesystem::path& path);

} // namespace history
