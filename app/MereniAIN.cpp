/*
 * Turns raw FIFO bytes into voltages: each pass unpacks one sample per enabled channel, keeps its
 * volts as the newest set, and averages the channel's ring into KodAIN and NapetiAIN. The rings
 * and the newest set are shared by the whole file without a lock, so readers depend on the
 * worker's hand-over.
 */
#include "app/MereniAIN.h"

#include "driver/M_VORN7240_LKX.h"
#include "module/Analog.h"

namespace
{

// Averaging ring of one channel.
struct TKruhAIN
{
    std::array<std::uint32_t, AIN_DELKA_KRUHU> VzorkyAIN{};
    std::uint32_t ZapisIndexAIN = 0;  // where the next sample goes
    std::uint32_t PocetVzorkuAIN = 0; // valid samples, 0..40
};
std::array<TKruhAIN, POCET_KANALU_AIN> KruhyAIN;
TSadaAIN PosledniSada;

} // namespace

double AIN_PlnyRozsah(std::uint8_t kod)
{
    return modul::fullScaleOf(kod);
}

std::uint8_t AIN_OcekavanyPocet()
{
    unsigned pocet = 0;
    // Two channels with resolution 0 and one with another resolution give 2 + 2 + 3 = 7 bytes.
    for (std::size_t i = 0; i < POCET_KANALU_AIN; ++i)
        if (NastaveniRozsahAIN[i] != 0)
            pocet += NastaveniRozliseniAIN[i] == 0 ? 2 : 3;
    return static_cast<std::uint8_t>(pocet < AIN_MAX_ZACHYCENI ? pocet : AIN_MAX_ZACHYCENI);
}

void AIN_NovyPrumer()
{
    for (auto& k : KruhyAIN)
    {
        // Index and count restart together, because the average reads slots 0 to count - 1.
        k.ZapisIndexAIN = 0;
        k.PocetVzorkuAIN = 0;
    }
}

void AIN_Reset()
{
    KruhyAIN = {};
    PosledniSada = {};
}

const TSadaAIN& AIN_PosledniSada()
{
    return PosledniSada;
}

void AIN_Zpracovat(const std::array<std::uint8_t, 16>& vzorky, std::uint32_t cas)
{
    PosledniSada.Cas = cas;
    const TVORN7240_Data& d = VORN7240_Data;
    std::size_t p = 0;
    // Bytes past the FIFO buffer read as 0; only a configuration of more channels than the
    // panel sets could reach them.
    auto bajt = [&p, &vzorky]() -> std::uint32_t { return p < vzorky.size() ? vzorky[p++] : 0; };

    for (std::size_t k = 0; k < POCET_KANALU_AIN; ++k)
    {
        // A channel that is off takes no bytes, so the next channel's sample follows directly; its
        // ring is left as it was.
        if (d.RozsahAIN[k] == 0)
        {
            KodAIN[k] = 0;
            NapetiAIN[k] = 0.0;
            PosledniSada.Napeti[k] = 0.0;
            continue;
        }
        const double r = AIN_PlnyRozsah(d.RozsahAIN[k]);
        // Low byte first: 0x34 then 0x12 gives 0x1234. Each call moves the read position, so the
        // order matters.
        std::uint32_t s = bajt();
        s |= bajt() << 8;
        if (d.RozliseniAIN[k] != 0)
            s |= bajt() << 16;

        const bool bitu24 = NastaveniRozliseniAIN[k] != 0;
        PosledniSada.Napeti[k] = modul::ainVolts(s, bitu24, r);

        TKruhAIN& kruh = KruhyAIN[k];
        kruh.VzorkyAIN[kruh.ZapisIndexAIN] = s;
        kruh.ZapisIndexAIN = (kruh.ZapisIndexAIN + 1) % AIN_DELKA_KRUHU;
        if (kruh.PocetVzorkuAIN < AIN_DELKA_KRUHU)
            ++kruh.PocetVzorkuAIN;

        // At most 40 samples of 24 bits: the sum fits in 32 bits.
        std::uint32_t soucet = 0;
        for (std::uint32_t i = 0; i < kruh.PocetVzorkuAIN; ++i)
            soucet += kruh.VzorkyAIN[i];
        // The count was raised above, so the divisor is at least 1; the division truncates, so
        // codes 5 and 6 average to 5.
        const std::uint32_t a = soucet / kruh.PocetVzorkuAIN;
        KodAIN[k] = a;
        NapetiAIN[k] = modul::ainVolts(a, bitu24, r);
    }
}
