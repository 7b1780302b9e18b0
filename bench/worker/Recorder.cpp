/*
 * Puts recording functions between the program and the simulator: requests written, queue polls
 * and hand-overs are noted and then passed on. The notes sit in shared lists, each under its own
 * mutex, and in an atomic counter, so they can be read while recording goes on. The evaluation
 * copies the requests, then filters them by time window and kind.
 */
#include "worker/Recorder.h"

#include "link/D2XX.h"
#include "sim/Simulator.h"
#include "worker/Measure.h"

#include <atomic>
#include <mutex>

namespace merit
{

namespace
{

// Command bytes and addresses of the requests that matter here.
constexpr std::uint8_t PRIKAZ_ZAPIS_1 = 0x50; // write of one register
constexpr std::uint8_t PRIKAZ_ZAPIS_2 = 0x51; // write of two registers
constexpr std::uint8_t PRIKAZ_CTENI_1 = 0x30; // read of one register
constexpr std::uint8_t PRIKAZ_CTENI_8 = 0x37; // read of eight registers
constexpr std::uint8_t ADRESA_DOUT = 0;       // DOUT latch; DIN is read with it (0..7)
constexpr std::uint8_t ADRESA_XDIN = 15;
constexpr std::uint8_t ADRESA_AOUT0 = 16;
constexpr std::uint8_t ADRESA_ZACHYCENI = 222; // 0 written here captures one sample set

std::mutex ZamekZaznamu;
std::vector<Pozadavek> Pozadavky;
std::atomic<std::uint64_t> DotazyNaFrontu{0};

TD2XX_Status D2XX_API ZaznamenanyWrite(TD2XX_Handle h, void* data, std::uint32_t delka,
                                       std::uint32_t* zapsano)
{
    // Taken before the lock, so that waiting for it does not shift the time.
    const double t = Ted();
    const auto* b = static_cast<const std::uint8_t*>(data);
    // Byte 7 is read below, hence the minimum of 8. Other writes are passed on unrecorded.
    if (b != nullptr && delka >= 8 && b[1] == 0xF8)
    {
        const std::lock_guard zamek(ZamekZaznamu);
        // Address and data travel as two half-bytes, the low one first: 0x1E and 0x1D give 0x0E |
        // 0xD0 = 222.
        Pozadavky.push_back(
            {t, b[3], static_cast<std::uint8_t>(((b[4] - 0x10) & 0x0F) | ((b[5] - 0x10) << 4)),
             static_cast<std::uint8_t>((b[6] & 0x0F) | (b[7] << 4))});
    }
    return sim::Simulator::api().Write(h, data, delka, zapsano);
}

TD2XX_Status D2XX_API PocitanyGetQueueStatus(TD2XX_Handle h, std::uint32_t* veFronte)
{
    // Relaxed is enough: it is a mere count that orders no other data.
    DotazyNaFrontu.fetch_add(1, std::memory_order_relaxed);
    return sim::Simulator::api().GetQueueStatus(h, veFronte);
}

TD2XX Tabulka;

struct Predano
{
    TGuiProcedura procedura = nullptr;
    double od = 0;
    double trvani = 0;
};

std::mutex ZamekPredani;
std::vector<Predano> Predana;

// The duration includes the wait for the procedure's turn. The lock is taken only afterwards, so a
// reader of the list is not held up for the length of a hand-over.
void MerenePredani(TGuiProcedura procedura, const char* text)
{
    const double od = Ted();
    Predani_Blokujici(procedura, text);
    const double trvani = Ted() - od;
    const std::lock_guard zamek(ZamekPredani);
    Predana.push_back({procedura, od, trvani});
}

} // namespace

// Call it before requests and hand-overs begin: the lists are reserved without a lock, and the
// table must be complete before D2XX points to it. The large reserves keep reallocations out of
// the measured times.
void Zaznamenavat()
{
    Pozadavky.reserve(1u << 20);
    Predana.reserve(1u << 18);
    Tabulka = sim::Simulator::api();
    Tabulka.Write = &ZaznamenanyWrite;
    Tabulka.GetQueueStatus = &PocitanyGetQueueStatus;
    D2XX = &Tabulka;
    Predani = &MerenePredani;
}

std::vector<Pozadavek> Kopie()
{
    const std::lock_guard zamek(ZamekZaznamu);
    return Pozadavky;
}

std::size_t PocetPozadavku()
{
    const std::lock_guard zamek(ZamekZaznamu);
    return Pozadavky.size();
}

std::uint64_t DotazuNaFrontu()
{
    return DotazyNaFrontu.load();
}

// A hand-over belongs to the window in which it began, even if it ended later.
std::vector<double> TrvaniPredani(TGuiProcedura procedura, double od, double po)
{
    const std::lock_guard zamek(ZamekPredani);
    std::vector<double> v;
    for (const Predano& p : Predana)
        if (p.procedura == procedura && p.od >= od && p.od < po)
            v.push_back(p.trvani);
    return v;
}

// `od` is included and `po` is not, so adjoining windows count no request twice.
std::vector<double> Casy(const std::vector<Pozadavek>& z, double od, double po,
                         const std::function<bool(const Pozadavek&)>& druh)
{
    std::vector<double> t;
    for (const Pozadavek& p : z)
        if (p.ms >= od && p.ms < po && druh(p))
            t.push_back(p.ms);
    return t;
}

// Only command and address are compared, not the value written.
bool JeZachyceni(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_ZAPIS_1 && p.adresa == ADRESA_ZACHYCENI;
}
bool JeXDIN(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_CTENI_1 && p.adresa == ADRESA_XDIN;
}
bool JeDIN(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_CTENI_8 && p.adresa == ADRESA_DOUT;
}
bool JeDOUT(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_ZAPIS_1 && p.adresa == ADRESA_DOUT;
}
bool JeAOUT0(const Pozadavek& p)
{
    return p.prikaz == PRIKAZ_ZAPIS_2 && p.adresa == ADRESA_AOUT0;
}

// Times at which the DOUT data changed; repeated writes of one value count once. Data 1, 1, 2, 2,
// 4 give three times.
std::vector<double> Kroky(const std::vector<Pozadavek>& z, double od, double po)
{
    std::vector<double> t;
    // Outside the range of a byte, so the window's first write counts as a step.
    int posledni = -1;
    for (const Pozadavek& p : z)
        if (p.ms >= od && p.ms < po && JeDOUT(p))
        {
            if (p.data != posledni)
                t.push_back(p.ms);
            posledni = p.data;
        }
    return t;
}

} // namespace merit
