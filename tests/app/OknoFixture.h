// Test bed of the window: the module simulator behind the D2XX table, a virtual clock that moves
// only when somebody sleeps, the main window with its own worker stopped, and a worker of the
// test's own whose passes run on the GUI thread, so that every hand-over runs at once.
#pragma once

#include "app/GuiProcedury.h"
#include "app/MereniAIN.h"
#include "app/TForm1.h"
#include "app/THP_Thread.h"
#include "app/Unit1.h"
#include "driver/M_VORN7240_LKX.h"
#include "link/FTDI_RQ9.h"
#include "link/VORN_LKX.h"
#include "platform/Cas.h"
#include "sim/Simulator.h"
#include "support/SimFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace okno
{

using testbed::VirtualniCas;

// A sleep that moves the virtual clock on by the time slept, and waits not at all.
inline void VirtualniSpanek(std::uint32_t ms)
{
    VirtualniCas::ted += ms;
}

// The application's units as at program start, each through its own reset.
inline void VychoziStavAplikace()
{
    Unit1_Reset();
    AIN_Reset();
    GuiProcedury_Reset();
}

// Tick at which the test's own passes begin, well clear of the stamps' start value 0.
inline constexpr std::uint32_t START = 100000;

// Identification of the test module: type, serial number, firmware, FPGA, FPGA status, the two
// I/O boards (the first one not fitted) and the Device Status.
inline std::array<std::string, 8> Identifikace(const std::string& serial = "312345",
                                               const std::string& deviceStatus = "11300F")
{
    return {"VORN-7241", serial, "FW 1.02", "FPGA 2.1", "RUN", "", "KVA 0001", deviceStatus};
}

inline sim::ModuleSpec Modul(const std::string& serial = "312345",
                             const std::string& deviceStatus = "11300F")
{
    sim::ModuleSpec m;
    m.serial = serial;
    m.description = "VORN-7241";
    m.identification = testbed::Identifikace(Identifikace(serial, deviceStatus));
    return m;
}

// A request as short text: "W216=05" register write, "R223x1" register read, "F222x8" FIFO
// read, "E1" any other command.
inline std::string Text(const sim::Request& r)
{
    char b[16];
    const unsigned n = (r.command & 0x0Fu) + 1u;
    std::string t;
    switch (r.command & 0xF0)
    {
    case 0x50:
        t = "W" + std::to_string(r.address) + "=";
        for (std::size_t i = 0; i < r.data.size(); ++i)
        {
            std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", r.data[i]);
            t += b;
        }
        return t;
    case 0x30:
        return "R" + std::to_string(r.address) + "x" + std::to_string(n);
    case 0x20:
        return "F" + std::to_string(r.address) + "x" + std::to_string(n);
    default:
        std::snprintf(b, sizeof b, "%02X", r.command);
        return b;
    }
}

inline std::string S(const QString& s)
{
    return s.toStdString();
}

// Collects the status line's text each time it is painted: a progress text that must be seen
// before a blocking step is painted at once, before the handler goes on.
class ZaznamStavu : public QObject
{
public:
    explicit ZaznamStavu(QLabel* panel) : panel_(panel) { panel_->installEventFilter(this); }
    std::vector<std::string> texty;

    bool Videl(const std::string& text) const
    {
        return std::find(texty.begin(), texty.end(), text) != texty.end();
    }

protected:
    bool eventFilter(QObject* objekt, QEvent* udalost) override
    {
        if (objekt == panel_ && udalost->type() == QEvent::Paint)
            texty.push_back(S(panel_->text()));
        return false;
    }

private:
    QLabel* panel_;
};

class Okno : public ::testing::Test
{
protected:
    sim::Simulator simulator;
    THP_Thread w; // never started: the test runs its passes
    TForm1* okno = nullptr;

    void SetUp() override
    {
        VirtualniCas::Nastavit(START, 0);
        Cas_ZdrojSpanku = &VirtualniSpanek;
        RQ9_Reset();
        VORNLKX_Reset();
        VORN7240_Data = TVORN7240_Data{};
        VychoziStavAplikace();
        Predani = &Predani_Prime;
        sim::install(simulator);
    }

    void TearDown() override
    {
        // FormClose: flags cleared, 100 ms (virtual), the stopped worker joined, link closed.
        delete okno;
        okno = nullptr;
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(Spojit(simulator.overlaps()), "");
        EXPECT_EQ(Spojit(simulator.closedHandleCalls()), "");
        EXPECT_EQ(simulator.openHandles(), 0);
        sim::uninstall();
        GuiProcedury_Reset();
        Cas_ObnovitSystemovy();
        Cas_ObnovitSystemovySpanek();
    }

    static std::string Spojit(const std::vector<std::string>& v)
    {
        std::string r;
        for (const auto& s : v)
            r += s + "\n";
        return r;
    }

    // The window as the program starts it; then its worker is stopped so that only the test's
    // passes serve the flags, and the clock stands at `start`.
    void Otevrit(std::uint32_t start = START)
    {
        okno = new TForm1;
        okno->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(okno));
        okno->FormCreate();
        okno->Vlakno->requestInterruption();
        okno->Vlakno->wait();
        w.Zacatek();
        VirtualniCas::Nastavit(start, 0);
    }

    void Pripojit()
    {
        Klik(okno->Button2);
        ASSERT_TRUE(Pripojeno);
        ASSERT_EQ(S(okno->Button2->text()), "Odpojit");
        simulator.clearRecords();
    }

    void Pruchody(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(w.Pruchod());
    }

    // Passes until `ms` of virtual time have gone by.
    void Bezet(std::uint32_t ms)
    {
        const std::uint32_t od = VirtualniCas::ted;
        while (VirtualniCas::ted - od < ms)
            ASSERT_TRUE(w.Pruchod());
    }

    // Passes for `ms` of virtual time; the tick of each pass that sent a request `hledany`.
    std::vector<std::uint32_t> CasyPozadavku(std::uint32_t ms, const std::string& hledany)
    {
        std::vector<std::uint32_t> casy;
        const std::uint32_t od = VirtualniCas::ted;
        std::size_t videno = simulator.requests(0).size();
        while (VirtualniCas::ted - od < ms)
        {
            EXPECT_TRUE(w.Pruchod());
            const auto r = simulator.requests(0);
            for (std::size_t i = videno; i < r.size(); ++i)
                if (Text(r[i]) == hledany)
                    casy.push_back(VirtualniCas::ted);
            videno = r.size();
        }
        return casy;
    }

    // Clicks as the user does, on the tab that holds the control; a disabled control ignores it.
    void Klik(QAbstractButton* b)
    {
        for (int i = 0; i < okno->PageControl1->count(); ++i)
            if (okno->PageControl1->widget(i)->isAncestorOf(b))
                okno->PageControl1->setCurrentIndex(i);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Sets the DOUT check boxes to `vzor` by clicking those that differ.
    void Zaskrtnout(std::uint8_t vzor)
    {
        for (int n = 0; n < 8; ++n)
            if (okno->CheckBoxy[n]->isChecked() != (((vzor >> n) & 1) != 0))
                Klik(okno->CheckBoxy[n]);
    }

    // Bits of the check boxes, DOUT0 as bit 0.
    std::uint8_t Zaskrtnuto() const
    {
        unsigned v = 0;
        for (int n = 0; n < 8; ++n)
            v |= okno->CheckBoxy[n]->isChecked() ? 1u << n : 0u;
        return static_cast<std::uint8_t>(v);
    }

    std::vector<std::string> Pozadavky(std::size_t od = 0, int modul = 0) const
    {
        std::vector<std::string> t;
        const auto r = simulator.requests(modul);
        for (std::size_t i = od; i < r.size(); ++i)
            t.push_back(Text(r[i]));
        return t;
    }

    std::string Stav() const { return S(okno->StatusText()); }

    static std::string Bunka(const QTableWidget* g, int radek, int sloupec)
    {
        return S(g->item(radek, sloupec)->text());
    }

    std::vector<std::string> Sloupec1() const
    {
        std::vector<std::string> r;
        r.reserve(17);
        for (int i = 0; i < 17; ++i)
            r.push_back(Bunka(okno->StringGrid1, i, 1));
        return r;
    }

    std::vector<std::string> RadekDIN() const
    {
        std::vector<std::string> r;
        r.reserve(8);
        for (int i = 0; i < 8; ++i)
            r.push_back(Bunka(okno->StringGrid400, 1, i));
        return r;
    }

    // The test controls of the six groups, in group order.
    std::vector<QWidget*> TestoveOvladace() const
    {
        std::vector<QWidget*> v = {okno->Button3, okno->Button100};
        for (QPushButton* b : okno->ButtonyAOUT)
            v.push_back(b);
        v.push_back(okno->Edit120);
        v.push_back(okno->Edit121);
        v.push_back(okno->Button140);
        v.push_back(okno->Button400);
        v.push_back(okno->Button401);
        return v;
    }

    // Names of the enabled test controls.
    std::vector<std::string> Povolene() const
    {
        std::vector<std::string> r;
        for (QWidget* o : TestoveOvladace())
            if (o->isEnabled())
                r.push_back(S(o->objectName()));
        return r;
    }

    std::vector<std::string> VsechnyTestove() const
    {
        std::vector<std::string> r;
        for (QWidget* o : TestoveOvladace())
            r.push_back(S(o->objectName()));
        return r;
    }

    // What a disconnect leaves: captions, flags, the empty identification, disabled groups.
    void OcekavatOdpojeno()
    {
        EXPECT_FALSE(Pripojeno);
        EXPECT_EQ(S(okno->Button2->text()), "Připojit");
        EXPECT_TRUE(okno->Button2->isEnabled());
        EXPECT_EQ(S(okno->Button100->text()), "Start");
        EXPECT_EQ(S(okno->Button140->text()), "Start");
        EXPECT_EQ(S(okno->Button400->text()), "Start");
        EXPECT_EQ(S(okno->Button401->text()), "Test");
        EXPECT_EQ(Povolene(), std::vector<std::string>{});
        EXPECT_EQ(Sloupec1(), std::vector<std::string>(17));
        for (const auto* f : {&PozadavekOdpojeni, &PozadavekStartAIN, &MereniAIN, &PozadavekAOUT0,
                              &PozadavekAOUT1, &CteniXDIN, &CteniDIN, &PozadavekDOUT, &TestDOUT})
            EXPECT_FALSE(*f);
        EXPECT_EQ(simulator.openHandles(), 0);
    }
};

// A window connected to one module, the test's records cleared.
class Pripojene : public Okno
{
protected:
    void SetUp() override
    {
        Okno::SetUp();
        simulator.addModule(Modul());
        Otevrit();
        Pripojit();
    }
};

// The locale of number texts for the length of a test.
class Mistni
{
public:
    explicit Mistni(const QLocale& l) { QLocale::setDefault(l); }
    ~Mistni() { QLocale::setDefault(puvodni_); }
    Mistni(const Mistni&) = delete;
    Mistni& operator=(const Mistni&) = delete;

private:
    QLocale puvodni_;
};

} // namespace okno
