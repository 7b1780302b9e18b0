// Both register command sets over the link's one register exchange: each keeps its own checks
// and result codes, sends only what it accepts and copies no more than its buffer takes.
#include "app/KontrolovaneRegistry.h"
#include "support/SimFixture.h"

#include <functional>
#include <numeric>

namespace
{

using Bajty = std::vector<std::uint8_t>;
using Buffer = std::array<std::uint8_t, 16>;

// What the module answers: its own reply, a reply that fails the exchange, or a valid reply
// carrying `n` data bytes 0xA0, 0xA1, ...
struct Odpoved
{
    enum Druh
    {
        Vlastni,
        Selhani,
        Data
    } druh = Vlastni;
    std::size_t n = 0;
};
constexpr Odpoved VLASTNI{Odpoved::Vlastni};
constexpr Odpoved SELHANI{Odpoved::Selhani};
constexpr Odpoved Dat(std::size_t n)
{
    return {Odpoved::Data, n};
}

struct Pripad
{
    const char* nazev;
    std::function<int(Buffer&, std::uint32_t&)> volani;
    Odpoved odpoved;
    int kod;
    bool odeslano;
    std::size_t novych;        // bytes of the buffer that the call wrote
    std::uint32_t prijato = 0; // what the FIFO read reports as come (FIFO cases only)
};

void PrintTo(const Pripad& p, std::ostream* os)
{
    *os << p.nazev;
}

const Buffer DATA{};

class DvaPrikazy : public testbed::SimFixture, public ::testing::WithParamInterface<Pripad>
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        Modul();
        Pripojit();
    }
};

TEST_P(DvaPrikazy, KeepTheirOwnChecksAndCodes)
{
    const Pripad& p = GetParam();
    const std::uint8_t s = RQ9_BajtSekvence(Sekvence);
    if (p.odpoved.druh == Odpoved::Selhani)
    {
        simulator.armFault(sim::Fault::BadChecksum);
    }
    else if (p.odpoved.druh == Odpoved::Data)
    {
        Bajty r = {0xFA, s};
        for (std::size_t i = 0; i < p.odpoved.n; ++i)
            r.insert(r.end(), {static_cast<std::uint8_t>(i & 0x0F), 0x0A});
        const auto c = static_cast<std::uint8_t>(std::accumulate(r.begin() + 1, r.end(), 0u));
        r.insert(r.end(), {0xF7, static_cast<std::uint8_t>(c & 0x0F),
                           static_cast<std::uint8_t>(c >> 4), 0xFB});
        simulator.armFault(sim::Fault::NoReply);
        simulator.queueRaw(0, r);
    }
    const std::uint8_t pred = Sekvence;
    Buffer buffer;
    buffer.fill(0xEE);
    std::uint32_t prijato = 99;
    EXPECT_EQ(p.volani(buffer, prijato), p.kod);
    EXPECT_EQ(simulator.writes(0).size(), p.odeslano ? 1u : 0u);
    EXPECT_EQ(Sekvence, p.odeslano ? (pred + 1) & 0x0F : pred);
    const auto novych =
        std::count_if(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b != 0xEE; });
    EXPECT_EQ(static_cast<std::size_t>(novych), p.novych);
    if (prijato != 99)
    {
        EXPECT_EQ(prijato, p.prijato);
    }
    if (p.odpoved.druh == Odpoved::Data)
    {
        for (std::size_t i = 0; i < p.novych; ++i)
            EXPECT_EQ(buffer[i], 0xA0 + i) << i;
    }
}

auto ReadReg(std::uint8_t a, std::uint8_t n)
{
    return [a, n](Buffer& b, std::uint32_t&) { return VORNLKX_ReadReg(a, b.data(), n); };
}
auto Zapis(std::uint8_t a, std::uint8_t n)
{
    return [a, n](Buffer&, std::uint32_t&) { return ZapisRegistru(a, DATA, n); };
}
auto WriteReg(std::uint8_t a, std::uint8_t n)
{
    return [a, n](Buffer&, std::uint32_t&) { return VORNLKX_WriteReg(a, DATA, n); };
}
auto Cteni(std::uint8_t a, std::uint8_t n)
{
    return [a, n](Buffer& b, std::uint32_t&) { return CteniRegistru(a, b, n); };
}
auto Fifo(std::uint8_t a, std::uint8_t n)
{
    return [a, n](Buffer& b, std::uint32_t& prijato) { return CteniFIFO(a, b, n, &prijato); };
}

INSTANTIATE_TEST_SUITE_P(
    , DvaPrikazy,
    ::testing::Values(
        // Counts outside 1..16 and ranges past register 255: nothing on the wire.
        Pripad{"WriteRegCount0", WriteReg(0, 0), VLASTNI, 1, false, 0},
        Pripad{"ReadRegCount17", ReadReg(0, 17), VLASTNI, 1, false, 0},
        Pripad{"ZapisRegistruCount17", Zapis(0, 17), VLASTNI, 1, false, 0},
        Pripad{"CteniRegistruCount0", Cteni(0, 0), VLASTNI, 1, false, 0},
        Pripad{"CteniFifoCount17", Fifo(222, 17), VLASTNI, 1, false, 0, 0},
        Pripad{"ZapisRegistru6At250", Zapis(250, 6), VLASTNI, 0, true, 0},
        Pripad{"ZapisRegistru7At250", Zapis(250, 7), VLASTNI, 2, false, 0},
        Pripad{"CteniRegistru7At250", Cteni(250, 7), VLASTNI, 2, false, 0},
        Pripad{"CteniFifo16At250", Fifo(250, 16), Dat(16), 0, true, 16, 16},
        // A failed exchange: 1 for the link's commands, 4 for the checked ones.
        Pripad{"WriteRegFails", WriteReg(0, 1), SELHANI, 1, true, 0},
        Pripad{"ReadRegFails", ReadReg(0, 1), SELHANI, 1, true, 0},
        Pripad{"ZapisRegistruFails", Zapis(0, 1), SELHANI, 4, true, 0},
        Pripad{"CteniRegistruFails", Cteni(0, 1), SELHANI, 4, true, 0},
        Pripad{"CteniFifoFails", Fifo(222, 8), SELHANI, 4, true, 0, 0},
        // A read answered without data: a failure for the link's read only.
        Pripad{"ReadRegNoData", ReadReg(0, 8), Dat(0), 1, true, 0},
        Pripad{"CteniRegistruNoData", Cteni(0, 8), Dat(0), 0, true, 0},
        Pripad{"CteniFifoNoData", Fifo(222, 8), Dat(0), 0, true, 0, 0},
        // Fewer bytes than asked fill only what came; the FIFO read says how many.
        Pripad{"ReadRegShort", ReadReg(0, 8), Dat(3), 0, true, 3},
        Pripad{"CteniRegistruShort", Cteni(0, 8), Dat(3), 0, true, 3},
        Pripad{"CteniFifoShort", Fifo(222, 8), Dat(7), 0, true, 7, 7},
        // More than asked: the link's read keeps to the bytes asked, the checked ones to 16.
        Pripad{"ReadRegTwentyBytes", ReadReg(0, 2), Dat(20), 0, true, 2},
        Pripad{"CteniRegistruTwentyBytes", Cteni(0, 2), Dat(20), 0, true, 16},
        Pripad{"CteniFifoTwentyBytes", Fifo(222, 2), Dat(20), 0, true, 16, 17}),
    [](const auto& i) { return std::string(i.param.nazev); });

} // namespace
