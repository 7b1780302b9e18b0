// The simulator window beside the main window, on the demo set as the simulator program starts
// it: what is set in the one shows in the other, with the test's own worker passes on the
// virtual clock.
#include "app/OknoFixture.h"
#include "simwindow/SimWindow.h"
#include "simwindow/TrafficText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>

#include <memory>
#include <optional>
#include <stdexcept>

namespace okno
{
namespace
{

using simwindow::SimWindow;

class ObeOkna : public Okno
{
protected:
    std::unique_ptr<SimWindow> simulace;

    void SetUp() override
    {
        Okno::SetUp();
        simulator.loadDemoSet();
        Otevrit();
        simulace = std::make_unique<SimWindow>(simulator);
        simulace->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(simulace.get()));
    }

    void TearDown() override
    {
        simulace.reset();
        Okno::TearDown();
    }

    // The simulator window's control of that object name; a test without it ends there.
    template <typename W> W* PrvekSim(const char* name, std::optional<int> index = {}) const
    {
        QString n = QString::fromLatin1(name);
        if (index)
            n += QString::number(*index);
        W* w = simulace->findChild<W*>(n);
        if (w == nullptr)
        {
            ADD_FAILURE() << "no " << W::staticMetaObject.className() << " " << S(n);
            throw std::runtime_error("control not found");
        }
        return w;
    }

    // A click in the simulator window, on the tab that holds the control.
    void KlikSim(QAbstractButton* b)
    {
        QTabWidget* tabs = PrvekSim<QTabWidget>("simulatorTabs");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(b))
                tabs->setCurrentIndex(i);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, b->height() / 2));
    }

    static void Vybrat(QComboBox* box, int data)
    {
        const int i = box->findData(data);
        ASSERT_GE(i, 0);
        box->setCurrentIndex(i);
    }

    std::vector<std::string> SeznamModulu() const
    {
        std::vector<std::string> v;
        v.reserve(static_cast<std::size_t>(okno->ComboBox1->count()));
        for (int i = 0; i < okno->ComboBox1->count(); ++i)
            v.push_back(S(okno->ComboBox1->itemText(i)));
        return v;
    }

    static bool Obsahuje(const std::vector<std::string>& v, const std::string& cast)
    {
        return std::any_of(v.begin(), v.end(),
                           [&](const std::string& s) { return s.find(cast) != std::string::npos; });
    }
};

// AIN2 of the VORN-7241 follows AOUT0 on the bench; set by hand to 2.5 V it reads 2.5 V on the
// ±5 V range at 24 bits.
TEST_F(ObeOkna, Ain2SetInTheSimulatorShowsInTheMainGrid)
{
    Pripojit();
    ASSERT_EQ(simulace->module(), 0);
    Vybrat(PrvekSim<QComboBox>("ainSourceBox", 2), static_cast<int>(sim::AinSource::ByHand));
    PrvekSim<QDoubleSpinBox>("ainVoltsSpin", 2)->setValue(2.5);

    okno->ComboBox100->setCurrentIndex(1); // ±5 V
    okno->ComboBox101->setCurrentIndex(1); // 24 bits
    Klik(okno->Button100);
    Pruchody(1);
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 3), "C00000");
    EXPECT_EQ(Bunka(okno->StringGrid100, 2, 3), "2.500000");

    PrvekSim<QDoubleSpinBox>("ainVoltsSpin", 2)->setValue(0.0);
    Bezet(THP_Thread::INTERVAL_MERENI_AIN_MS * 40); // the 40-sample average all new
    EXPECT_EQ(Bunka(okno->StringGrid100, 1, 3), "800000");
    EXPECT_EQ(Bunka(okno->StringGrid100, 2, 3), "0.000000");
}

TEST_F(ObeOkna, UnplugDuringDinPollingEndsTheConnectionUntilPluggedBack)
{
    Pripojit();
    Klik(okno->Button400);
    Pruchody(1);
    EXPECT_EQ(Pozadavky(), std::vector<std::string>{"R0x8"});

    KlikSim(PrvekSim<QCheckBox>("pluggedBox"));
    EXPECT_FALSE(PrvekSim<QCheckBox>("pluggedBox")->isChecked());
    Bezet(100);
    Pruchody(1);
    EXPECT_EQ(Stav(), "Chyba čtení registru FPGA - zařízení odpojeno");
    OcekavatOdpojeno();

    Klik(okno->Button4);
    EXPECT_EQ(SeznamModulu().size(), 1u);
    EXPECT_FALSE(Obsahuje(SeznamModulu(), "312345"));
    EXPECT_TRUE(Obsahuje(SeznamModulu(), "307731"));

    KlikSim(PrvekSim<QCheckBox>("pluggedBox"));
    Klik(okno->Button4);
    ASSERT_EQ(SeznamModulu().size(), 2u);
    EXPECT_TRUE(Obsahuje(SeznamModulu(), "312345"));
    okno->ComboBox1->setCurrentIndex(0);
    Klik(okno->Button2);
    EXPECT_TRUE(Pripojeno);
    EXPECT_EQ(Stav(), "OK");
    EXPECT_EQ(S(okno->Button2->text()), "Odpojit");
    EXPECT_NE(Bunka(okno->StringGrid1, 1, 1).find("312345"), std::string::npos);
}

// DIN bits set by hand, one of them held low by a defect: the main window's DIN row shows what
// the module reads.
TEST_F(ObeOkna, DinByHandAndAStuckBitShowInTheDinRow)
{
    Pripojit();
    Vybrat(PrvekSim<QComboBox>("dinSourceBox"), static_cast<int>(sim::DigitalSource::ByHand));
    for (const int b : {0, 5, 6})
        KlikSim(PrvekSim<QCheckBox>("dinBox", b));
    Klik(okno->Button400);
    Pruchody(1);
    EXPECT_EQ(RadekDIN(), (std::vector<std::string>{"1", "0", "0", "0", "0", "1", "1", "0"}));

    PrvekSim<QSpinBox>("stuckLowBitSpin")->setValue(5);
    KlikSim(PrvekSim<QCheckBox>("stuckLowBox"));
    Bezet(100);
    EXPECT_EQ(RadekDIN(), (std::vector<std::string>{"1", "0", "0", "0", "0", "0", "1", "0"}));
}

// A Device Status typed in the simulator window is what the next connect reads and decodes.
TEST_F(ObeOkna, DeviceStatusSetInTheSimulatorShowsAtTheNextConnect)
{
    Pripojit();
    const std::vector<std::string> pred = Sloupec1();
    PrvekSim<QLineEdit>("deviceStatusEdit")->setText(QStringLiteral("11200F"));
    KlikSim(PrvekSim<QPushButton>("deviceStatusButton"));
    EXPECT_EQ(Sloupec1(), pred) << "the identification is read at a connect";

    Klik(okno->Button2); // Odpojit
    Klik(okno->Button2); // Připojit
    ASSERT_TRUE(Pripojeno);
    EXPECT_EQ(Bunka(okno->StringGrid1, 7, 1), "11200F          ") << "the field as sent, padded";
    EXPECT_EQ(Bunka(okno->StringGrid1, 9, 1), "0 (IDLE)") << "Status1 bit 0 now clear";
    EXPECT_EQ(Bunka(okno->StringGrid1, 10, 1), pred[10]) << "bit 1 as before";
}

// A fault armed for the next register read: the armed list names it, the XDIN poll fails with
// the main window's text, and the traffic view shows what happened to that exchange.
TEST_F(ObeOkna, AnArmedFaultShowsItsText)
{
    Pripojit();
    simulace->refresh();
    Vybrat(PrvekSim<QComboBox>("faultKindBox"), static_cast<int>(sim::Fault::BadChecksum));
    KlikSim(PrvekSim<QRadioButton>("faultAtCommandRadio"));
    Vybrat(PrvekSim<QComboBox>("faultCommandBox"),
           static_cast<int>(sim::CommandKind::RegisterRead));
    KlikSim(PrvekSim<QPushButton>("armFaultButton"));
    ASSERT_EQ(PrvekSim<QListWidget>("armedFaultList")->count(), 1);
    const std::string text =
        S(simwindow::armingText({sim::Fault::BadChecksum, 0, sim::CommandKind::RegisterRead}));
    EXPECT_EQ(S(PrvekSim<QListWidget>("armedFaultList")->item(0)->text()), text);
    EXPECT_EQ(S(PrvekSim<QLabel>("faultMessageLabel")->text()), "Nastaveno: " + text);

    Klik(okno->Button140);
    Pruchody(2);
    EXPECT_EQ(Stav(), "Chyba čtení registru FPGA - zařízení odpojeno");

    simulace->refresh();
    EXPECT_EQ(PrvekSim<QListWidget>("armedFaultList")->count(), 0);
    const QAbstractItemModel* m = PrvekSim<QTableView>("trafficView")->model();
    ASSERT_GT(m->rowCount(), 0);
    const int posledni = m->rowCount() - 1;
    const auto bunka = [&](int sloupec)
    { return S(m->data(m->index(posledni, sloupec)).toString()); };
    EXPECT_EQ(bunka(simwindow::kColumnCommand), "čtení 1 B");
    EXPECT_EQ(bunka(simwindow::kColumnAddress), "15");
    EXPECT_EQ(bunka(simwindow::kColumnResult), "Chybný kontrolní součet");
}

} // namespace
} // namespace okno
