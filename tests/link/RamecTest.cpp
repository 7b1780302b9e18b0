// Frame exchange: request envelopes on the wire, reply checks and result texts.
#include "support/SimFixture.h"

#include <algorithm>
#include <numeric>

using testbed::SimFixture;
using testbed::VirtualniCas;

namespace
{

using Bajty = std::vector<std::uint8_t>;

// Tests here either let the simulated module answer, with or without an armed fault, or forge the
// reply with the helpers below. A forged reply must carry the sequence byte of the request it
// answers, so it is built just before that request.
class Ramec : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        Modul();
        Pripojit();
    }

    // A valid reply to sequence byte `s` carrying `data` bytes.
    static Bajty Odpoved(std::uint8_t s, const Bajty& data)
    {
        // Builds start mark, sequence byte, two nibbles per data byte, checksum mark, checksum
        // nibbles and end mark, 2n + 6 bytes for n data bytes. For s = 0x10 and data 12 FE it
        // gives FA 10 02 01 0E 0F F7 00 03 FB.
        Bajty r = {0xFA, s};
        for (const auto b : data)
        {
            // The low nibble travels first, in the data as in the checksum.
            r.push_back(b & 0x0F);
            r.push_back(b >> 4);
        }
        // The sum starts at the sequence byte, leaves out the start mark and keeps only its low
        // eight bits.
        const auto c = static_cast<std::uint8_t>(std::accumulate(r.begin() + 1, r.end(), 0u));
        r.insert(r.end(), {0xF7, static_cast<std::uint8_t>(c & 0x0F),
                           static_cast<std::uint8_t>(c >> 4), 0xFB});
        return r;
    }

    // The module takes the next request and answers nothing of its own; `odpoved` is queued
    // in its place.
    void PodvrhnoutOdpoved(const Bajty& odpoved)
    {
        // The forged bytes are in the queue before the request is even written. NoReply keeps the
        // module's own answer from being added behind them.
        simulator.armFault(sim::Fault::NoReply);
        simulator.queueRaw(0, odpoved);
    }

    // Valid only until the next exchange, which advances the counter. Calling it twice in a row
    // gives the same byte.
    std::uint8_t DalsiSekvence() const { return static_cast<std::uint8_t>(0x10 + Sekvence); }
};

TEST_F(Ramec, WorkedExampleGoesOnTheWireByteForByte)
{
    // Counter 3 gives sequence byte 0x13. The checksum is 13 + 50 + 18 + 1D + 0A + 05 = A7, sent
    // as 07 0A; the marks around the body are not summed.
    Sekvence = 3;
    std::array<std::uint8_t, 16> data{};
    data[0] = 0x5A;
    ASSERT_EQ(VORNLKX_WriteReg(0xD8, data, 1), VORNLKX_OK);

    const auto zapisy = simulator.writes(0);
    ASSERT_EQ(zapisy.size(), 1u);
    EXPECT_EQ(zapisy[0], (Bajty{0xFF, 0xF8, 0x13, 0x50, 0x18, 0x1D, 0x0A, 0x05, 0xF7, 0x07, 0x0A,
                                0xF9, 0xFF}));
    EXPECT_EQ(simulator.registers(0)[0xD8], 0x5A);
    EXPECT_EQ(Sekvence, 4);
}

TEST_F(Ramec, SequenceBytesRunThroughSixteenValuesAcrossConnections)
{
    std::vector<std::uint8_t> videno;
    // The connection made in the set-up has already moved the counter, so it is put back for the
    // expected values to start at 0x10.
    Sekvence = 0; // as at program start
    for (int i = 0; i < 20; ++i)
    {
        std::string_view vysledek;
        ASSERT_TRUE(RQ9_Hello(HandleFTDI, vysledek));
        if (i == 9)
        {
            // A reconnect does not reset the counter (the open itself sends a hello).
            VORNLKX_Close();
            ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);
        }
    }
    for (const auto& r : simulator.requests(0))
        videno.push_back(r.sequence);
    // Twenty hellos and the one sent by the reopen. Request 10 is that extra hello and carries
    // 0x1A; request 16 wraps back to 0x10.
    ASSERT_EQ(videno.size(), 21u);
    for (std::size_t i = 0; i < videno.size(); ++i)
        EXPECT_EQ(videno[i], 0x10 + i % 16) << "request " << i;
}

TEST_F(Ramec, EmptyPayloadWritesNothing)
{
    // The filler text shows that the call sets the result even when there is nothing to send. Not
    // even the frame marks go out for a zero length, and the null pointer is allowed with it.
    std::string_view vysledek = "x";
    EXPECT_TRUE(RQ9_WriteFrame(HandleFTDI, 0, nullptr, vysledek));
    EXPECT_EQ(vysledek, RQ9_TEXT_OK);
    EXPECT_TRUE(simulator.writes(0).empty());
}

struct PripadChyby
{
    const char* nazev;
    sim::Fault chyba;
    std::string_view text;
};

// The parameter interface is mixed in separately because the fixture already brings the test base
// class; TestWithParam would add a second one.
class ChybaVymeny : public Ramec, public ::testing::WithParamInterface<PripadChyby>
{
};

TEST_P(ChybaVymeny, GivesItsResultTextAndAdvancesTheCounter)
{
    simulator.armFault(GetParam().chyba);
    // The counter is expected to move on after every one of these faults, even when the write
    // itself fails, and to wrap from 15 to 0.
    const std::uint8_t pred = Sekvence;
    std::string_view vysledek;
    std::uint32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    EXPECT_FALSE(RQ9_ReadImplementation(HandleFTDI, w0, w1, w2, w3, vysledek));
    EXPECT_EQ(vysledek, GetParam().text);
    EXPECT_EQ(Sekvence, (pred + 1) & 0x0F);
    EXPECT_TRUE(VORNLKX_Data.OtevrenoA) << "a failed exchange leaves the handle open";
}

// A failing or short driver call, or an unplugged device, is a driver error. No bytes within the
// wait is a timeout, which includes a reply that comes too late. Bytes that do not form a valid
// envelope are a header error, even if only part of a reply came. The data error needs a valid
// envelope around the error mark.
INSTANTIATE_TEST_SUITE_P(
    Chyby, ChybaVymeny,
    ::testing::Values(
        PripadChyby{"WriteFails", sim::Fault::WriteFails, RQ9_TEXT_CHYBA_DRIVERU},
        PripadChyby{"WriteShort", sim::Fault::WriteShort, RQ9_TEXT_CHYBA_DRIVERU},
        PripadChyby{"QueueStatusFails", sim::Fault::QueueStatusFails, RQ9_TEXT_CHYBA_DRIVERU},
        PripadChyby{"ReadFails", sim::Fault::ReadFails, RQ9_TEXT_CHYBA_DRIVERU},
        PripadChyby{"ReadShort", sim::Fault::ReadShort, RQ9_TEXT_CHYBA_DRIVERU},
        PripadChyby{"NoReply", sim::Fault::NoReply, RQ9_TEXT_TIMEOUT},
        PripadChyby{"LateReply", sim::Fault::LateReply, RQ9_TEXT_TIMEOUT},
        PripadChyby{"PartialReply", sim::Fault::PartialReply, RQ9_TEXT_CHYBA_HLAVICKY},
        PripadChyby{"BadChecksum", sim::Fault::BadChecksum, RQ9_TEXT_CHYBA_HLAVICKY},
        PripadChyby{"WrongSequence", sim::Fault::WrongSequence, RQ9_TEXT_CHYBA_HLAVICKY},
        PripadChyby{"TrailingBytes", sim::Fault::TrailingBytes, RQ9_TEXT_CHYBA_HLAVICKY},
        PripadChyby{"ErrorMark", sim::Fault::ErrorMark, RQ9_TEXT_CHYBA_DAT},
        PripadChyby{"Unplug", sim::Fault::Unplug, RQ9_TEXT_CHYBA_DRIVERU}),
    [](const auto& info) { return std::string(info.param.nazev); });

TEST_F(Ramec, ReplyWaitEndsAtOnceOrAfterTheFullSecond)
{
    struct Pripad
    {
        std::uint32_t latence;
        sim::Fault chyba;
        // When false, the fault in the row is only a filler and is not armed.
        bool armovat;
        bool uspech;
        std::uint32_t minMs, maxMs;
    };
    // The wait ends early only once the expected length is queued. The identification asks for 128
    // bytes, so 262 bytes are expected; a valid reply with 127 has 260 and is accepted only when
    // the second has run out.
    const Pripad pripady[] = {
        {5, sim::Fault::NoReply, false, true, 5, 10},           // complete in 5 ms
        {0, sim::Fault::NoReply, true, false, 1000, 1010},      // nothing ever comes
        {0, sim::Fault::PartialReply, true, false, 1000, 1010}, // half a reply after 1 s
        {0, sim::Fault::FewerData, true, true, 1000, 1010},     // complete but short
    };
    for (const auto& p : pripady)
    {
        simulator.setLatencyMs(p.latence);
        if (p.armovat)
            simulator.armFault(p.chyba);
        const std::uint32_t start = VirtualniCas::ted;
        std::string_view vysledek;
        std::string text;
        EXPECT_EQ(RQ9_ReadIdentification(HandleFTDI, text, vysledek), p.uspech) << vysledek;
        const std::uint32_t trvani = VirtualniCas::ted - start;
        EXPECT_GE(trvani, p.minMs);
        EXPECT_LE(trvani, p.maxMs);
        if (p.chyba == sim::Fault::FewerData)
        {
            EXPECT_EQ(text.size(), 127u) << "the smaller count is taken";
        }
        simulator.setLatencyMs(0);
        // Whatever a failed exchange left queued would spoil the next case.
        VORNLKX_Close();
        ASSERT_EQ(VORNLKX_Open(0), VORNLKX_OK);
    }
}

TEST_F(Ramec, WaitSurvivesTickCounterWrap)
{
    // The tick counter wraps 256 ms into the wait, which therefore ends near tick 744. Elapsed
    // time must be taken as an unsigned difference: comparing with a wrapped deadline of 744 would
    // end the wait at once.
    VirtualniCas::Nastavit(0xFFFFFF00u);
    simulator.armFault(sim::Fault::NoReply);
    std::string_view vysledek;
    EXPECT_FALSE(RQ9_Hello(HandleFTDI, vysledek));
    EXPECT_EQ(vysledek, RQ9_TEXT_TIMEOUT);
    const std::uint32_t ubehlo = VirtualniCas::ted - 0xFFFFFF00u;
    EXPECT_GE(ubehlo, 1000u);
    EXPECT_LE(ubehlo, 1010u);
}

TEST_F(Ramec, LateReplySpoilsTheNextExchange)
{
    simulator.armFault(sim::Fault::LateReply);
    std::string_view vysledek;
    EXPECT_FALSE(RQ9_Hello(HandleFTDI, vysledek));
    VirtualniCas::ted += 1000; // the late reply is queued by now
    // The queue is not emptied before a request goes out, so this hello meets the reply to the
    // previous one and fails although the module answers it properly.
    EXPECT_FALSE(RQ9_Hello(HandleFTDI, vysledek));
    EXPECT_EQ(vysledek, RQ9_TEXT_CHYBA_HLAVICKY);
}

TEST_F(Ramec, RepliesDecodeFromNibblePairs)
{
    struct Pripad
    {
        const char* nazev;
        // A builder instead of fixed bytes, since the sequence byte is known only when the case
        // runs.
        Bajty (*odpoved)(std::uint8_t s);
        bool uspech;
        std::string_view text;
        std::uint32_t pocet;
    };
    const Pripad pripady[] = {
        {"no data", [](std::uint8_t s) { return Odpoved(s, {}); }, true, RQ9_TEXT_OK, 0},
        {"two bytes",
         [](std::uint8_t s) {
             return Odpoved(s, {0x12, 0xFE});
         },
         true, RQ9_TEXT_OK, 2},
        {"odd nibble dropped",
         [](std::uint8_t s)
         {
             // 0x21 then one nibble 0x3: the last nibble is dropped.
             const auto c = static_cast<std::uint8_t>(s + 0x1 + 0x2 + 0x3);
             // The odd nibble is left out of the data but still counts in the checksum.
             return Bajty{0xFA,
                          s,
                          0x1,
                          0x2,
                          0x3,
                          0xF7,
                          static_cast<std::uint8_t>(c & 0x0F),
                          static_cast<std::uint8_t>(c >> 4),
                          0xFB};
         },
         true, RQ9_TEXT_OK, 1},
        {"five bytes",
         [](std::uint8_t) {
             // One byte below the smallest envelope of six, so the sequence byte does not matter.
             return Bajty{0xFA, 0x10, 0xF7, 0x00, 0xFB};
         },
         false, RQ9_TEXT_CHYBA_HLAVICKY, 0},
        {"no start mark",
         [](std::uint8_t s)
         {
             auto r = Odpoved(s, {1});
             r[0] = 0xFB;
             return r;
         },
         false, RQ9_TEXT_CHYBA_HLAVICKY, 0},
        {"no checksum mark",
         [](std::uint8_t s)
         {
             auto r = Odpoved(s, {1});
             // The checksum mark is the fourth byte from the end, whatever the amount of data.
             r[r.size() - 4] = 0x00;
             return r;
         },
         false, RQ9_TEXT_CHYBA_HLAVICKY, 0},
        {"error mark and wrong checksum",
         [](std::uint8_t s)
         {
             auto r = Odpoved(s, {1});
             // The checksum still belongs to the old nibble, so the header error is reported and
             // the error mark does not count.
             r[2] = 0xF3;
             return r;
         },
         false, RQ9_TEXT_CHYBA_HLAVICKY, 0},
        {"error mark, checksum right",
         [](std::uint8_t s)
         {
             // Here the mark is included in the sum, so the check gets as far as the mark. For s =
             // 0x17 the sum 0x10A wraps to 0x0A.
             const auto c = static_cast<std::uint8_t>(s + 0xF3 + 0x0);
             return Bajty{0xFA,
                          s,
                          0xF3,
                          0x0,
                          0xF7,
                          static_cast<std::uint8_t>(c & 0x0F),
                          static_cast<std::uint8_t>(c >> 4),
                          0xFB};
         },
         false, RQ9_TEXT_CHYBA_DAT, 0},
    };
    for (const auto& p : pripady)
    {
        SCOPED_TRACE(p.nazev);
        PodvrhnoutOdpoved(p.odpoved(DalsiSekvence()));
        const std::uint8_t telo = 0xE0;
        std::array<std::uint8_t, 64> data{};
        // On input the number of bytes asked for, on success the number decoded. Replies with
        // fewer than two are accepted with their own count.
        std::uint32_t pocet = 2;
        std::string_view vysledek;
        EXPECT_EQ(RQ9_Command(HandleFTDI, &telo, 1, vysledek, pocet, data), p.uspech);
        EXPECT_EQ(vysledek, p.text);
        if (p.uspech)
        {
            EXPECT_EQ(pocet, p.pocet);
        }
        if (p.pocet == 2)
        {
            EXPECT_EQ((Bajty{data[0], data[1]}), (Bajty{0x12, 0xFE}));
        }
        if (p.pocet == 1)
        {
            EXPECT_EQ(data[0], 0x21);
        }
        VirtualniCas::ted += 2000;
    }
}

TEST_F(Ramec, MoreQueuedThanExpectedIsReadAsOneReply)
{
    // Two complete replies queued: read together, the first one's end is not the last byte.
    auto dve = Odpoved(DalsiSekvence(), {});
    // Both replies carry the same sequence byte, as no exchange lies between them. Joined, the
    // outer marks fit, but the sum now runs over the inner marks: with 0x11 it comes to 0x10
    // instead of 0x11.
    const auto druha = Odpoved(DalsiSekvence(), {});
    dve.insert(dve.end(), druha.begin(), druha.end());
    PodvrhnoutOdpoved(dve);
    std::string_view vysledek;
    EXPECT_FALSE(RQ9_Hello(HandleFTDI, vysledek));
    EXPECT_EQ(vysledek, RQ9_TEXT_CHYBA_HLAVICKY);
}

TEST_F(Ramec, QueueLongerThanTheReplyBufferIsRefusedUnread)
{
    // One byte too many is reported as a driver error; had these zeros been read and checked, the
    // result would be a header error.
    Bajty dlouha(RQ9_VELIKOST_BUFFERU + 1, 0x00);
    PodvrhnoutOdpoved(dlouha);
    std::string_view vysledek;
    EXPECT_FALSE(RQ9_Hello(HandleFTDI, vysledek));
    EXPECT_EQ(vysledek, RQ9_TEXT_CHYBA_DRIVERU);
}

TEST_F(Ramec, ReplyFillingTheWholeBufferIsCountedExactly)
{
    // 103994 data nibbles: more than a 16-bit count could hold.
    Bajty data((RQ9_VELIKOST_BUFFERU - 6) / 2, 0x5A);
    // The frame fills the buffer to the last byte. Cut to 16 bits, the nibble count would be
    // 38458. Far more than the 128 bytes asked for arrive, and all of them are returned, 0x5A
    // being 'Z'.
    PodvrhnoutOdpoved(Odpoved(DalsiSekvence(), data));
    std::string text;
    std::string_view vysledek;
    ASSERT_TRUE(RQ9_ReadIdentification(HandleFTDI, text, vysledek)) << vysledek;
    EXPECT_EQ(text, std::string(data.size(), 'Z'));
}

TEST_F(Ramec, IdentificationKeepsEveryByteAsItsOwnCharacter)
{
    std::array<std::uint8_t, 128> id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 2 + 1);
    id[0] = 0x00;
    id[1] = 0xFF;
    id[2] = 0xE9;
    simulator.setIdentification(0, id);
    std::string text;
    std::string_view vysledek;
    ASSERT_TRUE(RQ9_ReadIdentification(HandleFTDI, text, vysledek));
    // The zero byte does not end the text, and 0xFF and 0xE9 each become two bytes of UTF-8, so
    // four characters take six bytes.
    EXPECT_EQ(text.substr(0, 6), std::string("\0\xC3\xBF\xC3\xA9\x07", 6));
    // Each byte from 0x80 up adds one byte to the text: 64 from the odd-number pattern and the two
    // set by hand, 194 bytes in all.
    const auto vysoke = std::count_if(id.begin(), id.end(), [](auto b) { return b >= 0x80; });
    EXPECT_EQ(text.size(), 128u + static_cast<std::size_t>(vysoke));
}

} // namespace
