/*
 * Checks Log_Zapis from the category filter to the bytes that reach the stream. A test fills the
 * global Log_Data through Nastavit, sets the test clocks Tik or Cas, calls Log_Zapis, and then
 * compares the stream's text, the return value and the number of clock reads. The result is 0 for
 * a line that was written or filtered out, 1 for a line that passed but had no stream, and an
 * ios_base::failure when the stream does not take the whole line. Log_Data and the clocks are
 * shared by the whole program, so the tests rely on LogFixture to reset and restore them.
 */
#include "tests/log/LogTestPomocnik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <ios>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

using namespace logtest;

namespace
{

// Enables all 32 bits, so the filter lets each category through and a test can look at something
// else.
constexpr std::uint32_t VseZapnuto = 0xFFFFFFFFu;

// Compares the stream by its address, not its content, so a written line does not count as a
// change. Including ED shows that Log_Zapis leaves the error fields alone too. A field added to
// TLog_Data has to be added here, or changes to it go unnoticed.
bool StejneData(const TLog_Data& a, const TLog_Data& b)
{
    return a.CFG.Povoleno == b.CFG.Povoleno && a.CFG.Adresar == b.CFG.Adresar &&
           a.CFG.JmenoSouboru == b.CFG.JmenoSouboru && a.CFG.Prepisovat == b.CFG.Prepisovat &&
           a.CFG.TvorbaJmena == b.CFG.TvorbaJmena && a.CFG.PrefixJmena == b.CFG.PrefixJmena &&
           a.CFG.PriponaJmena == b.CFG.PriponaJmena && a.CFG.TypSouboru == b.CFG.TypSouboru &&
           a.CFG.TypCasZnacky == b.CFG.TypCasZnacky && a.ED.Chyba == b.ED.Chyba &&
           a.ED.ChybaText == b.ED.ChybaText && a.ID.FS == b.ID.FS;
}

// ---------------------------------------------------------------------------------------------
// Start state

using LogStart = LogFixture;

// Depends on LogFixture restoring Log_Data after a test; without that, the result would depend on
// which tests ran before.
TEST_F(LogStart, GlobalStartsAllZero)
{
    EXPECT_EQ(Log_Data.CFG.Povoleno, 0u);
    EXPECT_TRUE(Log_Data.CFG.Adresar.empty());
    EXPECT_TRUE(Log_Data.CFG.JmenoSouboru.empty());
    EXPECT_EQ(Log_Data.CFG.Prepisovat, 0);
    EXPECT_EQ(Log_Data.CFG.TvorbaJmena, 0);
    EXPECT_TRUE(Log_Data.CFG.PrefixJmena.empty());
    EXPECT_TRUE(Log_Data.CFG.PriponaJmena.empty());
    EXPECT_EQ(Log_Data.CFG.TypSouboru, 0);
    EXPECT_EQ(Log_Data.CFG.TypCasZnacky, 0);
    EXPECT_EQ(Log_Data.ED.Chyba, 0);
    EXPECT_TRUE(Log_Data.ED.ChybaText.empty());
    EXPECT_EQ(Log_Data.ID.FS, nullptr);
}

TEST_F(LogStart, DriverCallsInStartStateDoNothing)
{
    const TLog_Data pred = Log_Data;
    // With Povoleno at 0 even category 0 is dropped. The result is 0 although no stream is set, so
    // the filter decides before the stream is looked at.
    for (const std::uint32_t kategorie : {0u, 257u, 264u, VseZapnuto})
    {
        SCOPED_TRACE(kategorie);
        EXPECT_EQ(Log_Zapis(kategorie, "VORN   ", "VORN7240_DIO_Cteni - start"), 0);
    }
    EXPECT_EQ(VolaniHodin(), 0);
    EXPECT_TRUE(StejneData(Log_Data, pred));
}

// ---------------------------------------------------------------------------------------------
// Category filter

struct TFiltrPripad
{
    const char* Nazev;
    std::uint32_t Povoleno;
    std::uint32_t Kategorie;
    bool Projde;
};

// A category passes when Povoleno is not 0 and holds all bits of the category. For 258 (0x102)
// against 0x109 the common bits are 0x100, so bit 1 is missing and the line is dropped. Category 0
// asks for no bits and passes any non-zero mask; the separate test for a zero mask is what stops
// it when logging is off.
const TFiltrPripad FiltrPripady[] = {
    {"off, category 0", 0x000, 0x000, false},
    {"off, driver error", 0x000, 257, false},
    {"off, driver detail", 0x000, 264, false},
    {"off, every bit", 0x000, 0xFFFFFFFF, false},
    {"0x109 passes driver error", 0x109, 257, true},
    {"0x109 passes driver detail", 0x109, 264, true},
    {"0x109 drops warning of bit 8", 0x109, 258, false},
    {"0x109 passes bit 8 alone", 0x109, 0x100, true},
    {"0x109 passes category 0", 0x109, 0x000, true},
    {"0x101 passes driver error", 0x101, 257, true},
    {"0x101 drops driver detail", 0x101, 264, false},
    {"0x101 passes category 0", 0x101, 0x000, true},
    {"0x103 needs bits 0, 1 and 8: all on", 0x103, 0x103, true},
    {"0x103 needs bits 0, 1 and 8: bit 1 off", 0x101, 0x103, false},
    {"0x103 needs bits 0, 1 and 8: bit 0 off", 0x102, 0x103, false},
    {"0x103 needs bits 0, 1 and 8: bit 8 off", 0x003, 0x103, false},
    {"level bits alone are not enough", 0x00F, 0x101, false},
    {"class bits alone are not enough", 0xF00, 0x101, false},
    {"bit 31 takes part: on", 0x80000000, 0x80000000, true},
    {"bit 31 takes part: off", 0x7FFFFFFF, 0x80000001, false},
    {"all on passes all", 0xFFFFFFFF, 0xFFFFFFFF, true},
    {"class bit 4 off", 0x00F, 0x011, false},
};

class LogFiltr : public LogFixture, public ::testing::WithParamInterface<TFiltrPripad>
{
};

TEST_P(LogFiltr, WithStreamWritesOnlyWhatPasses)
{
    const TFiltrPripad& p = GetParam();
    SCOPED_TRACE(p.Nazev);
    std::ostringstream proud;
    Nastavit(p.Povoleno, 0, 0, &proud);
    // Taken after Nastavit, so the comparison at the end covers the call alone.
    const TLog_Data pred = Log_Data;

    // The result is 0 whether the line is written or dropped; the stream's content is what tells
    // them apart.
    EXPECT_EQ(Log_Zapis(p.Kategorie, "VORN   ", "msg"), 0);

    EXPECT_EQ(!proud.str().empty(), p.Projde);
    // The clock is read only for a line that is written, and then once.
    EXPECT_EQ(VolaniTiku.load(), p.Projde ? 1 : 0);
    EXPECT_EQ(VolaniCasu.load(), 0);
    EXPECT_TRUE(StejneData(Log_Data, pred));
}

TEST_P(LogFiltr, WithoutStreamReportsWhatPasses)
{
    const TFiltrPripad& p = GetParam();
    SCOPED_TRACE(p.Nazev);
    Nastavit(p.Povoleno, 0, 0, nullptr);

    // Without a stream the return value does show the filter's decision: 1 means a line was wanted
    // and could not be written.
    EXPECT_EQ(Log_Zapis(p.Kategorie, "VORN   ", "msg"), p.Projde ? 1 : 0);
    EXPECT_EQ(VolaniHodin(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogFiltr, ::testing::ValuesIn(FiltrPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

using LogBezProudu = LogFixture;

TEST_F(LogBezProudu, NoStreamReadsNoClockOfAnyKind)
{
    // The kinds cover the tick (0), UTC (2) and local time (1 and 5), so a clock read placed
    // before the stream check would show for each of them.
    for (const std::int32_t typCas : {0, 1, 2, 5})
    {
        SCOPED_TRACE(typCas);
        Nastavit(VseZapnuto, 0, typCas, nullptr);
        EXPECT_EQ(Log_Zapis(264, "VORN   ", "msg"), 1);
    }
    EXPECT_EQ(VolaniHodin(), 0);
}

// ---------------------------------------------------------------------------------------------
// Level text

struct TUrovenPripad
{
    std::uint32_t Kategorie;
    const char* Text;
};

// Bits 0 to 3 alone choose the text. Exactly one set bit gives a word, and any other value gives
// two hex digits; both are padded to seven characters so that columns line up. For example 0x103
// leaves 3 and gives "03" with five spaces, while 0xFFFFFFF1 leaves 1 and gives "Error  ".
const TUrovenPripad UrovenPripady[] = {
    {0x001, "Error  "},      {0x002, "Warning"}, {0x004, "Info   "},      {0x008, "Detail "},
    {257, "Error  "},        {258, "Warning"},   {0x104, "Info   "},      {264, "Detail "},
    {0x000, "00     "},      {0x100, "00     "}, {0x003, "03     "},      {0x103, "03     "},
    {0x005, "05     "},      {0x006, "06     "}, {0x007, "07     "},      {0x009, "09     "},
    {0x00A, "0A     "},      {0x00B, "0B     "}, {0x00C, "0C     "},      {0x00D, "0D     "},
    {0x00E, "0E     "},      {0x00F, "0F     "}, {0xFFFFFFF0, "00     "}, {0xFFFFFFF1, "Error  "},
    {0xFFFFFFFA, "0A     "},
};

class LogUroven : public LogFixture, public ::testing::WithParamInterface<TUrovenPripad>
{
};

TEST_P(LogUroven, LevelTextIsSevenCharactersFromBits0To3)
{
    const TUrovenPripad& p = GetParam();
    std::ostringstream proud;
    Nastavit(VseZapnuto, 1, 0, &proud);
    Tik.store(7);

    ASSERT_EQ(Log_Zapis(p.Kategorie, "S", "M"), 0);

    EXPECT_EQ(proud.str(), std::string("7;") + p.Text + ";S;M\r\n");
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogUroven, ::testing::ValuesIn(UrovenPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------------------------------------
// Line layout, byte for byte

struct TRozlozeniPripad
{
    // Only 1 is tested as the semicolon layout; 0, 2, -1 and the largest value give the bracketed
    // one, so an unknown type still yields a readable line.
    std::int32_t TypSouboru;
    const char* Radek;
};

// The driver's detail line at 15.1.2024 23:30:00.250 UTC, shown in Central European time.
const TRozlozeniPripad RozlozeniPripady[] = {
    {1, "16.1.2024 00:30:00.250;Detail ;VORN   ;VORN7240_DIO_Cteni - start\r\n"},
    {0, "[16.1.2024 00:30:00.250] - Detail  - VORN    - VORN7240_DIO_Cteni - start\r\n"},
    {2, "[16.1.2024 00:30:00.250] - Detail  - VORN    - VORN7240_DIO_Cteni - start\r\n"},
    {-1, "[16.1.2024 00:30:00.250] - Detail  - VORN    - VORN7240_DIO_Cteni - start\r\n"},
    {0x7FFFFFFF, "[16.1.2024 00:30:00.250] - Detail  - VORN    - VORN7240_DIO_Cteni - start\r\n"},
};

class LogRozlozeni : public LogFixture, public ::testing::WithParamInterface<TRozlozeniPripad>
{
};

TEST_P(LogRozlozeni, DriverLineInLocalTime)
{
    const TRozlozeniPripad& p = GetParam();
    // No guard is needed in the test, because the fixture's own zone member puts TZ back in
    // TearDown. The zone contains transition rules with commas, so on Windows these cases are
    // skipped.
    NASTAVIT_ZONU_NEBO_PRESKOCIT(ZonaSEC);
    Cas.store(1705361400250);
    std::ostringstream proud;
    Nastavit(VseZapnuto, p.TypSouboru, 1, &proud);

    ASSERT_EQ(Log_Zapis(264, "VORN   ", "VORN7240_DIO_Cteni - start"), 0);

    EXPECT_EQ(proud.str(), p.Radek);
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogRozlozeni, ::testing::ValuesIn(RozlozeniPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct TTextPripad
{
    const char* Nazev;
    std::int32_t TypSouboru;
    const char* Zdroj;
    const char* Zprava;
    const char* Radek;
};

// Texts are not escaped. In the row with "a;b" and "c;d - e" the line splits into six parts at the
// semicolons instead of four. Empty texts keep their separators, so the bracketed line ends in a
// space before the line break.
const TTextPripad TextPripady[] = {
    {"empty texts bracketed", 0, "", "", "[42] - Error   -  - \r\n"},
    {"empty texts semicolon", 1, "", "", "42;Error  ;;\r\n"},
    // UTF-8 goes out byte for byte: "Zapsáno - zařízení odpojeno".
    {"utf8 bracketed", 0, "VORN   ", "Zaps\xC3\xA1no - za\xC5\x99\xC3\xADzen\xC3\xAD odpojeno",
     "[42] - Error   - VORN    - Zaps\xC3\xA1no - za\xC5\x99\xC3\xADzen\xC3\xAD odpojeno\r\n"},
    {"separators in texts stay", 1, "a;b", "c;d - e", "42;Error  ;a;b;c;d - e\r\n"},
    {"driver failure", 0, "VORN   ", "VORN7240_DIO_Cteni - chyba - VORNLKX_ReadReg",
     "[42] - Error   - VORN    - VORN7240_DIO_Cteni - chyba - VORNLKX_ReadReg\r\n"},
};

class LogText : public LogFixture, public ::testing::WithParamInterface<TTextPripad>
{
};

TEST_P(LogText, TextsAreCopiedUnchanged)
{
    const TTextPripad& p = GetParam();
    SCOPED_TRACE(p.Nazev);
    Tik.store(42);
    std::ostringstream proud;
    Nastavit(VseZapnuto, p.TypSouboru, 0, &proud);

    // 257 is 0x101, whose low four bits are 1, hence "Error" in the expected lines.
    ASSERT_EQ(Log_Zapis(257, p.Zdroj, p.Zprava), 0);

    EXPECT_EQ(proud.str(), p.Radek);
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogText, ::testing::ValuesIn(TextPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

using LogRadek = LogFixture;

TEST_F(LogRadek, TextsWithEmbeddedNulAreWrittenWhole)
{
    std::ostringstream proud;
    Nastavit(VseZapnuto, 1, 0, &proud);
    // The length is given because construction from the bare literal would stop at the NUL and
    // test just "a".
    const std::string zprava("a\0b", 3);

    ASSERT_EQ(Log_Zapis(4, "S", zprava), 0);

    // An array keeps the NUL inside the literal, and sizeof minus 1 drops the terminator the
    // compiler adds. The character after \0 must not be an octal digit, or it would become part of
    // the escape.
    static constexpr char ocekavano[] = "0;Info   ;S;a\0b\r\n";
    EXPECT_EQ(proud.str(), std::string(ocekavano, sizeof ocekavano - 1));
}

TEST_F(LogRadek, LinesAreAppendedAfterWhatTheStreamHolds)
{
    std::ostringstream proud;
    proud << "head\r\n";
    Nastavit(VseZapnuto, 1, 0, &proud);

    // The tick changes between the two calls, so the expected text also shows that the stamp is
    // read anew for each line.
    Tik.store(10);
    ASSERT_EQ(Log_Zapis(264, "VORN   ", "X - start"), 0);
    Tik.store(11);
    ASSERT_EQ(Log_Zapis(264, "VORN   ", "X - konec"), 0);

    EXPECT_EQ(proud.str(), "head\r\n"
                           "10;Detail ;VORN   ;X - start\r\n"
                           "11;Detail ;VORN   ;X - konec\r\n");
}

// ---------------------------------------------------------------------------------------------
// Time stamps

struct TTikPripad
{
    std::uint32_t Tik;
    const char* Text;
};

// 2147483648 is the first value that a signed 32-bit conversion would print as negative, and
// 4294967295 is the last before the tick wraps to 0.
const TTikPripad TikPripady[] = {
    {0u, "0"},
    {1u, "1"},
    {1000u, "1000"},
    {2147483647u, "2147483647"},
    {2147483648u, "2147483648"},
    {4294967295u, "4294967295"},
};

class LogTik : public LogFixture, public ::testing::WithParamInterface<TTikPripad>
{
};

TEST_P(LogTik, TickStampIsUnsignedDecimal)
{
    const TTikPripad& p = GetParam();
    Tik.store(p.Tik);
    std::ostringstream proud;
    Nastavit(VseZapnuto, 0, 0, &proud);

    ASSERT_EQ(Log_Zapis(4, "S", "M"), 0);

    EXPECT_EQ(proud.str(), std::string("[") + p.Text + "] - Info    - S - M\r\n");
    // One read per line, and the calendar clock is not touched for kind 0.
    EXPECT_EQ(VolaniTiku.load(), 1);
    EXPECT_EQ(VolaniCasu.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogTik, ::testing::ValuesIn(TikPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct TDatumPripad
{
    std::int64_t Ms;
    const char* Text;
};

// Day and month are printed without padding, hours, minutes and seconds with two digits, and
// milliseconds with three: 45 ms becomes ".045". Before 1970 the split rounds down, so
// -14182939500 is second -14182940 plus 500 ms.
const TDatumPripad UtcPripady[] = {
    {0, "1.1.1970 00:00:00.000"},
    {1707455223045, "9.2.2024 05:07:03.045"},
    {1700000000123, "14.11.2023 22:13:20.123"},
    {1709251199999, "29.2.2024 23:59:59.999"},
    {946684799999, "31.12.1999 23:59:59.999"},
    {946684800000, "1.1.2000 00:00:00.000"},
    {2147483648001, "19.1.2038 03:14:08.001"},
    {4107542400000, "1.3.2100 00:00:00.000"},
    {-1, "31.12.1969 23:59:59.999"},
    {-14182939500, "20.7.1969 20:17:40.500"},
};

class LogUtc : public LogFixture, public ::testing::WithParamInterface<TDatumPripad>
{
};

TEST_P(LogUtc, Kind2IsUtcWhateverTheZone)
{
    const TDatumPripad& p = GetParam();
    // A zone far from UTC, so that a local stamp could not pass for UTC.
    NASTAVIT_ZONU_NEBO_PRESKOCIT("<+0545>-5:45");
    Cas.store(p.Ms);
    std::ostringstream proud;
    Nastavit(VseZapnuto, 1, 2, &proud);

    ASSERT_EQ(Log_Zapis(8, "S", "M"), 0);

    // Category 8 has the single level bit 3, which gives "Detail ".
    EXPECT_EQ(proud.str(), std::string(p.Text) + ";Detail ;S;M\r\n");
    EXPECT_EQ(VolaniCasu.load(), 1);
    EXPECT_EQ(VolaniTiku.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogUtc, ::testing::ValuesIn(UtcPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct TMistniPripad
{
    std::int32_t TypCas;
    const char* Zona;
    std::int64_t Ms;
    const char* Text;
};

// At 01:00 UTC on 31 March 2024 the local stamp jumps from 01:59:59.999 to 03:00:00.000. At 01:00
// UTC on 27 October it goes from 02:59:59.999 back to 02:00:00.000, so later lines can carry an
// earlier local stamp. The lowest 32-bit kind is written as a subtraction because the literal
// 2147483648 does not fit an int.
const TMistniPripad MistniPripady[] = {
    // Kind 1 and every other kind but 0 and 2 mean local time.
    {1, ZonaSEC, 1705361400250, "16.1.2024 00:30:00.250"},
    {5, ZonaSEC, 1705361400250, "16.1.2024 00:30:00.250"},
    {3, ZonaSEC, 1705361400250, "16.1.2024 00:30:00.250"},
    {-1, ZonaSEC, 1705361400250, "16.1.2024 00:30:00.250"},
    {-2147483647 - 1, ZonaSEC, 1705361400250, "16.1.2024 00:30:00.250"},
    // Summer time and both of its changes.
    {1, ZonaSEC, 1719835200007, "1.7.2024 14:00:00.007"},
    {1, ZonaSEC, 1711846799999, "31.3.2024 01:59:59.999"},
    {1, ZonaSEC, 1711846800000, "31.3.2024 03:00:00.000"},
    {1, ZonaSEC, 1729990799999, "27.10.2024 02:59:59.999"},
    {1, ZonaSEC, 1729990800000, "27.10.2024 02:00:00.000"},
    // Zones west of UTC and off the whole hour.
    {1, "<-0330>3:30", 1704074400000, "31.12.2023 22:30:00.000"},
    {5, "<+0545>-5:45", 1707455223045, "9.2.2024 10:52:03.045"},
    {1, "UTC0", 1707455223045, "9.2.2024 05:07:03.045"},
    {1, "UTC0", -1, "31.12.1969 23:59:59.999"},
};

class LogMistni : public LogFixture, public ::testing::WithParamInterface<TMistniPripad>
{
};

TEST_P(LogMistni, OtherKindsAreLocalTime)
{
    const TMistniPripad& p = GetParam();
    NASTAVIT_ZONU_NEBO_PRESKOCIT(p.Zona);
    Cas.store(p.Ms);
    std::ostringstream proud;
    Nastavit(VseZapnuto, 0, p.TypCas, &proud);

    ASSERT_EQ(Log_Zapis(2, "S", "M"), 0);

    EXPECT_EQ(proud.str(), std::string("[") + p.Text + "] - Warning - S - M\r\n");
    // Kinds other than 0 read the calendar clock once and leave the tick alone, so the date and
    // the milliseconds come from the same instant.
    EXPECT_EQ(VolaniCasu.load(), 1);
    EXPECT_EQ(VolaniTiku.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogMistni, ::testing::ValuesIn(MistniPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// In the machine's own zone the stamp shows what the C library calls local time.
using LogZnacka = LogFixture;

TEST_F(LogZnacka, LocalStampFollowsTheMachineZone)
{
    const std::int64_t ms = 1719835200007;
    Cas.store(ms);
    std::ostringstream proud;
    Nastavit(VseZapnuto, 1, 1, &proud);

    ASSERT_EQ(Log_Zapis(4, "S", "M"), 0);

    // localtime_r is not required to read TZ by itself, so the zone is loaded before the expected
    // value is computed.
    ZnovuNacistZonu();
    const std::time_t sekundy = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
#if defined(_WIN32)
    ASSERT_EQ(localtime_s(&tm, &sekundy), 0);
#else
    ASSERT_NE(localtime_r(&sekundy, &tm), nullptr);
#endif
    std::ostringstream ocekavano;
    // The C library counts months from 0 and years from 1900.
    ocekavano << tm.tm_mday << '.' << tm.tm_mon + 1 << '.' << tm.tm_year + 1900 << ' ';
    const auto dve = [&](int v) { ocekavano << (v < 10 ? "0" : "") << v; };
    dve(tm.tm_hour);
    ocekavano << ':';
    dve(tm.tm_min);
    ocekavano << ':';
    dve(tm.tm_sec);
    // The seconds were cut from 1719835200007, which leaves 7 ms; they are written here as a fixed
    // text.
    ocekavano << ".007;Info   ;S;M\r\n";
    EXPECT_EQ(proud.str(), ocekavano.str());
}

// ---------------------------------------------------------------------------------------------
// Write failure

// Takes at most Kapacita bytes and refuses the rest.
class TOmezenyBuffer : public std::streambuf
{
public:
    explicit TOmezenyBuffer(std::size_t kapacita) : kapacita_(kapacita) {}

    const std::string& Obsah() const { return obsah_; }

protected:
    // Returning fewer bytes than offered is how a buffer reports a short write, and ostream::write
    // then sets badbit. With capacity 1 the line's "[" is kept and 1 is returned. The subtraction
    // cannot wrap, because obsah_ never grows beyond kapacita_.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const std::size_t volno = kapacita_ - obsah_.size();
        const std::size_t pocet = std::min(volno, static_cast<std::size_t>(n));
        obsah_.append(s, pocet);
        return static_cast<std::streamsize>(pocet);
    }

    // Takes over for single characters: the class sets up no put area, so each sputc ends here.
    // Called with eof there is nothing to store, and a value other than eof must be returned to
    // signal success.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
        {
            return traits_type::not_eof(c);
        }
        if (obsah_.size() >= kapacita_)
        {
            return traits_type::eof();
        }
        obsah_ += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t kapacita_;
    std::string obsah_;
};

// The line that Log_Zapis(1, "S", "M") gives in the bracketed layout at tick 7, 23 bytes long. It
// must stay above SelhaniPripady, whose capacities are computed from its size when the program
// starts.
const std::string RadekChyby = "[7] - Error   - S - M\r\n";

struct TSelhaniPripad
{
    const char* Nazev;
    std::size_t Kapacita;
    // When true, the stream itself throws as soon as badbit is set; when false, Log_Zapis has to
    // notice the failed write and throw.
    bool Vyjimky;
};

// The 23-byte line is cut at 0, 1, 11 and 22 bytes, so a single missing byte counts as a failure
// just like a stream that takes nothing.
const TSelhaniPripad SelhaniPripady[] = {
    {"takes nothing", 0, false},
    {"takes one byte", 1, false},
    {"takes all but the line feed", RadekChyby.size() - 1, false},
    {"takes nothing, stream throws itself", 0, true},
    {"takes half, stream throws itself", RadekChyby.size() / 2, true},
};

class LogSelhani : public LogFixture, public ::testing::WithParamInterface<TSelhaniPripad>
{
protected:
    // Held by the fixture, so the stream Log_Data points at outlives the test body.
    std::optional<TOmezenyBuffer> buffer_;
    // Declared after buffer_, because members are destroyed in reverse order and the stream must
    // go before the buffer it points to.
    std::optional<std::ostream> proud_;
};

TEST_P(LogSelhani, ShortWriteThrowsToCaller)
{
    const TSelhaniPripad& p = GetParam();
    SCOPED_TRACE(p.Nazev);
    TOmezenyBuffer& buffer = buffer_.emplace(p.Kapacita);
    std::ostream& proud = proud_.emplace(&buffer);
    if (p.Vyjimky)
    {
        proud.exceptions(std::ios_base::badbit);
    }
    Tik.store(7);
    Nastavit(VseZapnuto, 0, 0, &proud);

    // Both ways of failing end in the same exception type, so a caller needs one handler.
    EXPECT_THROW(Log_Zapis(1, "S", "M"), std::ios_base::failure);
    EXPECT_TRUE(proud.bad());
    // Bytes the stream did take are not written again.
    EXPECT_EQ(buffer.Obsah(), RadekChyby.substr(0, p.Kapacita));
}

INSTANTIATE_TEST_SUITE_P(Pripady, LogSelhani, ::testing::ValuesIn(SelhaniPripady),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

using LogChybaZapisu = LogFixture;

TEST_F(LogChybaZapisu, ExactFitIsNoFailure)
{
    // The capacity equals the line's length, so a single byte more than the expected line would
    // make the write fail.
    TOmezenyBuffer buffer(RadekChyby.size());
    std::ostream proud(&buffer);
    Tik.store(7);
    Nastavit(VseZapnuto, 0, 0, &proud);

    EXPECT_EQ(Log_Zapis(1, "S", "M"), 0);
    EXPECT_EQ(buffer.Obsah(), RadekChyby);
    EXPECT_TRUE(proud.good());
}

TEST_F(LogChybaZapisu, StreamThatIsAlreadyBadThrows)
{
    // A stream without a buffer starts with badbit set, while the other one has just failbit. Both
    // must be refused, so a check of bad() alone would not be enough.
    std::ostream bezBufferu(nullptr);
    std::ostringstream selhany;
    selhany.setstate(std::ios_base::failbit);
    // The list needs elements of one type, so the pointer to the string stream is converted to its
    // base type.
    for (std::ostream* proud :
         {static_cast<std::ostream*>(&bezBufferu), static_cast<std::ostream*>(&selhany)})
    {
        Nastavit(VseZapnuto, 0, 0, proud);
        EXPECT_THROW(Log_Zapis(1, "S", "M"), std::ios_base::failure);
    }
    EXPECT_TRUE(selhany.str().empty());
}

TEST_F(LogChybaZapisu, LoggingGoesOnAfterAFailedWrite)
{
    TOmezenyBuffer buffer(0);
    std::ostream plny(&buffer);
    Tik.store(7);
    Nastavit(VseZapnuto, 0, 0, &plny);
    const TLog_Data pred = Log_Data;
    EXPECT_THROW(Log_Zapis(1, "S", "M"), std::ios_base::failure);
    // A failed write leaves the settings and the stream pointer as they were; logging does not
    // switch itself off, and the next call tries again.
    EXPECT_TRUE(StejneData(Log_Data, pred));

    // The write guard must have been released by the throw, or this call would hang.
    std::ostringstream dobry;
    Log_Data.ID.FS = &dobry;
    EXPECT_EQ(Log_Zapis(1, "S", "M"), 0);
    EXPECT_EQ(dobry.str(), RadekChyby);
}

// ---------------------------------------------------------------------------------------------
// Two threads

using LogVlakna = LogFixture;

TEST_F(LogVlakna, LinesFromSeveralThreadsDoNotMix)
{
    constexpr int PocetVlaken = 4;
    constexpr int RadkuNaVlakno = 500;
    std::ostringstream proud;
    // The tick stays fixed during the test, so the complete text of each line is known in advance.
    Tik.store(123);
    Nastavit(VseZapnuto, 0, 0, &proud);

    std::vector<std::thread> vlakna;
    vlakna.reserve(PocetVlaken);
    for (int v = 0; v < PocetVlaken; ++v)
    {
        vlakna.emplace_back(
            [v]
            {
                const std::string zdroj = "T" + std::to_string(v);
                for (int i = 0; i < RadkuNaVlakno; ++i)
                {
                    // Long enough that a torn write would show inside the line.
                    const std::string zprava =
                        std::string(100, static_cast<char>('a' + v)) + std::to_string(i);
                    Log_Zapis(264, zdroj, zprava);
                }
            });
    }
    // The text may be read only after all threads have finished, and a std::thread destroyed
    // without a join would end the program.
    for (std::thread& vlakno : vlakna)
    {
        vlakno.join();
    }

    std::map<std::string, int> videno;
    const std::string text = proud.str();
    std::size_t zacatek = 0;
    while (zacatek < text.size())
    {
        const std::size_t konec = text.find("\r\n", zacatek);
        ASSERT_NE(konec, std::string::npos);
        // The key keeps its line break, so whole lines are counted. A torn or mixed line becomes a
        // key of its own.
        ++videno[text.substr(zacatek, konec + 2 - zacatek)];
        zacatek = konec + 2;
    }
    // This has to come before the loop below, because looking up a missing line with operator[]
    // adds it and would change the size. 4 threads times 500 lines make 2000 different keys.
    ASSERT_EQ(videno.size(), static_cast<std::size_t>(PocetVlaken * RadkuNaVlakno));
    for (int v = 0; v < PocetVlaken; ++v)
    {
        for (int i = 0; i < RadkuNaVlakno; ++i)
        {
            const std::string radek = "[123] - Detail  - T" + std::to_string(v) + " - " +
                                      std::string(100, static_cast<char>('a' + v)) +
                                      std::to_string(i) + "\r\n";
            EXPECT_EQ(videno[radek], 1) << radek;
        }
    }
}

} // namespace
