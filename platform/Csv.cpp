/*
 * Builds CSV lines from text: field makes one text fit for a cell, and line joins finished cells
 * without escaping them again.
 */
#include "platform/Csv.h"

namespace csv
{

namespace
{

bool startsFormula(std::string_view text)
{
    return !text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                             text.front() == '@' || text.front() == '\t' || text.front() == '\r');
}

} // namespace

std::string field(std::string_view text)
{
    std::string value(text);
    // The apostrophe goes in before the quoting test so that it ends up inside the quotes: =A1,B1
    // becomes "'=A1,B1".
    if (startsFormula(value))
        value.insert(value.begin(), '\'');
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (const char c : value)
    {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

std::string line(std::span<const std::string> cells)
{
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i)
    {
        if (i > 0)
            out += ',';
        out += cells[i];
    }
    out += kLineEnd;
    return out;
}

} // namespace csv
