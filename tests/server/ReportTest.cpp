// The yield report asks the line's server the same questions as the local file, in the SQL both
// engines share: the same history gives the same figures from either (a cast that rounds on one
// engine and truncates on the other, or an integer division, would show here first). The engines
// add up floating-point sums in their own order, so real numbers agree to 1e-9 of their size, not
// to the last bit; counts and texts agree exactly.
#include "analysis/Yield.h"
#include "history/SqliteSource.h"
#include "history/Sync.h"
#include "support/PgServer.h"

#include "../analysis/HistoryFixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{

nlohmann::json figures(history::Source& source, const analysis::Filter& filter)
{
    auto built = analysis::buildReport(source, filter, "2026-12-18T00:00:00Z");
    EXPECT_TRUE(built.ok()) << built.error;
    if (!built.ok())
        return {};
    std::ostringstream out;
    analysis::writeJson(out, *built.value);
    nlohmann::json doc = nlohmann::json::parse(out.str());
    doc.erase("source"); // where the figures came from: the one field that differs
    return doc;
}

// Where the two documents differ beyond rounding: a JSON pointer, empty when nowhere.
std::string difference(const nlohmann::json& a, const nlohmann::json& b, const std::string& at = "")
{
    if (a.is_number_float() || b.is_number_float())
    {
        if (!a.is_number() || !b.is_number())
            return at;
        const double x = a.get<double>();
        const double y = b.get<double>();
        return std::abs(x - y) <= 1e-9 * std::max({1.0, std::abs(x), std::abs(y)}) ? "" : at;
    }
    if (a.type() != b.type() || a.size() != b.size())
        return at;
    if (a.is_object())
    {
        for (const auto& [key, value] : a.items())
        {
            std::string here = at;
            here.append("/").append(key);
            if (!b.contains(key))
                return here;
            if (std::string d = difference(value, b.at(key), here); !d.empty())
                return d;
        }
        return "";
    }
    if (a.is_array())
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::string d = difference(a[i], b[i], at + "/" + std::to_string(i)); !d.empty())
                return d;
        return "";
    }
    return a == b ? "" : at;
}

class ReportFromServer : public analysistest::HistoryFixture
{
};

TEST_F(ReportFromServer, GivesTheLocalFilesFiguresForEveryFilter)
{
    pgtest::PgServer& server = *pgtest::theServer();
    const std::string database = server.freshDatabase();
    ASSERT_TRUE(history::Server::connect(server.adminAddress(database)).ok());
    auto station = history::Server::connect(server.stationAddress(database));
    ASSERT_TRUE(station.ok()) << station.error;
    {
        auto local = history::Database::open(db);
        ASSERT_TRUE(local.ok()) << local.error;
        const history::SyncOutcome pushed = history::pushPending(
            *local.value, *station.value, [] { return std::int64_t{1797500000000}; });
        ASSERT_TRUE(pushed.ok()) << pushed.error;
        ASSERT_EQ(pushed.sent, static_cast<std::int64_t>(analysistest::kRuns.size()));
    }
    auto file = history::openSqliteSource(db);
    ASSERT_TRUE(file.ok()) << file.error;
    auto reader = history::Server::connect(server.readerAddress(database));
    ASSERT_TRUE(reader.ok()) << reader.error;

    analysis::Filter all;
    analysis::Filter oneDay;
    oneDay.since = "2026-12-16";
    analysis::Filter oneStation;
    oneStation.station = "st-1";
    analysis::Filter nothing;
    nothing.serial = "no-such-module";
    for (const analysis::Filter& filter : {all, oneDay, oneStation, nothing})
    {
        const nlohmann::json local = figures(**file.value, filter);
        const nlohmann::json shared = figures(*reader.value, filter);
        EXPECT_FALSE(local.empty());
        EXPECT_EQ(difference(local, shared), "")
            << "local:  " << local.dump() << "\nserver: " << shared.dump();
    }
}

} // namespace
