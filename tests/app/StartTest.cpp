// Start-up, the window's fixed texts, the search button and shutdown.
#include "OknoFixture.h"

namespace okno
{
namespace
{

// What the start-up search found, and what the window then offers.
struct Zacatek
{
    // Becomes the case's suffix in the test name, so it must be unique within the suite and use
    // only letters, digits and underscores, as GoogleTest requires.
    const char* jmeno;
    // Runs before the window opens, so the start-up search already meets the devices and faults it
    // sets.
    std::function<void(sim::Simulator&)> priprava;
    const char* stav;
    bool pripojitPovoleno;
    // Expected entries of ComboBox1, in order and to the letter. Its size also gives the expected
    // PocetModulu, and whether it is empty decides the expected current index.
    std::vector<std::string> seznam;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would dump the struct as raw bytes.
void PrintTo(const Zacatek& p, std::ostream* os)
{
    *os << p.jmeno;
}

class StartOkna : public Okno, public ::testing::WithParamInterface<Zacatek>
{
};

TEST_P(StartOkna, SearchOutcomeDecidesStatusAndConnectButton)
{
    // Must come before Otevrit(): the test clicks nothing, so whatever the window shows comes from
    // opening it on this simulator state.
    GetParam().priprava(simulator);
    Otevrit();

    EXPECT_EQ(Stav(), GetParam().stav);
    EXPECT_EQ(okno->Button2->isEnabled(), GetParam().pripojitPovoleno);
    EXPECT_EQ(S(okno->Button2->text()), "Připojit");
    EXPECT_TRUE(okno->Button4->isEnabled());
    EXPECT_TRUE(okno->Button1->isEnabled());
    // No test control is enabled in any of the cases, not even after a successful search: finding
    // a module is not yet being connected to it.
    EXPECT_EQ(Povolene(), std::vector<std::string>{});
    // Lists and DOUT boxes belong to no group: usable from the start, also without a module.
    for (QWidget* o :
         {static_cast<QWidget*>(okno->ComboBox1), static_cast<QWidget*>(okno->ComboBox100),
          static_cast<QWidget*>(okno->ComboBox101)})
        EXPECT_TRUE(o->isEnabled()) << S(o->objectName());
    for (QCheckBox* b : okno->CheckBoxy)
        EXPECT_TRUE(b->isEnabled()) << S(b->objectName());

    // Collected into a vector so that one comparison covers number, order and text, and a failure
    // prints both lists.
    std::vector<std::string> seznam;
    seznam.reserve(static_cast<std::size_t>(okno->ComboBox1->count()));
    for (int i = 0; i < okno->ComboBox1->count(); ++i)
        seznam.push_back(S(okno->ComboBox1->itemText(i)));
    EXPECT_EQ(seznam, GetParam().seznam);
    // Qt reports -1 as the current index of an empty combo box; with entries, the first one must
    // be preselected, so "Připojit" has a target without a choice by the user.
    EXPECT_EQ(okno->ComboBox1->currentIndex(), seznam.empty() ? -1 : 0);
    // Only matching modules count: TwoModules attaches three devices, one of them foreign, and
    // expects 2 here.
    EXPECT_EQ(PocetModulu, seznam.size());
    EXPECT_FALSE(Pripojeno);
}

// The empty first argument leaves out the instantiation prefix, and the lambda at the end supplies
// the suffix from jmeno.
INSTANTIATE_TEST_SUITE_P(, StartOkna,
                         ::testing::Values(Zacatek{"LibraryCallFails",
                                                   [](sim::Simulator& s)
                                                   {
                                                       // A module is attached even here, so the empty list
                                                       // can come only from the failed library call and not
                                                       // from a lack of devices.
                                                       s.addModule(Modul());
                                                       s.armFault(sim::Fault::LibraryVersionFails);
                                                   },
                                                   "Chyba volání funkce knihovny FTDI.",
                                                   false,
                                                   {}},
                                           Zacatek{"LibraryMissing",
                                                   [](sim::Simulator& s)
                                                   {
                                                       s.addModule(Modul());
                                                       sim::uninstall();
                                                   },
                                                   "Chyba volání funkce knihovny FTDI.",
                                                   false,
                                                   {}},
                                           Zacatek{"NoModule",
                                                   [](sim::Simulator& s) {
                                                       // One device is attached, but a foreign one: it must
                                                       // be left out of the list and still give the "not
                                                       // found" status.
                                                       s.addForeign({"FT0001A", "USB Serial A", 0});
                                                   },
                                                   "Nenalezeno žádné zařízení USB.",
                                                   false,
                                                   {}},
                                           Zacatek{
                                               "TwoModules",
                                               [](sim::Simulator& s)
                                               {
                                                   // The foreign device is added first, so the modules'
                                                   // positions in the list differ from their positions
                                                   // among all attached devices.
                                                   s.addForeign({"FT0001A", "USB Serial A", 0});
                                                   s.addModule(Modul("312345"));
                                                   // Starts from the same helper and changes only the
                                                   // description, to show that the type in each entry
                                                   // is taken from the device: 7241 for the first
                                                   // module, 7240 for this one.
                                                   sim::ModuleSpec m = Modul("398765");
                                                   m.description = "VORN-7240";
                                                   s.addModule(m);
                                               },
                                               "OK",
                                               true,
                                               {"VORN-7241  S/N 312345", "VORN-7240  S/N 398765"}}),
                         [](const ::testing::TestParamInfo<Zacatek>& i) { return i.param.jmeno; });

TEST_F(Okno, FixedTextsAndStartValuesAreInPlace)
{
    simulator.addModule(Modul());
    // Values other than the resting ones, set before opening; the last checks of this test show
    // that opening the window resets them.
    KodAOUT0 = 1;
    VzorDOUT = 0x55;
    PozadavekDOUT = true;
    Otevrit();

    const std::vector<std::string> tituly = {
        "Typ modulu",
        "Výrobní číslo modulu",
        "Identifikace firmware mikropočítače",
        "Identifikace firmware FPGA",
        "Status FPGA",
        "Výrobní číslo 1. I/O desky",
        "Výrobní číslo 2. I/O desky",
        "Device Status",
        "Device Status / RAM (generování + měření)",
        "Device Status / Status1.0 / Režim",
        "Device Status / Status1.1 / Napájení I/O desek",
        "Device Status / Status inicializace",
        "Device Status / Flags.0 / P04 (uP)",
        "Device Status / Flags.1 / P06 (uP)",
        "Device Status / Flags.2 / P22 (uP)",
        "Device Status / Flags.3 / P23 (uP)",
        "Device Status / Flags.4 / DIP SW segment 2",
    };
    // Fatal on purpose, since the loop below relies on the row count. The 17 must also match the
    // size of tituly, which the loop indexes without a bounds check.
    ASSERT_EQ(okno->StringGrid1->rowCount(), 17);
    for (int r = 0; r < 17; ++r)
    {
        EXPECT_EQ(Bunka(okno->StringGrid1, r, 0), tituly[static_cast<std::size_t>(r)]);
        // The value column stays blank, because opening the window does not connect to the module.
        EXPECT_EQ(Bunka(okno->StringGrid1, r, 1), "");
    }

    // Exactly four channel columns.
    ASSERT_EQ(okno->StringGrid100->columnCount(), 5);
    ASSERT_EQ(okno->StringGrid100->rowCount(), 3);
    // Column 0 holds the row labels, so channel numbers lag the column by one: column 1 is AIN0
    // and column 4 is AIN3.
    for (int c = 1; c <= 4; ++c)
        EXPECT_EQ(Bunka(okno->StringGrid100, 0, c), "AIN" + std::to_string(c - 1));
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 0), "HEX [d]");
    EXPECT_EQ(Bunka(okno->StringGrid100, 2, 0), "FYZ [V]");

    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 0), "XDIN0");
    EXPECT_EQ(Bunka(okno->StringGrid140, 0, 1), "0");
    for (int n = 0; n < 8; ++n)
    {
        EXPECT_EQ(Bunka(okno->StringGrid400, 0, n), "DIN" + std::to_string(n));
        // Row 1 takes the input values and starts blank, unlike the XDIN0 cell above, which starts
        // as "0".
        EXPECT_EQ(Bunka(okno->StringGrid400, 1, n), "");
        EXPECT_EQ(Bunka(okno->StringGrid401, 0, n), "DOUT" + std::to_string(n));
    }
    EXPECT_EQ(S(okno->Edit120->text()), "0.0");
    EXPECT_EQ(S(okno->Edit121->text()), "0.0");

    std::vector<std::string> rozsahy;
    rozsahy.reserve(static_cast<std::size_t>(okno->ComboBox100->count()));
    for (int i = 0; i < okno->ComboBox100->count(); ++i)
        rozsahy.push_back(S(okno->ComboBox100->itemText(i)));
    EXPECT_EQ(rozsahy, (std::vector<std::string>{"± 10 V", "± 5 V", "± 2.5 V", "± 1.25 V",
                                                 "± 625 mV", "± 312 mV", "± 156 mV"}));
    EXPECT_EQ(okno->ComboBox100->currentIndex(), 0);
    EXPECT_EQ(S(okno->ComboBox101->itemText(0)), "16 bitů");
    EXPECT_EQ(S(okno->ComboBox101->itemText(1)), "24 bitů");
    EXPECT_EQ(okno->ComboBox101->currentIndex(), 0);

    // The order matters beyond the captions: buttons are also clicked by index in this array.
    // Indices 0 to 5 are the first output's row and 6 to 11 the second's, so 2 is "-5V" of the
    // first and 11 is "+10V" of the second.
    std::vector<std::string> aout;
    for (QPushButton* b : okno->ButtonyAOUT)
        aout.push_back(S(b->text()));
    EXPECT_EQ(aout, (std::vector<std::string>{"Zapsat", "-10V", "-5V", "0V", "+5V", "+10V",
                                              "Zapsat", "-10V", "-5V", "0V", "+5V", "+10V"}));
    // The leading space and the double space are part of the expected title.
    EXPECT_EQ(S(okno->windowTitle()), " VORN-7240/1 - test modulu  (v.1.00)");

    // Whatever a previous run left, the shared values start at rest.
    EXPECT_EQ(KodAOUT0, KOD_AOUT_NULA);
    EXPECT_EQ(KodAOUT1, KOD_AOUT_NULA);
    EXPECT_EQ(VzorDOUT, 0);
    EXPECT_FALSE(PozadavekDOUT);
}

// "Konec" and the window's close box end alike: flags cleared, worker gone, link closed.
class Zavreni : public Pripojene, public ::testing::WithParamInterface<bool>
{
};

TEST_P(Zavreni, KonecAndCloseBoxShutDownAlike)
{
    // Starts periodic reading, so that shutdown meets a raised flag and a worker with something to
    // do.
    Klik(okno->Button140);
    ASSERT_TRUE(CteniXDIN);
    Pruchody(1);
    // Baseline for the check after closing: zero handles then means that the one open here was
    // really closed.
    ASSERT_EQ(simulator.openHandles(), 1);

    if (GetParam())
        Klik(okno->Button1);
    else
        okno->close();

    EXPECT_EQ(okno->Vlakno, nullptr);
    EXPECT_EQ(simulator.openHandles(), 0);
    EXPECT_FALSE(CteniXDIN);
    // The disconnect request must not stay raised, as the flag is shared and would outlive this
    // window.
    EXPECT_FALSE(PozadavekOdpojeni);
    EXPECT_TRUE(okno->isHidden());
}

INSTANTIATE_TEST_SUITE_P(, Zavreni, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i)
                         { return i.param ? "KonecButton" : "CloseBox"; });

// "Vyhledat": the progress text is painted before the search blocks, then the outcome.
struct Hledani
{
    const char* jmeno;
    // Runs after the window has opened with one module found, so it affects only the search
    // started by the button, unlike the preparation in Zacatek.
    std::function<void(sim::Simulator&)> priprava;
    const char* stav;
    bool pripojitPovoleno;
    // Expected number of entries in ComboBox1 and expected PocetModulu after the second search.
    int polozek;
};

void PrintTo(const Hledani& p, std::ostream* os)
{
    *os << p.jmeno;
}

class Vyhledat : public Okno, public ::testing::WithParamInterface<Hledani>
{
};

TEST_P(Vyhledat, ShowsProgressThenOutcome)
{
    simulator.addModule(Modul());
    Otevrit();
    GetParam().priprava(simulator);
    // Has to exist before the click: the outcome replaces the progress text, so reading the panel
    // afterwards could no longer show that it appeared.
    ZaznamStavu zaznam(okno->StatusPanel0);

    Klik(okno->Button4);

    EXPECT_TRUE(zaznam.Videl("Probíhá vyhledání USB modulů ..."));
    EXPECT_EQ(Stav(), GetParam().stav);
    EXPECT_EQ(okno->Button2->isEnabled(), GetParam().pripojitPovoleno);
    EXPECT_EQ(okno->ComboBox1->count(), GetParam().polozek);
    EXPECT_EQ(PocetModulu, static_cast<std::uint32_t>(GetParam().polozek));
    EXPECT_FALSE(Pripojeno);
}

// Each case starts from one listed module, so the counts show that a search rebuilds the list: 0
// when it fails or the module is gone, still 1 with no duplicate when nothing changed, 2 after an
// addition.
INSTANTIATE_TEST_SUITE_P(
    , Vyhledat,
    ::testing::Values(Hledani{"LibraryFails",
                              [](sim::Simulator& s) { s.armFault(sim::Fault::DeviceListFails); },
                              "Chyba přístupu ke knihovně FTD2XX.dll", false, 0},
                      Hledani{"ModuleGone", [](sim::Simulator& s) { s.unplug(0); },
                              "Nenalezen USB modul", false, 0},
                      Hledani{"ModuleThere", [](sim::Simulator&) {}, "OK", true, 1},
                      Hledani{"SecondModuleAdded",
                              [](sim::Simulator& s) { s.addModule(Modul("354321")); }, "OK", true,
                              2}),
    [](const ::testing::TestParamInfo<Hledani>& i) { return i.param.jmeno; });

TEST_F(Okno, SearchAfterFailedStartFindsTheModule)
{
    simulator.addModule(Modul());
    // Meant for the start-up search alone; the later click expects "OK" without anything being
    // disarmed in between.
    simulator.armFault(sim::Fault::LibraryVersionFails);
    Otevrit();
    ASSERT_FALSE(okno->Button2->isEnabled());

    Klik(okno->Button4);
    EXPECT_EQ(Stav(), "OK");
    ASSERT_TRUE(okno->Button2->isEnabled());
    // Connecting for real shows that the repeated search left a usable entry behind, not just an
    // enabled button.
    Klik(okno->Button2);
    EXPECT_TRUE(Pripojeno);
}

TEST_F(Pripojene, SearchWhileConnectedKeepsTheConnection)
{
    Klik(okno->Button4);
    EXPECT_EQ(Stav(), "OK");
    EXPECT_TRUE(Pripojeno);
    EXPECT_EQ(S(okno->Button2->text()), "Odpojit");
    EXPECT_TRUE(okno->Button2->isEnabled());
    // The test controls must stay enabled, as a search that finds the module must not put the
    // window back into its unconnected state.
    EXPECT_EQ(Povolene(), VsechnyTestove());

    // The link still serves the worker.
    Zaskrtnout(0x01);
    // Checking the box only requests the write; it takes a worker pass to bring the pattern to the
    // module's outputs.
    Pruchody(1);
    EXPECT_EQ(simulator.doutLatch(0), 0x01);

    // A failing search leaves the module connected, with "Odpojit" disabled.
    simulator.armFault(sim::Fault::LibraryVersionFails);
    Klik(okno->Button4);
    EXPECT_EQ(Stav(), "Chyba přístupu ke knihovně FTD2XX.dll");
    EXPECT_TRUE(Pripojeno);
    EXPECT_FALSE(okno->Button2->isEnabled());
    // Still exactly one handle: the failed search neither closed the link nor left a second one
    // open.
    EXPECT_EQ(simulator.openHandles(), 1);
}

} // namespace
} // namespace okno
