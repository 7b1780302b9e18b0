/*
 * Converts samples to JSON text and back, one element per sample, so that positions survive: 1.5
 * and NaN become [1.5,null] and return as 1.5 and NaN. An infinity also returns as NaN.
 */
#include "history/Samples.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace history
{

std::optional<std::string> samplesText(const std::vector<double>& raw)
{
    if (raw.empty())
    {
        return std::nullopt;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const double v : raw)
    {
        list.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
    }
    return list.dump();
}

std::vector<double> samplesOf(const std::string& text)
{
    std::vector<double> out;
    if (text.empty())
    {
        return out;
    }
    // With exceptions off, malformed text parses to a discarded value, which is not an array.
    const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (!list.is_array())
    {
        return {std::numeric_limits<double>::quiet_NaN()};
    }
    for (const auto& v : list)
    {
        out.push_back(v.is_number() ? v.get<double>() : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

} // namespace history
