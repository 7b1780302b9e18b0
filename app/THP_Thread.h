// The worker: serves the request flags in short passes and does all module traffic of a
// connected module, apart from connecting, identifying and disconnecting.
//
// Threads and locks
//
// Two threads: the GUI thread, which owns the window, and this worker. The request flags and
// values of Unit1 pass between them without a lock: each is a std::atomic, read and written
// whole. Beside them there are three locks:
//
//   1. ZamekPruchodu (Unit1.h), the pass lock: keeps the worker's exchanges off a link that is
//      being opened or closed (Pripojeno and the device behind it). The worker holds it for
//      the branches of one pass while connected and lets it go around every hand-over; the GUI
//      thread holds it for a connect (open, identification, latch read) and while a disconnect
//      closes the link.
//   2. RQ9_Zamek (link/FTDI_RQ9.h), the link lock: HandleFTDI, Sekvence and the exchange
//      buffers. Held for one whole exchange (request written, reply read) and by the open, the
//      close and the search; recursive, as an open sends its hello under it.
//   3. ZamekPredani with PredaniHotovo (GuiProcedury.cpp), the hand-over: the one waiting GUI
//      procedure and its done flag, nothing else.
//
// Order: the pass lock before the link lock. The hand-over's mutex is a leaf: nothing else is
// taken while it is held, and the GUI thread lets it go before it runs the procedure, which
// may disconnect and so take the other two.
//
// Waiting for the other thread:
//   - The worker waits in a hand-over holding no lock: Predat lets the pass lock go, and a
//     hand-over comes between exchanges, never under the link lock.
//   - The GUI thread waits for the pass lock (connect, disconnect) holding nothing. A
//     disconnect clears the flags first, so the worker's pass ends after the exchange under
//     way; an error report that follows it is handed over with the lock let go.
//   - The GUI thread never serves a hand-over or joins the worker while it holds the pass or
//     the link lock; at shutdown it holds neither and serves hand-overs while it joins.
#pragma once

#include "app/GuiProcedury.h"

#include <QThread>

#include <array>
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

    // The re-check of a continuous mode (XDIN, AIN start, AIN measuring, DIN, walking bit),
    // made after its interval test, after each of its successful module calls and after the
    // AIN start's pause: termination ends the body, a cleared flag the pass. So a Stop takes
    // effect between two exchanges, and a result that arrives after it is not shown.
    Krok Trva(const std::atomic<bool>& rezim) const;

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
    Krok Test();

    // Tick counts of the last XDIN or DIN poll (one stamp for both), AIN pass and test step.
    std::uint32_t CasCteni = 0;
    std::uint32_t CasMereniAIN = 0;
    std::uint32_t CasTestuDOUT = 0;
    // The last FIFO read; bytes a short reply does not deliver keep their previous values.
    std::array<std::uint8_t, 16> VzorkyFIFO{};
    // The pass lock while a pass talks to the module.
    std::unique_lock<std::mutex> zamek_;
};
