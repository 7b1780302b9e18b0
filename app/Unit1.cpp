/*
 * Holds the state the GUI thread and the worker share, and switches the window's controls on and
 * off. A request flag raised here is picked up by the worker's next pass while connected; the mode
 * flags stay up and are checked again between exchanges, so clearing one ends that activity. The
 * enabling functions touch Qt widgets and so belong on the GUI thread.
 */
#include "app/Unit1.h"

#include "app/AutomatickyTest.h"
#include "app/TForm1.h"

#include <QLineEdit>
#include <QPushButton>

TForm1* Form1 = nullptr;
std::uint32_t PocetModulu = 0;

std::atomic<bool> Pripojeno{false};
std::atomic<bool> PozadavekOdpojeni{false};
std::atomic<bool> PozadavekRestartu{false};
std::atomic<bool> CteniXDIN{false};
std::atomic<bool> PozadavekStartAIN{false};
std::atomic<bool> MereniAIN{false};
std::atomic<bool> PozadavekAOUT0{false};
std::atomic<bool> PozadavekAOUT1{false};
// Store the code before raising its request flag: the worker clears the flag first and then reads
// the code, sending the low byte first (0x1234 goes out as 0x34, 0x12).
std::atomic<std::uint16_t> KodAOUT0{KOD_AOUT_NULA};
std::atomic<std::uint16_t> KodAOUT1{KOD_AOUT_NULA};
std::atomic<bool> CteniDIN{false};
std::atomic<bool> PozadavekDOUT{false};
std::atomic<std::uint8_t> VzorDOUT{0};
std::atomic<bool> TestDOUT{false};

std::mutex ZamekPruchodu;

// The AIN start copies these one at a time; each element is atomic, the set as a whole is not.
std::array<std::atomic<std::uint8_t>, POCET_KANALU_AIN> NastaveniRozsahAIN{};
std::array<std::atomic<std::uint8_t>, POCET_KANALU_AIN> NastaveniRozliseniAIN{};
std::atomic<std::uint32_t> NastaveniDelickaAIN{DELICKA_AIN};
std::array<std::uint32_t, POCET_KANALU_AIN> KodAIN{};
std::array<double, POCET_KANALU_AIN> NapetiAIN{};

// Drops pending requests and running modes but keeps the AIN settings and last readings. The
// output codes and pattern return to their defaults without a write to the module, as their
// request flags end up cleared.
void Unit1_Klid()
{
    PocetModulu = 0;
    PozadavekOdpojeni = false;
    for (auto* f : {&Pripojeno, &PozadavekStartAIN, &MereniAIN, &CteniXDIN, &PozadavekAOUT0,
                    &PozadavekAOUT1, &CteniDIN, &PozadavekDOUT, &TestDOUT, &PozadavekRestartu})
        *f = false;
    KodAOUT0 = KOD_AOUT_NULA;
    KodAOUT1 = KOD_AOUT_NULA;
    VzorDOUT = 0;
    PozadavekTestu = false;
    ZastavitTest = false;
}

void Unit1_Reset()
{
    Unit1_Klid();
    for (std::size_t i = 0; i < POCET_KANALU_AIN; ++i)
    {
        NastaveniRozsahAIN[i] = 0;
        NastaveniRozliseniAIN[i] = 0;
    }
    NastaveniDelickaAIN = DELICKA_AIN;
    KodAIN.fill(0);
    NapetiAIN.fill(0.0);
}

namespace
{

// Ignores a null widget, so callers can pass null while no window exists.
void Nastavit(QWidget* w, bool povolit)
{
    if (w != nullptr)
        w->setEnabled(povolit);
}

void SkupinaAOUT(bool povolit)
{
    // Needed before the loop, which dereferences Form1.
    if (Form1 == nullptr)
        return;
    for (QPushButton* b : Form1->ButtonyAOUT)
        Nastavit(b, povolit);
    Nastavit(Form1->Edit120, povolit);
    Nastavit(Form1->Edit121, povolit);
}

} // namespace

void PovolitRestart()
{
    Nastavit(Form1 ? Form1->Button3 : nullptr, true);
}
void ZakazatRestart()
{
    Nastavit(Form1 ? Form1->Button3 : nullptr, false);
}
void PovolitAIN()
{
    Nastavit(Form1 ? Form1->Button100 : nullptr, true);
}
void ZakazatAIN()
{
    Nastavit(Form1 ? Form1->Button100 : nullptr, false);
}
void PovolitAOUT()
{
    SkupinaAOUT(true);
}
void ZakazatAOUT()
{
    SkupinaAOUT(false);
}
void PovolitXDIN()
{
    Nastavit(Form1 ? Form1->Button140 : nullptr, true);
}
void ZakazatXDIN()
{
    Nastavit(Form1 ? Form1->Button140 : nullptr, false);
}
void PovolitDIN()
{
    Nastavit(Form1 ? Form1->Button400 : nullptr, true);
}
void ZakazatDIN()
{
    Nastavit(Form1 ? Form1->Button400 : nullptr, false);
}
void PovolitDOUT()
{
    Nastavit(Form1 ? Form1->Button401 : nullptr, true);
}
void ZakazatDOUT()
{
    Nastavit(Form1 ? Form1->Button401 : nullptr, false);
}

// May also disable the button: without a plan, enabling all controls still leaves it grey.
void PovolitTest()
{
    // Start of the automatic test needs a plan that passed its checks as well.
    Nastavit(Form1 ? Form1->runTestButton : nullptr,
             Form1 != nullptr && Form1->PlanTestu.has_value());
}
void ZakazatTest()
{
    Nastavit(Form1 ? Form1->runTestButton : nullptr, false);
}

void PovolitOvladani()
{
    PovolitRestart();
    PovolitAIN();
    PovolitAOUT();
    PovolitXDIN();
    PovolitDIN();
    PovolitDOUT();
    PovolitTest();
}

void ZakazatOvladani()
{
    ZakazatRestart();
    ZakazatAIN();
    ZakazatAOUT();
    ZakazatXDIN();
    ZakazatDIN();
    ZakazatDOUT();
    ZakazatTest();
}
