// Procedures that the worker hands to the GUI thread; each runs there while the worker waits.
// The text is used by HlaseniChyby only.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

namespace autotest
{
struct Progress;
}

using TGuiProcedura = void (*)(const char* text);

// Report of a failed exchange: the text in the status line at once, and a disconnect request.
void HlaseniChyby(const char* text);
// Disconnect after a failure; the status keeps its text and gets " - zařízení odpojeno".
void OdpojeniPoChybe(const char*);
void RestartSelhal(const char*);
void RestartHotov(const char*);
void ZobrazXDIN(const char*);
void ZobrazAIN(const char*);
void ZobrazDIN(const char*);
void ZobrazTestDOUT(const char*);
// The automatic test's finished run, its history and its verdict (TForm1_Test.cpp).
void ZobrazVysledekTestu(const char*);

// Posts the progress of run `cislo` to the window without waiting (the worker keeps the pass
// lock meanwhile); it shows when the GUI thread gets to it, if that run is still the window's.
void Test_OznamitPrubeh(std::uint64_t cislo, const autotest::Progress& prubeh);

// The hand-over: runs `procedura` on the GUI thread and returns once it has run.
using TPredani = void (*)(TGuiProcedura procedura, const char* text);
// Set before the worker starts; tests that run passes on the GUI thread install Predani_Prime.
extern std::atomic<TPredani> Predani;
// Posts the procedure to the window's event loop and waits until it has run.
void Predani_Blokujici(TGuiProcedura procedura, const char* text);
// Runs the procedure at once on the calling thread (which must be the GUI thread).
void Predani_Prime(TGuiProcedura procedura, const char* text);
// Runs a procedure that waits for the GUI thread, if there is one; GUI thread only.
void Predani_Obslouzit();

// As at program start: no failure text kept, the blocking hand-over; for tests, while no
// worker runs.
void GuiProcedury_Reset();
