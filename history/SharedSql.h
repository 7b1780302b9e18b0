// Queries that read a stored run back, written once for both stores: the local file and the
// line's server keep steps and measurements in the same columns, and the server's store turns
// the ?N parameters into its own.
#pragma once

#include <string_view>

namespace history::sharedsql
{

inline constexpr std::string_view kSelectSteps = R"sql(
SELECT step_id, kind, title, verdict, message, duration_ms
FROM steps WHERE run_id = ?1 ORDER BY position
)sql";

inline constexpr std::string_view kSelectMeasurements = R"sql(
SELECT step_position, name, value, low, high, expected, unit, text, verdict, measurement_id,
       limit_kind, raw
FROM measurements WHERE run_id = ?1 ORDER BY step_position, position
)sql";

} // namespace history::sharedsql
