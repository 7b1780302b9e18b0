// Analog outputs: the voltage to DAC code conversion, and the panel's writes, presets and
// error texts.
#include "OknoFixture.h"

#include "app/AOUT.h"

#include <cctype>
#include <tuple>

namespace okno
{
namespace
{

// A code no conversion gives from these entries: a failed one must leave it as it is.
constexpr std::uint16_t NEDOTCENO = 12345;

// One conversion: the typed text, the output (0 or 1), the expected return value and the expected
// code. Rows that fail expect NEDOTCENO, the value the code had before the call.
struct Prevod
{
    const char* text;
    int vystup;
    int vysledek;
    std::uint16_t kod;
};

// gtest allows only letters, digits and underscores in a test name and needs each name to be
// unique. Minus, point and comma therefore get letters of their own, so "2.5" and "2,5" stay apart
// as 2p5 and 2c5. Two rows with the same text and output would clash.
std::string Jmeno(const Prevod& p)
{
    std::string j = "AOUT" + std::to_string(p.vystup) + "_";
    for (const char* c = p.text; *c != '\0'; ++c)
    {
        // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
        if (std::isalnum(static_cast<unsigned char>(*c)))
            j += *c;
        else
            j += *c == '-' ? 'm' : *c == '.' ? 'p' : *c == ',' ? 'c' : '_';
    }
    return j;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Prevod;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Prevod& p, std::ostream* os)
{
    *os << Jmeno(p);
}

class AOUTPrevod : public ::testing::TestWithParam<std::tuple<Prevod, bool>>
{
};

// Point and comma both stand for the locale's decimal separator, in any locale.
TEST_P(AOUTPrevod, VoltageToCode)
{
    const auto& [p, cesky] = GetParam();
    // A named object, so that it lives through the conversion below; a temporary would be gone at
    // the end of its own statement.
    const Mistni mistni(cesky ? QLocale(QLocale::Czech, QLocale::Czechia) : QLocale::c());
    std::uint16_t kod = NEDOTCENO;
    EXPECT_EQ(AOUT_Prevod(QString::fromUtf8(p.text), p.vystup, kod), p.vysledek);
    EXPECT_EQ(kod, p.kod);
}

// Every row runs in both locales, and the suffix _cs or _C keeps the two names apart. The expected
// codes fit (V + 10) / 20 times 65536 for output 0, held at 65535, and times 65535 for output 1.
// So 0 V is 32768 on the first but 32767.5, cut to 32767, on the second, and 5 V is 49152 against
// 49151.25, cut to 49151.
INSTANTIATE_TEST_SUITE_P(
    , AOUTPrevod,
    ::testing::Combine(
        ::testing::Values(Prevod{"10", 0, AOUT_OK, 65535}, Prevod{"10", 1, AOUT_OK, 65535},
                          Prevod{"-10", 0, AOUT_OK, 0}, Prevod{"-10", 1, AOUT_OK, 0},
                          Prevod{"0", 0, AOUT_OK, 32768}, Prevod{"0", 1, AOUT_OK, 32767},
                          Prevod{"0.0", 0, AOUT_OK, 32768}, Prevod{"5", 0, AOUT_OK, 49152},
                          Prevod{"5", 1, AOUT_OK, 49151}, Prevod{"-5", 0, AOUT_OK, 16384},
                          Prevod{"-5", 1, AOUT_OK, 16383}, Prevod{"2.5", 0, AOUT_OK, 40960},
                          Prevod{"2,5", 0, AOUT_OK, 40960}, Prevod{"2.5", 1, AOUT_OK, 40959},
                          // Truncated toward zero, not rounded.
                          Prevod{"9.99999", 0, AOUT_OK, 65535}, Prevod{"-9.9999", 1, AOUT_OK, 0},
                          Prevod{"-9.999", 0, AOUT_OK, 3}, Prevod{"10.0", 0, AOUT_OK, 65535},
                          Prevod{"1,000.5", 0, AOUT_NEPREVEDENO, NEDOTCENO},
                          Prevod{"1.000,5", 1, AOUT_NEPREVEDENO, NEDOTCENO},
                          Prevod{"", 0, AOUT_NEPREVEDENO, NEDOTCENO},
                          Prevod{"ABC", 1, AOUT_NEPREVEDENO, NEDOTCENO},
                          Prevod{"5V", 0, AOUT_NEPREVEDENO, NEDOTCENO},
                          Prevod{"10.001", 0, AOUT_MIMO_ROZSAH, NEDOTCENO},
                          Prevod{"10.001", 1, AOUT_MIMO_ROZSAH, NEDOTCENO},
                          Prevod{"-10.5", 0, AOUT_MIMO_ROZSAH, NEDOTCENO},
                          Prevod{"-10.000001", 1, AOUT_MIMO_ROZSAH, NEDOTCENO},
                          // Beyond a double: too large is out of range, as infinity is; too
                          // small to tell from zero is 0 V.
                          Prevod{"1E400", 0, AOUT_MIMO_ROZSAH, NEDOTCENO},
                          Prevod{"-1e400", 1, AOUT_MIMO_ROZSAH, NEDOTCENO},
                          Prevod{"1E+400", 1, AOUT_MIMO_ROZSAH, NEDOTCENO},
                          Prevod{"1E-400", 0, AOUT_OK, 32768}, Prevod{"1E-400", 1, AOUT_OK, 32767},
                          Prevod{"-2,5E-400", 0, AOUT_OK, 32768},
                          Prevod{"1E-400V", 0, AOUT_NEPREVEDENO, NEDOTCENO},
                          Prevod{"1E-4E-400", 1, AOUT_NEPREVEDENO, NEDOTCENO}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Prevod, bool>>& i)
    { return Jmeno(std::get<0>(i.param)) + (std::get<1>(i.param) ? "_cs" : "_C"); });

// Whether infinity and not-a-number convert at all is open; infinity is never a code, and
// not-a-number never reaches the computation.
TEST(AOUTPrevodMeze, InfinityAndNotANumberGiveNoCode)
{
    for (const char* text : {"inf", "-inf", "INF", "infinity", "nan", "NAN", "-nan"})
        for (int vystup : {0, 1})
        {
            // Set anew for each call, so a code written for one text cannot be blamed on the next.
            std::uint16_t kod = NEDOTCENO;
            const int r = AOUT_Prevod(QString::fromLatin1(text), vystup, kod);
            EXPECT_TRUE(r == AOUT_NEPREVEDENO || r == AOUT_MIMO_ROZSAH) << text << " " << r;
            EXPECT_EQ(kod, NEDOTCENO) << text;
        }
}

class AOUTPanel : public Pripojene
{
protected:
    // ButtonyAOUT holds six buttons per output: the write button, then five presets. Output 1 thus
    // starts at index 6.
    QPushButton* Zapsat(int vystup) const
    {
        return okno->ButtonyAOUT[static_cast<std::size_t>(vystup) * 6];
    }
    // Skips the earlier output's six buttons and this output's write button: preset 3 of output 1
    // is 6 + 1 + 3 = 10.
    QPushButton* Preset(int vystup, int preset) const
    {
        return okno->ButtonyAOUT[static_cast<std::size_t>(vystup) * 6 + 1 +
                                 static_cast<std::size_t>(preset)];
    }
    // The low byte is at the lower address: the bytes 00 C0 at 16 and 17 give 0xC000, which is
    // 49152.
    unsigned Registr16(int adresa) const
    {
        const auto r = simulator.registers(0);
        return r[static_cast<std::size_t>(adresa)] |
               static_cast<unsigned>(r[static_cast<std::size_t>(adresa) + 1] << 8);
    }
};

TEST_F(AOUTPanel, TypedVoltagesReachBothOutputsInOnePass)
{
    // Recording must begin before the click: the progress text is replaced by "Zapsáno" before the
    // click returns, so reading the panel afterwards would miss it.
    ZaznamStavu zaznam(okno->StatusPanel0);
    okno->Edit120->setText(QStringLiteral("5"));
    Klik(Zapsat(0));
    EXPECT_TRUE(zaznam.Videl(" Probíhá zápis na AOUT0 ..."));
    EXPECT_EQ(Stav(), "Zapsáno");
    okno->Edit121->setText(QStringLiteral("-5"));
    Klik(Zapsat(1));
    EXPECT_TRUE(zaznam.Videl("Probíhá zápis na AOUT1 ..."));
    EXPECT_EQ(Stav(), "Zapsáno");
    EXPECT_TRUE(Pozadavky().empty()); // the window only queues

    // One pass serves both requests, AOUT0 first. 5 V is 49152 = C000 and goes out as 00 C0; -5 V
    // on AOUT1 is 16383 = 3FFF and goes out as FF 3F.
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), (std::vector<std::string>{"W16=00 C0", "W18=FF 3F"}));
    EXPECT_FALSE(PozadavekAOUT0);
    EXPECT_FALSE(PozadavekAOUT1);
    // Further passes must not repeat the writes, as the served requests have been cleared.
    Pruchody(5);
    EXPECT_EQ(Pozadavky().size(), 2u);
}

TEST_F(AOUTPanel, PresetsWriteTheirCodes)
{
    // From -10 V to +10 V in steps of 5 V. Presets send the same codes to both outputs, whereas
    // typing 0 or 5 for AOUT1 gives 32767 or 49151.
    constexpr std::array<unsigned, 5> kody = {0, 16384, 32768, 49152, 65535};
    ZaznamStavu zaznam(okno->StatusPanel0);
    okno->Edit120->setText(QStringLiteral("1.5"));
    for (int vystup : {0, 1})
        for (int p = 0; p < 5; ++p)
        {
            // Forgets the texts of the previous click, which would otherwise satisfy the check for
            // this one.
            zaznam.texty.clear();
            Klik(Preset(vystup, p));
            EXPECT_TRUE(zaznam.Videl("Probíhá zápis na AOUT" + std::to_string(vystup) + " ..."));
            EXPECT_EQ(Stav(), "Zapsáno");
            // A pass after every click, because a later click would replace a code still waiting.
            Pruchody(1);
            EXPECT_EQ(Registr16(vystup == 0 ? 16 : 18), kody[static_cast<std::size_t>(p)])
                << S(Preset(vystup, p)->text()) << " on AOUT" << vystup;
        }
    // Presets leave the typed entry as it was.
    EXPECT_EQ(S(okno->Edit120->text()), "1.5");
}

struct ChybaHodnoty
{
    const char* jmeno;
    int vystup;
    const char* text;
    const char* stav;
};

void PrintTo(const ChybaHodnoty& p, std::ostream* os)
{
    *os << p.jmeno;
}

// Adds only the parameter interface: TestWithParam would bring in a second ::testing::Test base
// beside the one from AOUTPanel.
class AOUTChyba : public AOUTPanel, public ::testing::WithParamInterface<ChybaHodnoty>
{
};

// An invalid entry shows its text and leaves the pending request, and its code, as they were.
TEST_P(AOUTChyba, InvalidEntryLeavesThePendingWrite)
{
    const ChybaHodnoty& c = GetParam();
    // No pass runs between this click and the invalid entry, so the request is still waiting when
    // the entry is refused.
    Klik(Preset(c.vystup, 3)); // +5V pending
    (c.vystup == 0 ? okno->Edit120 : okno->Edit121)->setText(QString::fromUtf8(c.text));
    Klik(Zapsat(c.vystup));

    EXPECT_EQ(Stav(), c.stav);
    EXPECT_EQ(c.vystup == 0 ? KodAOUT0.load() : KodAOUT1.load(), 49152);
    EXPECT_TRUE(c.vystup == 0 ? PozadavekAOUT0.load() : PozadavekAOUT1.load());
    Pruchody(1);
    EXPECT_EQ(Registr16(c.vystup == 0 ? 16 : 18), 49152u);
    // Exactly one write, that of the preset: the refused entry neither cancelled it nor queued
    // another.
    EXPECT_EQ(Pozadavky().size(), 1u);
}

// AOUT0 has two texts: an unreadable entry says "-10.0V až", one out of range "-10.0 až". AOUT1
// shows the same text for both cases, so the strings must not be unified by eye.
INSTANTIATE_TEST_SUITE_P(
    , AOUTChyba,
    ::testing::Values(
        ChybaHodnoty{"Empty0", 0, "", "Chyba hodnoty AOUT0 (číslo -10.0V až +10.0V)"},
        ChybaHodnoty{"BothMarks0", 0, "1,000.5", "Chyba hodnoty AOUT0 (číslo -10.0V až +10.0V)"},
        ChybaHodnoty{"Above0", 0, "10.001", "Chyba hodnoty AOUT0 (číslo -10.0 až +10.0V)"},
        ChybaHodnoty{"Below0", 0, "-10.5", "Chyba hodnoty AOUT0 (číslo -10.0 až +10.0V)"},
        ChybaHodnoty{"Empty1", 1, "", "Chyba hodnoty AOUT1 (číslo -10.0 až +10.0V)"},
        ChybaHodnoty{"Text1", 1, "X", "Chyba hodnoty AOUT1 (číslo -10.0 až +10.0V)"},
        ChybaHodnoty{"Above1", 1, "10.5", "Chyba hodnoty AOUT1 (číslo -10.0 až +10.0V)"}),
    [](const ::testing::TestParamInfo<ChybaHodnoty>& i) { return i.param.jmeno; });

// Three requests are made before any pass, and each replaces the code of the one before. Only the
// last, 0 V = 32768 = 8000, goes out as 00 80, and the two later passes send nothing.
TEST_F(AOUTPanel, OnlyTheLatestCodeIsWritten)
{
    Klik(Preset(0, 0));
    Klik(Preset(0, 4));
    okno->Edit120->setText(QStringLiteral("0"));
    Klik(Zapsat(0));
    Pruchody(3);
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"W16=00 80"});
}

TEST_F(AOUTPanel, EntriesShowTypedLettersInUpperCase)
{
    okno->PageControl1->setCurrentWidget(okno->TabSheet2);
    okno->Edit121->clear();
    // Sent as key events, as a user types, and not through setText. The entry takes letters that
    // form no number; refusing them is left to the conversion when the value is written.
    QTest::keyClicks(okno->Edit121, QStringLiteral("1e0x"));
    EXPECT_EQ(S(okno->Edit121->text()), "1E0X");
}

} // namespace
} // namespace okno
