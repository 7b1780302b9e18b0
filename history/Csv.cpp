// The history as CSV for a spreadsheet.
#include "platform/Csv.h"
#include "history/History.h"
#include "history/Sqlite.h"
#include "report/Text.h"

#include <algorithm>
#include <vector>

namespace history
{

namespace
{

constexpr std::string_view kSelectRows = R"sql(
SELECT r.id, r.start_utc, r.serial, r.usb_serial, r.module_type, r.station, r.operator,
       r.plan_name, r.plan_hash, r.tool_version, r.verdict, r.cancelled,
       s.position, s.step_id, s.title, s.verdict, s.message, s.duration_ms,
       m.name, m.value, m.low, m.high, m.expected, m.unit, m.text, m.verdict,
       r.run_uuid, r.fixture, r.lot, r.attempt, r.d2xx_version, r.safe_state,
       r.safe_state_failure, r.link_failure, m.measurement_id, m.limit_kind
FROM runs AS r
LEFT JOIN steps AS s ON s.run_id = r.id
LEFT JOIN measurements AS m ON m.run_id = s.run_id AND m.step_position = s.position
WHERE ?1 = '' OR r.serial = ?1 OR r.usb_serial = ?1
ORDER BY r.start_ms, r.id, s.position, m.position
)sql";

constexpr std::string_view kHeader =
    "run_id,start_utc,serial,usb_serial,module_type,station,operator,plan_name,plan_hash,"
    "tool_version,run_verdict,cancelled,step_no,step_id,step_title,step_verdict,step_message,"
    "step_duration_ms,measurement,value,low,high,expected,unit,value_text,measurement_verdict,"
    "run_uuid,fixture,lot,attempt,d2xx_version,safe_state,safe_state_failure,link_failure,"
    "measurement_id,limit_kind";

// What each column holds: a text from the module, the plan or the user (guarded against
// formulas), a number we write ourselves, or a whole number.
enum class Column
{
    Text,
    Real,
    Integer,
};

constexpr Column kColumns[] = {
    Column::Integer,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Integer,
    Column::Integer,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Integer,
    Column::Text,
    Column::Real,
    Column::Real,
    Column::Real,
    Column::Real,
    Column::Text,
    Column::Text,
    Column::Text,
    // Added by version 3, after the columns that were there (a sheet that reads columns by
    // position keeps working); safe_state is empty for a run that did not record it.
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Integer,
    Column::Text,
    Column::Integer,
    Column::Text,
    Column::Text,
    Column::Text,
    Column::Text,
};

// Every header name has its column's kind.
static_assert(static_cast<std::size_t>(std::ranges::count(kHeader, ',')) + 1 ==
              std::size(kColumns));

std::string csvField(std::string_view text)
{
    // Control characters other than tab and line ends would garble a spreadsheet: as in the
    // reports, they show as U+FFFD.
    return csv::field(report::printableText(text));
}

} // namespace

Status Database::exportCsv(std::ostream& out, std::string_view serial)
{
    Status status;
    if (db_ == nullptr)
    {
        status.error = "Historie není otevřena.";
        return status;
    }
    try
    {
        sql::Transaction t(db_, sql::Transaction::Kind::Read);
        sql::Statement s(db_, kSelectRows);
        s.bind(1, serial);
        out << kHeader << csv::kLineEnd;
        int code = t.beginCode() == SQLITE_OK ? SQLITE_ROW : t.beginCode();
        while (code == SQLITE_ROW && (code = s.step()) == SQLITE_ROW)
        {
            std::vector<std::string> cells(std::size(kColumns));
            for (int c = 0; c < static_cast<int>(std::size(kColumns)); ++c)
            {
                std::string& cell = cells[static_cast<std::size_t>(c)];
                switch (kColumns[c])
                {
                case Column::Text:
                    cell = csvField(s.text(c));
                    break;
                case Column::Real:
                    if (const auto v = s.real(c))
                    {
                        cell = report::numberText(*v);
                    }
                    break;
                case Column::Integer:
                    if (!s.isNull(c)) // a run without steps has none of its step's
                    {
                        cell = std::to_string(s.integer(c));
                    }
                    break;
                }
            }
            out << csv::line(cells);
        }
        if (code != SQLITE_DONE)
        {
            status.error = "Historii nelze přečíst: " + sql::failureText(db_, code);
        }
        else if (!out.flush())
        {
            status.error = "CSV se nepodařilo zapsat.";
        }
    }
    catch (const std::exception& e)
    {
        status.error = std::string("Historii nelze vyvézt: ") + e.what();
    }
    return status;
}

} // namespace history
