// Shared state of the test application: the request flags and values between the window and
// the worker, the analog-input settings and results, and the operations on them.
//
// Threads: the GUI thread writes the requests and settings, the worker serves them; every flag
// and value is a std::atomic read and written whole. The worker's results (KodAIN, NapetiAIN and
// the driver record) are read by GUI procedures only while the worker waits in the hand-over.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class TForm1;
class THP_Thread;

// The main window; set when it is created, cleared when it is destroyed. GUI thread only.
extern TForm1* Form1;
// Modules found by the last search; GUI thread only.
extern std::uint32_t PocetModulu;

// Request flags and values. "GUI" = written by the window, "W" = cleared/written by the worker.
extern std::atomic<bool> Pripojeno; // GUI: a module is connected, its link open
extern std::atomic<bool>
    PozadavekOdpojeni; // GUI (HlaseniChyby): a failed exchange asks to disconnect
extern std::atomic<bool> PozadavekRestartu; // GUI sets, W clears: restart the module
extern std::atomic<bool> CteniXDIN;         // GUI: XDIN is polled
extern std::atomic<bool> PozadavekStartAIN; // GUI sets, W clears: configure and start AIN
extern std::atomic<bool> MereniAIN;         // W sets, GUI clears: AIN measuring passes run
extern std::atomic<bool> PozadavekAOUT0;    // GUI sets, W clears: write KodAOUT0
extern std::atomic<bool> PozadavekAOUT1;    // GUI sets, W clears: write KodAOUT1
extern std::atomic<std::uint16_t> KodAOUT0; // GUI: DAC code of AOUT0, stored before its flag
extern std::atomic<std::uint16_t> KodAOUT1; // GUI: DAC code of AOUT1, stored before its flag
extern std::atomic<bool> CteniDIN;          // GUI: DIN is polled
extern std::atomic<bool> PozadavekDOUT;     // GUI sets, W clears: write VzorDOUT
extern std::atomic<std::uint8_t> VzorDOUT;  // GUI: boxes, connect, walking-bit step
extern std::atomic<bool> TestDOUT;          // GUI: the walking-bit test runs

// Start value of both DAC codes: the "0V" preset.
inline constexpr std::uint16_t KOD_AOUT_NULA = 0x8000;

// The pass lock: the worker holds it while a pass talks to the module (released around every
// hand-over), the GUI thread while it connects and while it closes the link. So a request that
// is pending when a connect starts goes out only after the connect's own reads, and the link is
// never closed under an exchange.
extern std::mutex ZamekPruchodu;

// Analog-input settings (GUI writes them at Start, before PozadavekStartAIN is raised).
inline constexpr std::size_t POCET_KANALU_AIN = 16;
inline constexpr std::uint32_t DELICKA_AIN = 128;
extern std::array<std::atomic<std::uint8_t>, POCET_KANALU_AIN> NastaveniRozsahAIN;
extern std::array<std::atomic<std::uint8_t>, POCET_KANALU_AIN> NastaveniRozliseniAIN;
extern std::atomic<std::uint32_t> NastaveniDelickaAIN;

// Analog-input results (worker writes them in its measuring pass; ZobrazAIN reads them while the
// worker waits).
extern std::array<std::uint32_t, POCET_KANALU_AIN> KodAIN;
extern std::array<double, POCET_KANALU_AIN> NapetiAIN;

// Puts every flag and value to its start value.
void Unit1_Klid();
// As at program start: the flags and values, the analog-input settings and results; for
// tests, while no worker runs. Form1 is left alone.
void Unit1_Reset();

// Groups of test controls.
void PovolitRestart();
void ZakazatRestart();
void PovolitAIN();
void ZakazatAIN();
void PovolitAOUT();
void ZakazatAOUT();
void PovolitXDIN();
void ZakazatXDIN();
void PovolitDIN();
void ZakazatDIN();
void PovolitDOUT();
void ZakazatDOUT();
// Beside the six designed groups: the automatic test's Start (its tab, TForm1_Test.cpp).
void PovolitTest();
void ZakazatTest();
// The six groups in their order, then the automatic test's Start.
void PovolitOvladani();
void ZakazatOvladani();
