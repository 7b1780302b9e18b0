// Event log: category-filtered, time-stamped text lines appended to an output stream.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

// Configuration. Only Povoleno, TypSouboru and TypCasZnacky affect Log_Zapis; the file fields
// describe where a log file would be opened and are not read by this unit.
struct TLog_CFG
{
    std::uint32_t Povoleno = 0;    // enabled category bits; 0 turns logging off
    std::string Adresar;           // directory of the log file
    std::string JmenoSouboru;      // name of the log file
    std::int32_t Prepisovat = 0;   // overwrite mode of the log file
    std::int32_t TvorbaJmena = 0;  // way of forming the file name
    std::string PrefixJmena;       // prefix of the file name
    std::string PriponaJmena;      // extension of the file name
    std::int32_t TypSouboru = 0;   // 1 semicolon-separated line, otherwise bracketed text
    std::int32_t TypCasZnacky = 0; // 0 tick count, 2 UTC date-time, otherwise local date-time
};

// Error data.
struct TLog_ED
{
    std::int32_t Chyba = 0; // error code
    std::string ChybaText;  // error message
};

// Internal data.
struct TLog_ID
{
    std::ostream* FS = nullptr; // output stream, nullptr when none is attached
};

struct TLog_Data
{
    TLog_CFG CFG;
    TLog_ED ED;
    TLog_ID ID;
};

// All zero at start: nothing enabled, no stream. Set up before any Log_Zapis call and left
// alone afterwards, so callers on any thread only read it.
extern TLog_Data Log_Data;

// Keeps the lines that the GUI thread and the worker write at the same time from mixing; taken
// only for a line that will be written.
extern std::mutex Log_Zamek;

// Category word: bits 0 to 3 the level (1 error, 2 warning, 4 information, 8 detail), the
// higher bits classes of source. A message is written only if every bit of its category is
// enabled in Povoleno. Writes one line "[stamp] - level - zdroj - zprava\r\n" (or
// "stamp;level;zdroj;zprava\r\n" with TypSouboru 1) in UTF-8 to Log_Data.ID.FS.
// Returns 1 when the message passed the filter but no stream is attached, else 0.
// Throws std::ios_base::failure when the stream does not take the whole line.
std::int32_t Log_Zapis(std::uint32_t kategorie, std::string_view zdroj, std::string_view zprava);
