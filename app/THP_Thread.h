// The worker: serves the request flags in short passes and does all module traffic of a
// connected module, apart from connecting, identifying and disconnecting.
#pragma once

#include "app/GuiProcedury.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <mutex>

class THP_Thread : public QThread
{
public:
    // Intervals of the periodic branches.
    static constexpr std::uint32_t INTERVAL_CTENI_MS = 100;
    static constexpr std::uint32_t INTERVAL_MERENI_AIN_MS = 20;
    static constexpr std::uint32_t INTERVAL_TESTU_DOUT_MS = 500;
    static constexpr std::uint32_t PAUZA_PRUCHODU_MS = 1;
    static constexpr std::uint32_t PAUZA_STARTU_AIN_MS = 100;

    // Set by the thread body as its first action; the window waits for it at start-up.
    std::atomic<bool> Spusten{false};

    // Set by the thread body as its last action (release); the join reads it (acquire), so the
    // worker's last writes happen before the window frees it, in a way thread checkers see.
    std::atomic<bool> Skoncil{false};

    // The body's start: Spusten, no pending disconnect, all stamps 0.
    void Zacatek();
    // One pass; false when termination was requested and the body must return. Tests run
    // passes on the GUI thread with the hand-over Predani_Prime and a virtual clock.
    bool Pruchod();

protected:
    void run() override; // the thread body

private:
    enum class Krok
    {
        Dal,    // go on with the next branch
        Konec,  // the rest of the pass is abandoned
        Ukoncit // termination requested: the body returns
    };

    bool Ukonceni() const { return isInterruptionRequested(); }
    // Hands a GUI procedure over; the pass lock is let go meanwhile, so that the procedure may
    // disconnect.
    void Predat(TGuiProcedura procedura, const char* text = nullptr);
    Krok Chyba(const char* text);
    bool Due(std::uint32_t& razitko, std::uint32_t interval) const;

    Krok Cteni(const std::atomic<bool>& rezim, int (*cteni)(), TGuiProcedura zobrazit);
    Krok Restart();
    Krok XDIN();
    Krok StartAIN();
    Krok MereniAINPruchod();
    Krok AOUT(std::atomic<bool>& pozadavek, const std::atomic<std::uint16_t>& kod,
              std::uint8_t adresa);
    Krok AOUT0();
    Krok AOUT1();
    Krok DIN();
    Krok KrokDOUT();
    Krok ZapisDOUT();

    // Tick counts of the last XDIN or DIN poll (one stamp for both), AIN pass and test step.
    std::uint32_t CasCteni = 0;
    std::uint32_t CasMereniAIN = 0;
    std::uint32_t CasTestuDOUT = 0;
    // The pass lock while a pass talks to the module.
    std::unique_lock<std::mutex> zamek_;
};
