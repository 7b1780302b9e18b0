// The automatic module test as an activity of the worker, like the AIN measurement: the window
// prepares the run (plan, operator, module, where the history lives) and raises PozadavekTestu;
// the worker runs the plan with all its traffic, stores the run in the results history and hands
// the result over. No toolkit here; the tab's controls are in TForm1_Test.cpp.
#pragma once

#include "autotest/Engine.h"
#include "autotest/Plan.h"
#include "autotest/Result.h"
#include "history/History.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A run is requested: GUI sets it at Start (and clears it at a disconnect and at close); the
// worker clears it when the run has ended, so every Start that the worker takes up ends in one
// hand-over of its result.
extern std::atomic<bool> PozadavekTestu;
// Stop: GUI sets it (Stop, disconnect, close) and clears it at Start. Asked by the run before
// every exchange and during every wait; set, it stops the run there.
extern std::atomic<bool> ZastavitTest;

// What the next run is. Written by the GUI thread before it raises PozadavekTestu; the worker
// copies it once it has seen the flag and uses only its copy from then on, since the slot may
// take the next Start's order as soon as the flag is down again.
struct TZadaniTestu
{
    autotest::Plan Plan;
    std::string Obsluha;
    std::string Pripravek; // the test adapter's identifier, may be empty
    std::string Zakazka;   // production order or lot, may be empty
    autotest::ModuleIdentity Modul;
    std::filesystem::path Historie; // the results history file
    std::uint64_t Cislo = 0;        // the window's count of Starts, handed back with the result
};
extern TZadaniTestu ZadaniTestu;

// How many of a module's runs the tab lists.
inline constexpr int TEST_HISTORIE_RADKU = 20;

// The finished run as the worker hands it over; read by the GUI thread only while the worker
// waits in the hand-over of ZobrazVysledekTestu.
struct TVysledekTestu
{
    std::uint64_t Cislo = 0; // ZadaniTestu.Cislo of the run
    autotest::RunResult Beh;
    std::string
        ChybaHistorie; // why the run could not be stored or the history read; "" when it was
    std::vector<history::StoredRun> Historie; // the module's runs after this one, newest first
};
const TVysledekTestu& Test_Vysledek();

// Worker, pass lock held: counts the module's earlier runs in the order's history (a short
// read, no link traffic), then runs the order on the connected module. `zrusit` is asked before
// every exchange and during every wait; `prubeh` before each step.
void Test_Provest(const TZadaniTestu& zadani, const std::function<bool()>& zrusit,
                  const std::function<void(const autotest::Progress&)>& prubeh);
// Worker, no lock needed (no link traffic): stores the run in the order's history and reads the
// module's runs back.
void Test_Ulozit(const TZadaniTestu& zadani);
// The text of the failed exchange that ended the run early or kept the module from its safe
// state; "" when the link never failed. The window disconnects with it.
const std::string& Test_ChybaSpojeni();

// The serial number by which the history knows a module: its own without the padding, else the
// USB serial number it was opened by.
std::string Test_Serial(const autotest::ModuleIdentity& modul);
// The module's runs, newest first, at most `radku` (0: all); an error text when the history
// cannot be read. A history file that does not exist yet is read as empty and not made.
history::Result<std::vector<history::StoredRun>> Test_Historie(const std::filesystem::path& soubor,
                                                               const std::string& serial,
                                                               int radku = TEST_HISTORIE_RADKU);

// Which test of the module the next run is: 1 + the runs the history holds of it (1 when the
// history has none, does not exist yet, or cannot be read). A missing file is not made.
int Test_Pokus(const std::filesystem::path& soubor, const std::string& serial);

// Empty slot, no request; for tests, while no worker runs.
void Test_Reset();
// Puts a finished run into the hand-over slot as the worker leaves it; for tests of how the tab
// shows a record, while no worker runs.
void Test_Predat(TVysledekTestu vysledek);
