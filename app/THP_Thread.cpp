#include "app/THP_Thread.h"

#include "app/AutomatickyTest.h"
#include "app/KontrolovaneRegistry.h"
#include "app/MereniAIN.h"
#include "app/Unit1.h"
#include "driver/M_VORN7240_LKX.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"

namespace
{

constexpr const char* CHYBA_ZAPISU = "Chyba zápisu registru FPGA";
constexpr const char* CHYBA_CTENI = "Chyba čtení registru FPGA";
constexpr const char* CHYBA_ZACHYCENI = "Neukončeno zachycení SWFIFO dat";
constexpr const char* CHYBA_FIFO = "Chyba čtení FIFO FPGA";

} // namespace

void THP_Thread::run()
{
    Zacatek();
    while (Pruchod())
    {
    }
    Skoncil.store(true, std::memory_order_release);
}

void THP_Thread::Zacatek()
{
    Spusten = true;
    PozadavekOdpojeni = false;
    CasCteni = 0;
    CasMereniAIN = 0;
    CasTestuDOUT = 0;
    zamek_ = std::unique_lock(ZamekPruchodu, std::defer_lock);
}

void THP_Thread::Predat(TGuiProcedura procedura, const char* text)
{
    const bool drzel = zamek_.owns_lock();
    if (drzel)
        zamek_.unlock();
    Predani.load()(procedura, text);
    if (drzel)
        zamek_.lock();
}

THP_Thread::Krok THP_Thread::Chyba(const char* text)
{
    Predat(&HlaseniChyby, text);
    return Krok::Konec;
}

bool THP_Thread::Due(std::uint32_t& razitko, std::uint32_t interval) const
{
    // Unsigned difference: right across the wrap of the 32-bit tick counter.
    const std::uint32_t ted = Cas_GetTickCount();
    if (ted - razitko < interval)
        return false;
    razitko = ted;
    return true;
}

THP_Thread::Krok THP_Thread::Trva(const std::atomic<bool>& rezim) const
{
    if (Ukonceni())
        return Krok::Ukoncit;
    return rezim ? Krok::Dal : Krok::Konec;
}

bool THP_Thread::Pruchod()
{
    Cas_Uspat(PAUZA_PRUCHODU_MS);
    if (Ukonceni())
        return false;
    if (PozadavekOdpojeni)
        Predat(&OdpojeniPoChybe);
    if (!Pripojeno)
        return !Ukonceni();

    // The connect and the disconnect hold the pass lock while they use the link; a pass that
    // had to wait for it finds the module's state as they left it.
    zamek_.lock();
    // A hand-over lets the GUI thread disconnect (the user's Odpojit, a restart); the branches
    // after it then leave the link alone.
    Krok k = Krok::Dal;
    auto dal = [&k] { return k == Krok::Dal && Pripojeno; };
    using Vetev = Krok (THP_Thread::*)();
    static constexpr Vetev vetve[] = {&THP_Thread::Restart,   &THP_Thread::XDIN,
                                      &THP_Thread::StartAIN,  &THP_Thread::MereniAINPruchod,
                                      &THP_Thread::AOUT0,     &THP_Thread::AOUT1,
                                      &THP_Thread::DIN,       &THP_Thread::KrokDOUT,
                                      &THP_Thread::ZapisDOUT, &THP_Thread::Test};
    for (const Vetev v : vetve)
        if (dal())
            k = (this->*v)();
    zamek_.unlock();

    return k != Krok::Ukoncit && !Ukonceni();
}

THP_Thread::Krok THP_Thread::Restart()
{
    if (!PozadavekRestartu)
        return Krok::Dal;
    PozadavekRestartu = false;
    if (Ukonceni())
        return Krok::Ukoncit;
    if (VORNLKX_Restart() != VORNLKX_OK)
    {
        if (Ukonceni())
            return Krok::Ukoncit;
        Predat(&RestartSelhal);
        return Krok::Konec;
    }
    if (Ukonceni())
        return Krok::Ukoncit;
    Predat(&RestartHotov);
    return Krok::Dal;
}

THP_Thread::Krok THP_Thread::Cteni(const std::atomic<bool>& rezim, int (*cteni)(),
                                   TGuiProcedura zobrazit)
{
    // XDIN and DIN share one stamp: only one of the two polls runs at a time.
    if (!rezim || !Due(CasCteni, INTERVAL_CTENI_MS))
        return Krok::Dal;
    if (const Krok k = Trva(rezim); k != Krok::Dal)
        return k;
    if (cteni() != 0)
        return Chyba(CHYBA_CTENI);
    if (const Krok k = Trva(rezim); k != Krok::Dal)
        return k;
    Predat(zobrazit);
    return Krok::Dal;
}

THP_Thread::Krok THP_Thread::XDIN()
{
    return Cteni(CteniXDIN, &VORN7240_XDIN_Cteni, &ZobrazXDIN);
}

THP_Thread::Krok THP_Thread::StartAIN()
{
    if (!PozadavekStartAIN)
        return Krok::Dal;
    // After each step; a failed one ends the start for good, it is not retried.
    auto po = [this](int vysledek)
    {
        if (vysledek != 0)
        {
            PozadavekStartAIN = false;
            return Chyba(CHYBA_ZAPISU);
        }
        return Trva(PozadavekStartAIN);
    };

    if (Ukonceni())
        return Krok::Ukoncit;
    if (const Krok k = po(VORN7240_StopMereniGenerovani()); k != Krok::Dal)
        return k;

    TVORN7240_Data& d = VORN7240_Data;
    for (std::size_t i = 0; i < POCET_KANALU_AIN; ++i)
    {
        d.RozsahAIN[i] = NastaveniRozsahAIN[i];
        d.RozliseniAIN[i] = NastaveniRozliseniAIN[i];
    }
    d.DelickaAIN = NastaveniDelickaAIN;
    if (const Krok k = po(VORN7240_AIN_ZapisKonfig()); k != Krok::Dal)
        return k;

    AIN_NovyPrumer();
    if (const Krok k = po(VORN7240_StartMereniSW()); k != Krok::Dal)
        return k;

    // The module needs a moment before its first capture.
    Cas_Uspat(PAUZA_STARTU_AIN_MS);
    if (const Krok k = Trva(PozadavekStartAIN); k != Krok::Dal)
        return k;
    PozadavekStartAIN = false;
    CasMereniAIN = 0;
    MereniAIN = true;
    return Krok::Dal;
}

THP_Thread::Krok THP_Thread::MereniAINPruchod()
{
    if (!MereniAIN || !Due(CasMereniAIN, INTERVAL_MERENI_AIN_MS))
        return Krok::Dal;
    if (const Krok k = Trva(MereniAIN); k != Krok::Dal)
        return k;
    const std::uint8_t ocekavano = AIN_OcekavanyPocet();

    std::array<std::uint8_t, 16> data{};
    data[0] = 0;
    if (ZapisRegistru(VORN7240_REG_ZACHYCENI, data, 1) != REG_OK)
        return Chyba(CHYBA_ZAPISU);
    if (const Krok k = Trva(MereniAIN); k != Krok::Dal)
        return k;

    // A reply without data leaves the count 0, which then counts as an unfinished capture.
    std::array<std::uint8_t, 16> pocet{};
    if (CteniRegistru(VORN7240_REG_POCET_ZACHYCENYCH, pocet, 1) != REG_OK)
        return Chyba(CHYBA_CTENI);
    if (const Krok k = Trva(MereniAIN); k != Krok::Dal)
        return k;
    if (pocet[0] != ocekavano)
        return Chyba(CHYBA_ZACHYCENI);

    // Fewer sample bytes than captured is a failed read too: the bytes that did not come would
    // be the previous read's, shown as a live reading.
    std::uint32_t prijato = 0;
    if (ocekavano > 0 &&
        (CteniFIFO(VORN7240_PORT_FIFO, VzorkyFIFO, ocekavano, &prijato) != REG_OK ||
         prijato < ocekavano))
        return Chyba(CHYBA_FIFO);
    if (const Krok k = Trva(MereniAIN); k != Krok::Dal)
        return k;

    AIN_Zpracovat(VzorkyFIFO, CasMereniAIN);
    Predat(&ZobrazAIN);
    return Krok::Dal;
}

THP_Thread::Krok THP_Thread::AOUT(std::atomic<bool>& pozadavek,
                                  const std::atomic<std::uint16_t>& kod, std::uint8_t adresa)
{
    if (!pozadavek)
        return Krok::Dal;
    // The flag is cleared before the code is read: a code stored meanwhile is written later.
    pozadavek = false;
    if (Ukonceni())
        return Krok::Ukoncit;
    const std::uint16_t k = kod;
    std::array<std::uint8_t, 16> data{};
    data[0] = static_cast<std::uint8_t>(k & 0xFF);
    data[1] = static_cast<std::uint8_t>(k >> 8);
    if (ZapisRegistru(adresa, data, 2) != REG_OK)
        return Chyba(CHYBA_ZAPISU);
    return Krok::Dal;
}

THP_Thread::Krok THP_Thread::AOUT0()
{
    return AOUT(PozadavekAOUT0, KodAOUT0, VORN7240_REG_AOUT0);
}

THP_Thread::Krok THP_Thread::AOUT1()
{
    return AOUT(PozadavekAOUT1, KodAOUT1, VORN7240_REG_AOUT1);
}

THP_Thread::Krok THP_Thread::DIN()
{
    return Cteni(CteniDIN, &VORN7240_DIO_Cteni, &ZobrazDIN);
}

THP_Thread::Krok THP_Thread::KrokDOUT()
{
    if (!TestDOUT || !Due(CasTestuDOUT, INTERVAL_TESTU_DOUT_MS))
        return Krok::Dal;
    if (const Krok k = Trva(TestDOUT); k != Krok::Dal)
        return k;
    // The step itself (new pattern, DOUT request, check boxes) is made by ZobrazTestDOUT on the
    // GUI thread, where a Stop is handled: a Stop queued ahead of it leaves the pattern, the
    // boxes and the outputs as they were.
    Predat(&ZobrazTestDOUT);
    return Krok::Dal;
}

THP_Thread::Krok THP_Thread::ZapisDOUT()
{
    if (!PozadavekDOUT)
        return Krok::Dal;
    PozadavekDOUT = false;
    if (Ukonceni())
        return Krok::Ukoncit;
    VORN7240_Data.HodnotaDOUT[0] = VzorDOUT;
    if (VORN7240_DOUT0_Zapis() != 0)
        return Chyba(CHYBA_ZAPISU);
    return Krok::Dal;
}

THP_Thread::Krok THP_Thread::Test()
{
    if (!PozadavekTestu)
        return Krok::Dal;
    if (Ukonceni())
        return Krok::Ukoncit;
    // The order is the worker's own from here: once the flag is down, a disconnect, a connect
    // and the next Start may write the next order into the slot while this run is stored.
    const TZadaniTestu zadani = ZadaniTestu;
    // The whole run is one branch under the pass lock, so a disconnect waits for it; a Stop, a
    // disconnect or a close raises ZastavitTest or asks for the end, and the engine stops before
    // its next exchange. The progress is posted, not handed over: a hand-over lets the lock go,
    // and the link must stay with the run until its safe state has been written.
    Test_Provest(
        zadani, [this] { return Ukonceni() || ZastavitTest; },
        [cislo = zadani.Cislo](const autotest::Progress& prubeh)
        { Test_OznamitPrubeh(cislo, prubeh); });
    PozadavekTestu = false;

    // Storing touches no link: a disconnect need not wait for the disk.
    zamek_.unlock();
    Test_Ulozit(zadani);
    zamek_.lock();

    if (Ukonceni())
        return Krok::Ukoncit;
    Predat(&ZobrazVysledekTestu);
    if (!Test_ChybaSpojeni().empty())
        return Chyba(Test_ChybaSpojeni().c_str());
    return Krok::Dal;
}
