// The demo set: what the tool meets when it runs on simulated modules.
#include "SimTestBed.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace
{

using namespace simtest;

// These numbers go out as register addresses in the request bodies below. kCapture serves twice: a
// write to it asks for a capture, and the FIFO read takes the result from the same address.
constexpr std::uint8_t kDin = 1;
constexpr std::uint8_t kXdin = 15;
constexpr std::uint8_t kAout0 = 16;
constexpr std::uint8_t kAinConfig = 176;
constexpr std::uint8_t kControl = 216;
constexpr std::uint8_t kCapture = 222;

// Loads the demo set on top of the base fixture and talks to it only through the driver table and
// whole requests, so the tests see what the tool would see.
class SimDemoSet : public SimTest
{
protected:
    // Sequence byte of the last request. ask() steps it before sending, so the first request of a
    // test carries 0x11, and all modules opened in one test share the count.
    std::uint8_t seq = 0x10;

    void SetUp() override
    {
        SimTest::SetUp();
        simulator.loadDemoSet();
    }

    struct Entry
    {
        std::string serial;
        std::string description;
    };

    // Takes the device list anew through deviceCount() and reads it entry by entry. The position
    // in the vector is the D2XX index, which moduleIndexes() and open() depend on, so an entry is
    // added even when its query fails.
    std::vector<Entry> list()
    {
        std::vector<Entry> r;
        const std::uint32_t n = deviceCount();
        for (std::uint32_t k = 0; k < n; ++k)
        {
            std::uint32_t flags = 0, type = 0, id = 0, loc = 0;
            // One byte longer than the 16-byte serial and 64-byte description fields and zeroed,
            // because a text that fills its field comes without a NUL.
            char serial[17] = {};
            char description[65] = {};
            TD2XX_Handle h = nullptr;
            EXPECT_EQ(
                d2xx.GetDeviceInfoDetail(k, &flags, &type, &id, &loc, serial, description, &h),
                D2XX_OK);
            r.push_back({serial, description});
        }
        return r;
    }

    // D2XX indexes of the channels A of modules, as the tool picks them.
    std::vector<int> moduleIndexes()
    {
        std::vector<int> r;
        const auto entries = list();
        for (std::size_t k = 0; k < entries.size(); ++k)
        {
            const std::string& s = entries[k].serial;
            // Accepts a serial that starts with 3 and two digits and ends in A: "312345A" passes,
            // "312345B" fails on its last letter and "FT4XJ2QA" on its first. The size check keeps
            // the indexing within the text, and the casts are needed because std::isdigit is
            // undefined for negative char values.
            if (s.size() > 3 && s[0] == '3' && std::isdigit(static_cast<unsigned char>(s[1])) &&
                std::isdigit(static_cast<unsigned char>(s[2])) && s.back() == 'A')
                r.push_back(static_cast<int>(k));
        }
        return r;
    }

    Bytes ask(TD2XX_Handle h, const Bytes& body)
    {
        // Only the low nibble counts and the high one stays 1, so 0x1F is followed by 0x10 and not
        // by 0x20.
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
        return dataOf(exchange(h, request(seq, body)));
    }

    std::uint8_t readRegister(TD2XX_Handle h, std::uint8_t a)
    {
        const Bytes d = ask(h, registerReadBody(a, 1));
        // A reply without data reads as 0xEE. For XDIN this fails the check that the value is at
        // most 1.
        return d.empty() ? 0xEE : d[0];
    }

    // One capture of channels 2 and 3 at +-10 V, 24 bit.
    Bytes captureAin23(TD2XX_Handle h)
    {
        ask(h, registerWriteBody(kAinConfig, {0x00, 0x00, 0x81, 0x81}));
        ask(h, registerWriteBody(kControl, {5}));
        ask(h, registerWriteBody(kCapture, {0}));
        // Six bytes hold two 24-bit samples of three bytes each, low byte first.
        return ask(h, fifoReadBody(kCapture, 6));
    }
};

TEST_F(SimDemoSet, ModulesSitAmongOtherDevices)
{
    const auto entries = list();
    ASSERT_EQ(entries.size(), 5u);
    const auto modules = moduleIndexes();
    ASSERT_EQ(modules.size(), 2u);
    // Two modules of two channels leave one foreign device among the five entries. If it came
    // last, the channels A would sit at 0 and 2, and code that mixes up module numbers and D2XX
    // indexes could be wrong by a simple factor only; this rules that layout out.
    EXPECT_NE(modules, (std::vector<int>{0, 2})) << "D2XX and list indexes must differ";
    std::set<std::string> descriptions;
    for (const int k : modules)
    {
        const Entry& a = entries[static_cast<std::size_t>(k)];
        // Channel B has to follow its channel A directly and differ in the last letter of the
        // serial alone.
        const Entry& b = entries[static_cast<std::size_t>(k) + 1];
        EXPECT_EQ(b.serial, a.serial.substr(0, a.serial.size() - 1) + "B");
        descriptions.insert(a.description);
    }
    EXPECT_EQ(descriptions, (std::set<std::string>{"VORN-7240 A", "VORN-7241 A"}));
}

TEST_F(SimDemoSet, IdentificationTextsFollowTheModuleLayout)
{
    static const std::set<std::string> kRamCodes = {"11", "02", "20", "33", "04",
                                                    "40", "44", "05", "50"};
    // Taking the character as an unsigned byte keeps accented letters from reaching std::isxdigit
    // as negative values.
    auto isHex = [](std::uint8_t c) { return std::isxdigit(c) != 0; };
    const auto entries = list();
    int erasedSlots = 0;
    int accented = 0;
    for (const int k : moduleIndexes())
    {
        const Entry& entry = entries[static_cast<std::size_t>(k)];
        SCOPED_TRACE(entry.serial);
        const TD2XX_Handle h = open(k);
        const Bytes id = ask(h, {0xE1});
        ASSERT_EQ(id.size(), 128u);
        // The 128 bytes are eight fields of 16 characters, so field(7) covers bytes 112 to 127.
        // The size is asserted first because a shorter reply would put these iterators out of
        // range.
        auto field = [&](int i)
        { return std::string(id.begin() + 16L * i, id.begin() + 16L * (i + 1)); };
        // The description ends in a blank and the channel letter, the serial in the letter alone,
        // hence two characters off here and one off below. "VORN-7240 A" leaves nine characters,
        // which the field pads with seven blanks.
        const std::string type = entry.description.substr(0, entry.description.size() - 2);
        const std::string serial = entry.serial.substr(0, entry.serial.size() - 1);
        EXPECT_EQ(field(0), type + std::string(16 - type.size(), ' '));
        EXPECT_EQ(field(1).substr(0, serial.size()), serial);
        for (int i = 0; i < 5; ++i)
            for (const char ch : field(i))
            {
                const auto c = static_cast<std::uint8_t>(ch);
                // Printable ASCII or the upper Latin-1 range: control characters, 0x7F and 0x80 to
                // 0x9F are refused.
                EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c >= 0xA0) << "field " << i;
                accented += c >= 0xA0;
            }
        const std::string io2 = field(6);
        // A slot counts as erased only when all 16 bytes are 0xFF.
        erasedSlots += std::all_of(io2.begin(), io2.end(), [](char c) { return c == '\xFF'; });

        const std::string status = field(7);
        // The status field is read by position: a two-character code from the list, a hex digit, a
        // digit from 0 to 3, two more hex digits and then ten blanks.
        EXPECT_EQ(kRamCodes.count(status.substr(0, 2)), 1u) << status;
        EXPECT_TRUE(isHex(status[2]) && isHex(status[4]) && isHex(status[5])) << status;
        EXPECT_TRUE(status[3] >= '0' && status[3] <= '3') << status;
        EXPECT_EQ(status.substr(6), std::string(10, ' '));

        const Bytes implementation = ask(h, {0xE0});
        EXPECT_EQ(implementation.size(), 16u);
        ASSERT_EQ(d2xx.Close(h), D2XX_OK);
    }
    EXPECT_EQ(erasedSlots, 1) << "one module has an empty I/O board slot";
    EXPECT_GT(accented, 0) << "some text carries an accented Latin-1 letter";
}

TEST_F(SimDemoSet, DigitalInputsChangeEverySecondOrFew)
{
    for (const int k : moduleIndexes())
    {
        SCOPED_TRACE(k);
        const TD2XX_Handle h = open(k);
        std::set<std::uint8_t> dinValues;
        int dinChanges = 0, xdinChanges = 0;
        std::uint8_t din = readRegister(h, kDin), xdin = readRegister(h, kXdin);
        for (int step = 0; step < 40; ++step) // 20 s in half seconds
        {
            Clock::advance(500);
            const std::uint8_t d = readRegister(h, kDin), x = readRegister(h, kXdin);
            dinValues.insert(d);
            dinChanges += d != din;
            xdinChanges += x != xdin;
            EXPECT_LE(x, 1) << "XDIN is one input";
            din = d;
            xdin = x;
        }
        // The set takes only values read inside the loop, so three of them mean at least two
        // changes within the 20 s.
        EXPECT_GE(dinValues.size(), 3u);
        EXPECT_LE(dinChanges, 10) << "a few seconds between changes";
        // One toggle in two seconds makes ten in 20 s; the bounds allow two either way.
        EXPECT_GE(xdinChanges, 8) << "toggling about every two seconds";
        EXPECT_LE(xdinChanges, 12);
        d2xx.Close(h);
    }
}

TEST_F(SimDemoSet, OnlyTheVorn7241FeedsItsOutputsBackToAin2And3)
{
    const auto entries = list();
    for (const int k : moduleIndexes())
    {
        const bool with7241 = entries[static_cast<std::size_t>(k)].description == "VORN-7241 A";
        SCOPED_TRACE(entries[static_cast<std::size_t>(k)].description);
        const TD2XX_Handle h = open(k);
        // Two 16-bit values, low byte first. 0xC000 and 0x4000 lie 16384 above and below the
        // middle 0x8000, which is half of the 32768 steps to either end, so 5 V out of 10 V.
        ask(h, registerWriteBody(kAout0, {0x00, 0xC0, 0x00, 0x40})); // +5 V and -5 V
        const Bytes first = captureAin23(h);
        Clock::advance(3000);
        const Bytes later = captureAin23(h);
        if (with7241)
        {
            // The upper two bytes of each sample repeat what was written to the output: 0xC000 on
            // channel 2, 0x4000 on channel 3. Three seconds later nothing may differ, since the
            // outputs were not written again.
            EXPECT_EQ(first, (Bytes{0x00, 0x00, 0xC0, 0x01, 0x00, 0x40}));
            EXPECT_EQ(later, first);
        }
        else
            EXPECT_NE(later, first) << "free inputs keep moving";
        d2xx.Close(h);
    }
}

} // namespace
