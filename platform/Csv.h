// The one CSV writer: the history's export and the command line's data logger both write their
// lines through it, so a spreadsheet reads them alike.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace csv
{

// Every line ends in CR LF, as RFC 4180 has it: the files go to spreadsheets on Windows
// PCs, which read that without asking, and other readers take it as well. Files are written
// in binary mode so that no C library adds a second CR.
inline constexpr std::string_view kLineEnd = "\r\n";

// A text as one field: a text that a spreadsheet would take for a formula (beginning with
// =, +, -, @, tab or CR) gets a leading apostrophe, and a field holding a comma, a quote or a
// line end is quoted with its quotes doubled. Numbers we print ourselves need neither and go
// into a line as they are.
std::string field(std::string_view text);

// Cells, each a field already, joined by commas and ended with kLineEnd.
std::string line(std::span<const std::string> cells);

} // namespace csv
