// The traffic view's columns decoded from records, the armed list's texts, and the exchange
// rate over windows of a second on the wrapping millisecond tick.
#include "simwindow/TrafficText.h"
#include "simwindow/RateMeter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using sim::CommandKind;
using sim::Fault;
using simwindow::TrafficRow;

// Flattens a row into UTF-8 strings in column order, so that one comparison covers the texts,
// their order and the number of columns, and a failure prints readable values.
std::vector<std::string> Texts(const TrafficRow& r)
{
    std::vector<std::string> v;
    for (const QString& s : r)
        v.push_back(s.toStdString());
    return v;
}

// Builds a record whose defaults describe an exchange without faults, answered after 1 ms. The
// fixed time 12345 ms is what the expected rows show as "12.345".
sim::TrafficRecord Record(std::uint8_t command, std::uint8_t address,
                          std::vector<std::uint8_t> data, std::uint32_t faults = 0,
                          std::int32_t replyMs = 1)
{
    sim::TrafficRecord r;
    r.ms = 12345;
    r.command = command;
    r.address = address;
    r.wellFormed = true;
    // Keeps the full length even when the copy below is cut; the identification row needs it to
    // say "(128 B)" after only 16 bytes.
    r.dataBytes = static_cast<std::uint16_t>(data.size());
    // The smaller of the two sizes bounds the copy, so long data cannot run past the record's
    // array.
    for (std::size_t i = 0; i < std::min(data.size(), r.data.size()); ++i)
        r.data[i] = data[i];
    r.faults = faults;
    r.replyMs = replyMs;
    return r;
}

TEST(SimTrafficText, RecordsDecodeIntoTheViewsColumns)
{
    struct Case
    {
        const char* name;
        sim::TrafficRecord record;
        std::vector<std::string> row;
    };
    // Carries no fault bit: the cleared flag alone must give the bad-frame texts, while the reply
    // time still shows.
    sim::TrafficRecord malformed = Record(0xF0, 0, {});
    malformed.wellFormed = false;
    std::vector<std::uint8_t> identification(128, 0x41);
    // The sizes in the command texts follow the command byte, not the data: 0x37 gives 7 + 1 = 8
    // B, and 0x2B gives 11 + 1 = 12 B though only two bytes are recorded. Address 0 is shown for a
    // register read but left blank for identification, hello and restart. A reply time of -1
    // becomes a dash.
    const Case cases[] = {
        {"register write",
         Record(0x50, 216, {0x05}),
         {"12.345", "zápis 1 B", "216", "05", "OK", "1 ms"}},
        {"register read of eight",
         Record(0x37, 0, {0x5A, 0x00, 0, 0, 0, 0, 0, 0xFF}),
         {"12.345", "čtení 8 B", "0", "5A 00 00 00 00 00 00 FF", "OK", "1 ms"}},
        {"FIFO read",
         Record(0x2B, 222, {1, 2}),
         {"12.345", "FIFO 12 B", "222", "01 02", "OK", "1 ms"}},
        {"identification, long data cut",
         Record(0xE1, 0, identification),
         {"12.345", "identifikace", "", "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 … (128 B)",
          "OK", "1 ms"}},
        {"hello, no reply",
         Record(0xEB, 0, {}, sim::faultBit(Fault::NoReply), -1),
         {"12.345", "hello", "", "", "Bez odpovědi", "—"}},
        {"two faults at once",
         Record(0xEF, 0, {}, sim::faultBit(Fault::BadChecksum) | sim::faultBit(Fault::LateReply),
                1500),
         {"12.345", "restart", "", "", "Chybný kontrolní součet, Pozdní odpověď (1500 ms)",
          "1500 ms"}},
        {"call fault",
         Record(0x30, 15, {}, sim::faultBit(Fault::ReadFails), -1),
         {"12.345", "čtení 1 B", "15", "", "Selhání FT_Read", "—"}},
        {"malformed frame",
         malformed,
         {"12.345", "chybný rámec", "", "", "odpověď: značka chyby", "1 ms"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(simwindow::trafficRow(c.record)), c.row) << c.name;
}

TEST(SimTrafficText, EveryFaultAndCommandKindHasItsOwnText)
{
    // Faults and commands share one list, so a fault's text may not equal a command's either.
    std::vector<QString> seen;
    seen.reserve(static_cast<std::size_t>(sim::kFaultKinds) +
                 static_cast<std::size_t>(sim::kCommandKinds));
    for (int k = 0; k < sim::kFaultKinds; ++k)
        seen.push_back(simwindow::faultText(static_cast<Fault>(k)));
    for (int k = 0; k < sim::kCommandKinds; ++k)
        seen.push_back(simwindow::commandKindText(static_cast<CommandKind>(k)));
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_NE(seen[i], QStringLiteral("?")) << i;
        // Stopping before i compares each pair once and never a text with itself.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(seen[i], seen[j]) << i << " " << j;
    }
}

TEST(SimTrafficText, ArmedFaultsSayWhenTheyFire)
{
    struct Case
    {
        sim::FaultArming arming;
        const char* text;
    };
    // Members left out of an arming take their defaults. "jednou" appears only where no command
    // narrows the fault; otherwise the order is duration, command, then count.
    const Case cases[] = {
        {{Fault::NoReply}, "Bez odpovědi – jednou"},
        {{Fault::ErrorMark, 0, CommandKind::FifoRead},
         "Značka chyby v datech – při příkazu: čtení FIFO"},
        {{Fault::OpenFails, 0, CommandKind::Any, true}, "Selhání FT_Open – až do zrušení"},
        {{Fault::Unplug, 2, CommandKind::Hello, true},
         "Odpojení modulu – až do zrušení, při příkazu: hello (EB), po 2 příležitostech"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(simwindow::armingText(c.arming).toStdString(), c.text);
}

TEST(SimRateMeter, ExchangesPerSecondOverWindowsOfASecond)
{
    struct Step
    {
        std::uint64_t count;
        std::uint32_t tick;
        double rate;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // The rate holds until at least 1000 ms have passed since the window began, so 999 ms still
    // gives 0. Then it is the count's growth scaled to a second: (1250 - 500) over 1500 ms is 500.
    // The first update only sets the starting point, hence 1010 - 10 = 1000. For the wrap,
    // 0xFFFFFE0C is 500 ms before zero, so tick 500 lies 1000 ms later in unsigned arithmetic.
    const Case cases[] = {
        {"nothing before the first second", {{0, 1000, 0}, {400, 1500, 0}, {900, 1999, 0}}},
        {"count over the elapsed time", {{0, 1000, 0}, {500, 2000, 500}, {1250, 3500, 500}}},
        {"a window starts afresh", {{10, 0, 0}, {1010, 1000, 1000}, {1010, 2000, 0}}},
        {"across the tick's wrap", {{0, 0xFFFFFE0C, 0}, {300, 500, 300}}},
    };
    for (const Case& c : cases)
    {
        // A new meter per case keeps one case's window out of the next.
        simwindow::RateMeter m;
        for (const Step& s : c.steps)
        {
            m.update(s.count, s.tick);
            EXPECT_DOUBLE_EQ(m.perSecond(), s.rate) << c.name << " at " << s.tick;
        }
    }
}

} // namespace
