// The CSV lines of the history export and the data logger.
#include "platform/Csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(Csv, FieldsQuotedAndGuarded)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+1", "'=1+1"}, // a spreadsheet would compute it
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+1,2", "\"'+1,2\""}, // guarded first, then quoted
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(csv::field(in), out) << in;
}

TEST(Csv, OneLineEndForEveryLine)
{
    const std::vector<std::string> cells = {"time_utc", "elapsed_s", "AIN0_V"};
    EXPECT_EQ(csv::line(cells), "time_utc,elapsed_s,AIN0_V\r\n");
    EXPECT_EQ(csv::line(std::vector<std::string>{"", ""}), ",\r\n");
    EXPECT_EQ(csv::line({}), "\r\n");
}

} // namespace
