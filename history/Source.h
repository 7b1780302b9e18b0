// Read-only SQL over a results store, the same for the local file and the line's server, so that a
// report asks its questions once. The SQL is this program's own, written in the subset both
// engines share (standard aggregates, CASE, substr, CAST; no engine-specific functions), with
// parameters written ?1, ?2, … and always bound, never pasted into the text. Aggregates are
// computed where the data lies: a caller asks for sums and counts, not for every row.
#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace history
{

// One cell of a result or one parameter: NULL, an integer, a real number or a text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

class Source
{
public:
    virtual ~Source() = default;

    // Runs one SELECT with its parameters; every row, or the engine's failure in words for the
    // user. Never changes the store.
    virtual vorn::Result<std::vector<Row>> query(std::string_view sql,
                                                 const std::vector<Value>& parameters) = 0;

    // Where the data comes from, for a report's heading ("soubor /…/history.db", "server …"
    // without any password).
    virtual std::string describe() const = 0;
};

} // namespace history
