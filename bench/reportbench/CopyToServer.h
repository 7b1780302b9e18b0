// A large history onto a line's server in about a minute, where pushing it run by run would take
// an hour: the tables both stores keep are copied from a local history file, the columns both
// have, each table in one COPY, so the server holds the same runs under the same ids as if every
// run had been pushed.
#pragma once

#include <filesystem>
#include <string>

struct pg_conn;

namespace reportbench
{

// Copies plans, runs, steps and measurements of `file` into the schema on `server`, which must
// be empty. `server` is a superuser's connection: the copied rows' keys are not checked again
// (the file's keys hold, and six million checks would take longer than the copy). Then the runs'
// identity is moved past the copied ids, and the tables are vacuumed and analysed as the server's
// autovacuum does after a large insert. Empty on success, else the failure in words.
std::string copyHistory(const std::filesystem::path& file, pg_conn* server);

} // namespace reportbench
