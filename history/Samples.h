// The raw samples of a measurement as both stores keep them: a JSON array of numbers, a sample
// that is not a number as null.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace history
{

// The samples as a JSON array; none (NULL) when no samples were kept. The local file's JSON
// functions and the server read them where they lie.
std::optional<std::string> samplesText(const std::vector<double>& raw);

// The samples as stored; a sample stored as null, or a text that is no such array, reads as NaN
// rather than as a made-up number.
std::vector<double> samplesOf(const std::string& text);

} // namespace history
