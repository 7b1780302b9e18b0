// The frame codec against golden frames, directly and through the exchange with the reply
// arriving in pieces over several queue polls, as USB packets and the latency timer deliver it.
#include "link/FTDI_RQ9.h"
#include "link/RQ9_Kodek.h"
#include "link/VORN_LKX.h"
#include "support/SimFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Bajty = std::vector<std::uint8_t>;
using testbed::VirtualniCas;

// One request as the link must put it on the wire and one reply as a module may send it.
struct Zlaty
{
    const char* nazev;
    std::uint8_t sekvence; // the counter when the request is built
    Bajty telo;
    std::uint32_t pocet; // data bytes the request asks for
    Bajty dotaz;         // the whole frame written, 0xFF .. 0xFF
    Bajty odpoved;
    std::string_view text;
    Bajty data; // decoded from a reply that passes
};

void PrintTo(const Zlaty& z, std::ostream* os)
{
    *os << z.nazev;
}

// clang-format off
const std::vector<Zlaty> ZLATE = {
    {"WorkedExampleWrite5AtD8", 3, {0x50, 0x18, 0x1D, 0x0A, 0x05}, 0,
     {0xFF, 0xF8, 0x13, 0x50, 0x18, 0x1D, 0x0A, 0x05, 0xF7, 0x07, 0x0A, 0xF9, 0xFF},
     {0xFA, 0x13, 0xF7, 0x03, 0x01, 0xFB}, RQ9_TEXT_OK, {}},
    {"CaptureCountRead", 0, {0x30, 0x1F, 0x1D}, 1,
     {0xFF, 0xF8, 0x10, 0x30, 0x1F, 0x1D, 0xF7, 0x0C, 0x07, 0xF9, 0xFF},
     {0xFA, 0x10, 0x08, 0x00, 0xF7, 0x08, 0x01, 0xFB}, RQ9_TEXT_OK, {0x08}},
    {"FifoRead12", 15, {0x2B, 0x1E, 0x1D}, 12,
     {0xFF, 0xF8, 0x1F, 0x2B, 0x1E, 0x1D, 0xF7, 0x05, 0x08, 0xF9, 0xFF},
     {0xFA, 0x1F, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0C, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x07, 0x01,
      0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A, 0xF7, 0x0D, 0x0A, 0xFB},
     RQ9_TEXT_OK, {0x00, 0x80, 0xC0, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80, 0x34, 0x12, 0xAB}},
    // A data byte 0xF3 travels as the nibbles 3, F: only a whole 0xF3 is the error mark.
    {"Implementation", 7, {0xE0}, 16,
     {0xFF, 0xF8, 0x17, 0xE0, 0xF7, 0x07, 0x0F, 0xF9, 0xFF},
     {0xFA, 0x17, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
      0x03, 0x00, 0x04, 0x0F, 0x0E, 0x0E, 0x0B, 0x0D, 0x0A, 0x0E, 0x0D, 0x0F, 0x0F, 0x00, 0x00,
      0x03, 0x0F, 0x0A, 0x05, 0xF7, 0x02, 0x0D, 0xFB},
     RQ9_TEXT_OK, {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40, 0xEF, 0xBE, 0xAD, 0xDE, 0xFF,
                   0x00, 0xF3, 0x5A}},
    // The checksum wraps: 0x19 + 0xEB = 0x104.
    {"HelloChecksumWraps", 9, {0xEB}, 0,
     {0xFF, 0xF8, 0x19, 0xEB, 0xF7, 0x04, 0x00, 0xF9, 0xFF},
     {0xFA, 0x19, 0xF7, 0x09, 0x01, 0xFB}, RQ9_TEXT_OK, {}},
    {"Aout0Write", 12, {0x51, 0x10, 0x11, 0x00, 0x00, 0x00, 0x04}, 0,
     {0xFF, 0xF8, 0x1C, 0x51, 0x10, 0x11, 0x00, 0x00, 0x00, 0x04, 0xF7, 0x02, 0x09, 0xF9, 0xFF},
     {0xFA, 0x1C, 0xF7, 0x0C, 0x01, 0xFB}, RQ9_TEXT_OK, {}},
    // Two bytes asked, one sent: taken once the wait has run out, with the smaller count.
    {"FewerDataThanAsked", 5, {0x31, 0x10, 0x10}, 2,
     {0xFF, 0xF8, 0x15, 0x31, 0x10, 0x10, 0xF7, 0x06, 0x06, 0xF9, 0xFF},
     {0xFA, 0x15, 0x0C, 0x05, 0xF7, 0x06, 0x02, 0xFB}, RQ9_TEXT_OK, {0x5C}},
    {"OddNibbleDropped", 1, {0x30, 0x1F, 0x10}, 1,
     {0xFF, 0xF8, 0x11, 0x30, 0x1F, 0x10, 0xF7, 0x00, 0x07, 0xF9, 0xFF},
     {0xFA, 0x11, 0x01, 0x02, 0x03, 0xF7, 0x07, 0x01, 0xFB}, RQ9_TEXT_OK, {0x21}},
    {"ErrorMarkChecksumRight", 2, {0x30, 0x10, 0x10}, 1,
     {0xFF, 0xF8, 0x12, 0x30, 0x10, 0x10, 0xF7, 0x02, 0x06, 0xF9, 0xFF},
     {0xFA, 0x12, 0xF3, 0x00, 0xF7, 0x05, 0x00, 0xFB}, RQ9_TEXT_CHYBA_DAT, {}},
    // With a wrong checksum the error mark is never looked at.
    {"ErrorMarkChecksumWrong", 2, {0x30, 0x10, 0x10}, 1,
     {0xFF, 0xF8, 0x12, 0x30, 0x10, 0x10, 0xF7, 0x02, 0x06, 0xF9, 0xFF},
     {0xFA, 0x12, 0xF3, 0x00, 0xF7, 0x05, 0x01, 0xFB}, RQ9_TEXT_CHYBA_HLAVICKY, {}},
    {"BadChecksum", 4, {0xEB}, 0,
     {0xFF, 0xF8, 0x14, 0xEB, 0xF7, 0x0F, 0x0F, 0xF9, 0xFF},
     {0xFA, 0x14, 0xF7, 0x05, 0x01, 0xFB}, RQ9_TEXT_CHYBA_HLAVICKY, {}},
    // A late reply to the previous request.
    {"WrongSequence", 6, {0xEB}, 0,
     {0xFF, 0xF8, 0x16, 0xEB, 0xF7, 0x01, 0x00, 0xF9, 0xFF},
     {0xFA, 0x15, 0xF7, 0x05, 0x01, 0xFB}, RQ9_TEXT_CHYBA_HLAVICKY, {}},
    {"NoChecksumMark", 6, {0xEB}, 0,
     {0xFF, 0xF8, 0x16, 0xEB, 0xF7, 0x01, 0x00, 0xF9, 0xFF},
     {0xFA, 0x16, 0xF8, 0x06, 0x01, 0xFB}, RQ9_TEXT_CHYBA_HLAVICKY, {}},
    {"NoEndMark", 6, {0xEB}, 0,
     {0xFF, 0xF8, 0x16, 0xEB, 0xF7, 0x01, 0x00, 0xF9, 0xFF},
     {0xFA, 0x16, 0xF7, 0x06, 0x01, 0xFF}, RQ9_TEXT_CHYBA_HLAVICKY, {}},
    {"StartIsEndMark", 6, {0xEB}, 0,
     {0xFF, 0xF8, 0x16, 0xEB, 0xF7, 0x01, 0x00, 0xF9, 0xFF},
     {0xFB, 0x16, 0xF7, 0x06, 0x01, 0xFB}, RQ9_TEXT_CHYBA_HLAVICKY, {}},
};
// clang-format on

class KodekZlate : public ::testing::TestWithParam<Zlaty>
{
};

TEST_P(KodekZlate, RequestAndReplyMatchTheGoldenFrames)
{
    const Zlaty& z = GetParam();
    std::array<std::uint8_t, RQ9_MAX_DELKA_TELA + RQ9_REZIE_PAYLOADU> payload{};
    const std::size_t delka = RQ9_SestavitPayload(RQ9_BajtSekvence(z.sekvence), z.telo, payload);
    ASSERT_EQ(delka, z.telo.size() + 6);
    std::array<std::uint8_t, RQ9_MAX_DELKA_TELA + RQ9_REZIE_PAYLOADU + 2> ramec{};
    const std::size_t n = RQ9_SestavitRamec(std::span(payload.data(), delka), ramec);
    EXPECT_EQ(Bajty(ramec.begin(), ramec.begin() + static_cast<std::ptrdiff_t>(n)), z.dotaz);

    EXPECT_EQ(RQ9_KontrolaOdpovedi(z.odpoved, z.dotaz[2]), z.text);
    if (z.text == RQ9_TEXT_OK)
    {
        std::array<std::uint8_t, 64> data{};
        const std::size_t bajtu = RQ9_DekodovatNibbly(RQ9_NibblyOdpovedi(z.odpoved), data);
        EXPECT_EQ(Bajty(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bajtu)), z.data);
    }
}

INSTANTIATE_TEST_SUITE_P(, KodekZlate, ::testing::ValuesIn(ZLATE),
                         [](const auto& i) { return std::string(i.param.nazev); });

// What does not fit is refused whole, never cut; a reply too short for an envelope is a header
// failure however short, and decoding never writes past the place given to it.
TEST(Kodek, NothingIsCutAndNothingWrittenPastItsPlace)
{
    const Bajty telo512(RQ9_MAX_DELKA_TELA, 0x01);
    const Bajty telo513(RQ9_MAX_DELKA_TELA + 1, 0x01);
    std::vector<std::uint8_t> payload(RQ9_MAX_DELKA_TELA + 7, 0xEE);
    EXPECT_EQ(RQ9_SestavitPayload(0x10, telo512, payload), 518u);
    EXPECT_EQ(RQ9_SestavitPayload(0x10, telo513, payload), 0u);
    // 0x10 + 512 × 1 = 0x210: the checksum keeps its low byte.
    EXPECT_EQ((Bajty{payload[514], payload[515], payload[516], payload[517]}),
              (Bajty{0xF7, 0x00, 0x01, 0xF9}));
    EXPECT_EQ(payload[518], 0xEE);

    std::array<std::uint8_t, 8> malo;
    malo.fill(0xEE);
    EXPECT_EQ(RQ9_SestavitPayload(0x10, Bajty{0x30, 0x10, 0x10}, malo), 0u);
    EXPECT_EQ(RQ9_SestavitRamec(Bajty(7, 0x00), malo), 0u);
    EXPECT_EQ(malo, (std::array<std::uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(RQ9_SestavitPayload(0x10, {}, malo), 6u) << "an empty body still has its envelope";

    for (const Bajty& kratka : {Bajty{}, Bajty{0xFA}, Bajty{0xFA, 0x10, 0xF7, 0x00, 0xFB}})
    {
        EXPECT_EQ(RQ9_KontrolaOdpovedi(kratka, 0x10), RQ9_TEXT_CHYBA_HLAVICKY) << kratka.size();
        EXPECT_TRUE(RQ9_NibblyOdpovedi(kratka).empty());
    }

    const Bajty nibbly = {0x1, 0x2, 0x3, 0x4, 0x5};
    std::array<std::uint8_t, 3> data;
    data.fill(0xEE);
    EXPECT_EQ(RQ9_DekodovatNibbly(nibbly, std::span(data.data(), 1)), 1u);
    EXPECT_EQ(data, (std::array<std::uint8_t, 3>{0x21, 0xEE, 0xEE}));
    EXPECT_EQ(RQ9_DekodovatNibbly(nibbly, data), 2u);
    EXPECT_EQ(data, (std::array<std::uint8_t, 3>{0x21, 0x43, 0xEE}));
    // Bytes that are not nibbles still decode modulo 256.
    EXPECT_EQ(RQ9_DekodovatNibbly(Bajty{0xFF, 0x1F}, data), 1u);
    EXPECT_EQ(data[0], static_cast<std::uint8_t>(16 * 0x1F + 0xFF));
}

// A device behind a call table of the test's own: it records what is written and reveals the
// prepared reply piece by piece, a further piece at each queue poll.
struct Zarizeni
{
    static inline Bajty zapsano;
    static inline Bajty odpoved;
    // Bytes of the reply queued in all after the 1st, 2nd, ... poll; the last entry stands.
    static inline std::vector<std::size_t> kusy;
    static inline std::size_t odhaleno = 0;
    static inline std::size_t precteno = 0;
    static inline std::size_t dotazu = 0;

    static void Pripravit(const Bajty& r, std::vector<std::size_t> k)
    {
        zapsano.clear();
        odpoved = r;
        kusy = std::move(k);
        odhaleno = precteno = dotazu = 0;
    }

    static TD2XX_Status D2XX_API Write(TD2XX_Handle, void* data, std::uint32_t delka,
                                       std::uint32_t* zapsanoBajtu)
    {
        const auto* b = static_cast<const std::uint8_t*>(data);
        zapsano.insert(zapsano.end(), b, b + delka);
        *zapsanoBajtu = delka;
        return D2XX_OK;
    }
    static TD2XX_Status D2XX_API GetQueueStatus(TD2XX_Handle, std::uint32_t* veFronte)
    {
        const std::size_t k = kusy[std::min(dotazu, kusy.size() - 1)];
        ++dotazu;
        odhaleno = std::max(odhaleno, std::min(k, odpoved.size()));
        *veFronte = static_cast<std::uint32_t>(odhaleno - precteno);
        return D2XX_OK;
    }
    static TD2XX_Status D2XX_API Read(TD2XX_Handle, void* data, std::uint32_t delka,
                                      std::uint32_t* prectenoBajtu)
    {
        const std::size_t n = std::min<std::size_t>(delka, odhaleno - precteno);
        std::memcpy(data, odpoved.data() + precteno, n);
        precteno += n;
        *prectenoBajtu = static_cast<std::uint32_t>(n);
        return D2XX_OK;
    }
};

class FalesnaLinka : public ::testing::Test
{
protected:
    static constexpr std::uint32_t START = 1000;
    TD2XX tabulka = D2XX_Nedostupna;
    const TD2XX* puvodni = nullptr;

    void SetUp() override
    {
        tabulka.Write = &Zarizeni::Write;
        tabulka.GetQueueStatus = &Zarizeni::GetQueueStatus;
        tabulka.Read = &Zarizeni::Read;
        puvodni = D2XX;
        D2XX = &tabulka;
        RQ9_Reset();
    }

    void TearDown() override
    {
        D2XX = puvodni;
        Cas_ObnovitSystemovy();
    }

    struct Prubeh
    {
        std::size_t dotazu;   // queue polls the link made
        std::uint32_t trvani; // virtual ms from the request to the reply taken
    };

    // The golden exchange with the reply revealed as `kusy` says; checks the frame written,
    // the result and the data.
    Prubeh Vymena(const Zlaty& z, std::vector<std::size_t> kusy)
    {
        VirtualniCas::Nastavit(START, 1);
        Zarizeni::Pripravit(z.odpoved, std::move(kusy));
        Sekvence = z.sekvence;
        std::array<std::uint8_t, 64> data;
        data.fill(0xEE);
        std::uint32_t pocet = z.pocet;
        std::string_view vysledek;
        const bool uspech =
            RQ9_Command(HandleFTDI, z.telo.data(), static_cast<std::uint16_t>(z.telo.size()),
                        vysledek, pocet, data);
        EXPECT_EQ(Zarizeni::zapsano, z.dotaz);
        EXPECT_EQ(uspech, z.text == RQ9_TEXT_OK);
        EXPECT_EQ(vysledek, z.text);
        if (uspech)
        {
            EXPECT_EQ(Bajty(data.begin(), data.begin() + pocet), z.data);
            EXPECT_EQ(data[pocet], 0xEE);
        }
        EXPECT_EQ(Zarizeni::precteno, z.odpoved.size()) << "the whole reply is taken";
        EXPECT_EQ(Sekvence, (z.sekvence + 1) & 0x0F);
        return {Zarizeni::dotazu, VirtualniCas::ted - START};
    }
};

// The first k bytes at one poll, the rest at the next, for every k. A reply at least as long as
// asked is taken at the poll that completes it (one more poll reads the count to take); a
// shorter one only after the whole wait.
TEST_F(FalesnaLinka, EveryGoldenReplySplitAtEveryOffset)
{
    for (const Zlaty& z : ZLATE)
    {
        const std::size_t n = z.odpoved.size();
        const std::size_t ocekavano = 2 * z.pocet + 6;
        for (std::size_t k = 0; k <= n; ++k)
        {
            SCOPED_TRACE(std::string(z.nazev) + " split at " + std::to_string(k));
            const Prubeh p = Vymena(z, {k, n});
            if (n >= ocekavano)
            {
                EXPECT_EQ(p.dotazu, k >= ocekavano ? 2u : 3u);
            }
            else
            {
                EXPECT_GT(p.trvani, RQ9_CEKANI_NA_ODPOVED_MS);
            }
        }
    }
}

TEST_F(FalesnaLinka, EveryGoldenReplyOneByteAPoll)
{
    for (const Zlaty& z : ZLATE)
    {
        SCOPED_TRACE(z.nazev);
        std::vector<std::size_t> kusy(z.odpoved.size() + 1);
        for (std::size_t i = 0; i < kusy.size(); ++i)
            kusy[i] = i;
        const std::size_t ocekavano = 2 * z.pocet + 6;
        const Prubeh p = Vymena(z, kusy);
        if (z.odpoved.size() >= ocekavano)
        {
            EXPECT_EQ(p.dotazu, ocekavano + 2);
        }
        else
        {
            EXPECT_GT(p.trvani, RQ9_CEKANI_NA_ODPOVED_MS);
        }
    }
}

// A body longer than 512 bytes is refused whole: nothing on the wire, the counter where it was.
// 512 bytes still go out, framed and checksummed in full.
TEST_F(FalesnaLinka, BodyLongerThan512IsRefusedUnsent)
{
    VirtualniCas::Nastavit(START, 1);
    const Bajty telo(RQ9_MAX_DELKA_TELA + 1, 0x01);
    Zarizeni::Pripravit({0xFA, 0x15, 0xF7, 0x05, 0x01, 0xFB}, {6});
    Sekvence = 5;
    std::uint32_t pocet = 0;
    std::string_view vysledek;
    EXPECT_FALSE(RQ9_Command(HandleFTDI, telo.data(), static_cast<std::uint16_t>(telo.size()),
                             vysledek, pocet, {}));
    EXPECT_EQ(vysledek, RQ9_TEXT_CHYBA_DRIVERU);
    EXPECT_TRUE(Zarizeni::zapsano.empty());
    EXPECT_EQ(Zarizeni::dotazu, 0u);
    EXPECT_EQ(Sekvence, 5);
    std::uint32_t prijato = 7;
    EXPECT_FALSE(VORNLKX_Vymena(telo, 0, {}, prijato));
    EXPECT_EQ(prijato, 0u);
    EXPECT_TRUE(Zarizeni::zapsano.empty());
    EXPECT_EQ(Sekvence, 5);

    // 0x15 + 512 × 1 = 0x215.
    EXPECT_TRUE(RQ9_Command(HandleFTDI, telo.data(), RQ9_MAX_DELKA_TELA, vysledek, pocet, {}))
        << vysledek;
    ASSERT_EQ(Zarizeni::zapsano.size(), RQ9_MAX_DELKA_TELA + 8);
    EXPECT_EQ(Bajty(Zarizeni::zapsano.end() - 5, Zarizeni::zapsano.end()),
              (Bajty{0xF7, 0x05, 0x01, 0xF9, 0xFF}));
    EXPECT_EQ(Sekvence, 6);
}

} // namespace
