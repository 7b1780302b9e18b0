// The simulator window on its own: its controls show the chosen module's settings, and what the
// user changes in them reaches the simulator; the armed faults and the traffic as it shows them.
#include "simwindow/SimWindow.h"
#include "simwindow/TrafficTab.h"
#include "simwindow/TrafficText.h"

#include "link/VORN_LKX.h"
#include "support/SimFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace
{

using sim::AinSource;
using sim::CommandKind;
using sim::DigitalSource;
using sim::Fault;
using simwindow::SimWindow;
using simwindow::TrafficTab;
using testbed::VirtualniCas;

// Operates the simulator window as a user would and checks both directions: the simulator's
// settings appear in the controls, and changed controls are read back from the simulator. Each
// test adds two modules with Moduly and then opens the window with Otevrit. Controls are found by
// object name through Prvek, clicked through Klik and, for most lists, set by item data through
// Choose. The tests of faults and traffic also connect through the link functions, so that
// exchanges reach the window, and they call refresh themselves and set the virtual clock rather
// than wait for the timer.
std::string S(const QString& s)
{
    return s.toStdString();
}

// Selects by the item's data, so neither the order nor the wording of the list matters. When
// findData returns -1 the assertion leaves only this helper, marks the test as failed and keeps
// the old choice.
void Choose(QComboBox* box, int data)
{
    const int i = box->findData(data);
    ASSERT_GE(i, 0) << "no item " << data << " in " << S(box->accessibleName());
    box->setCurrentIndex(i);
}

class SimOkno : public testbed::SimFixture
{
protected:
    std::unique_ptr<SimWindow> okno;

    // Module 0 with live sources and a Device Status; module 1 on the test adapter's wiring.
    void Moduly()
    {
        sim::ModuleSpec live;
        live.identification =
            testbed::Identifikace({"VORN-7241", "312345", "uP", "FPGA", "A", "KVA", "", "11300F"});
        live.ainSource = [](int, double) { return 1.0; };
        live.dinSource = [](double) { return std::uint8_t{0x0F}; };
        live.xdinSource = [](double) { return std::uint8_t{1}; };
        // The order of the two additions is part of the set-up: the tests address this module as 0
        // and the adapter one as 1.
        simulator.addModule(live);
        sim::ModuleSpec adapter;
        adapter.serial = "307731";
        adapter.description = "VORN-7240";
        // The wiring and the loopback flag go into the spec before the module is added. Between
        // them they give the sources the first test expects: AIN2 from AOUT0, AIN3 from AOUT1 and
        // DIN from the outputs. No live source is set here, which is why this module offers no
        // "Živě".
        sim::Simulator::wireToAdapter(adapter);
        adapter.aoutLoopback = true;
        simulator.addModule(adapter);
    }

    void Otevrit()
    {
        okno = std::make_unique<SimWindow>(simulator);
        okno->show();
        // Clicks and the visibility checks need a window that is really on screen, so the helper
        // waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(okno.get()));
    }

    void TearDown() override
    {
        // The window was built on the fixture's simulator, so it goes before the base class takes
        // down its own state.
        okno.reset();
        SimFixture::TearDown();
    }

    // The window's control of that object name; a test without it ends there.
    template <typename W> W* Prvek(const char* name, std::optional<int> index = {}) const
    {
        // Controls that come in rows carry their number at the end of the name: "ainVoltsSpin"
        // with index 2 is looked up as "ainVoltsSpin2".
        QString n = QString::fromLatin1(name);
        if (index)
            n += QString::number(*index);
        W* w = okno->findChild<W*>(n);
        if (w == nullptr)
        {
            ADD_FAILURE() << "no " << W::staticMetaObject.className() << " " << S(n);
            // A fatal assertion cannot be used in a function that returns a value. The exception
            // stops the test instead, so callers may use the pointer without a check.
            throw std::runtime_error("control not found");
        }
        return w;
    }

    // Clicks as the user does, on the tab that holds the control.
    void Klik(QAbstractButton* b)
    {
        QTabWidget* tabs = Prvek<QTabWidget>("simulatorTabs");
        // A control on a tab that is not current is hidden, so its tab is brought forward first. A
        // control outside the tabs matches none of them and leaves the current tab as it is.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(b))
                tabs->setCurrentIndex(i);
        // The click lands 5 pixels from the left edge at mid-height, where a check box or radio
        // button has its indicator. The centre of a wide one can lie beyond its label, where a
        // click does nothing.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, b->height() / 2));
    }

    int Radku() const { return Prvek<QTableView>("trafficView")->model()->rowCount(); }

    std::string Bunka(int row, int column) const
    {
        const QAbstractItemModel* m = Prvek<QTableView>("trafficView")->model();
        return S(m->data(m->index(row, column)).toString());
    }

    // Returns the texts in the order of the list, so row n of the widget is element n here.
    std::vector<std::string> Seznam() const
    {
        const QListWidget* armed = Prvek<QListWidget>("armedFaultList");
        std::vector<std::string> v;
        v.reserve(static_cast<std::size_t>(armed->count()));
        for (int i = 0; i < armed->count(); ++i)
            v.push_back(S(armed->item(i)->text()));
        return v;
    }
};

TEST_F(SimOkno, ControlsShowTheChosenModulesSettings)
{
    Moduly();
    // With one argument the number is the latency; with two, the first is the module. Module 0
    // therefore shows 1 ms and module 1 shows 16 ms.
    simulator.setLatencyMs(1);
    simulator.setLatencyMs(1, 16);
    Otevrit();
    ASSERT_EQ(Prvek<QComboBox>("moduleBox")->count(), 2);
    EXPECT_EQ(S(Prvek<QComboBox>("moduleBox")->itemText(0)), "VORN-7241  S/N 312345");
    EXPECT_EQ(S(Prvek<QComboBox>("moduleBox")->itemText(1)), "VORN-7240  S/N 307731");

    EXPECT_TRUE(Prvek<QCheckBox>("pluggedBox")->isChecked());
    EXPECT_EQ(Prvek<QSpinBox>("latencySpin")->value(), 1);
    EXPECT_EQ(S(Prvek<QLineEdit>("deviceStatusEdit")->text()), "11300F");
    EXPECT_EQ(S(Prvek<QComboBox>("ainSourceBox", 2)->currentText()), "Živě");
    // The voltage can be edited only while the channel's source is set by hand; here it is live.
    EXPECT_FALSE(Prvek<QDoubleSpinBox>("ainVoltsSpin", 2)->isEnabled());
    EXPECT_EQ(S(Prvek<QComboBox>("dinSourceBox")->currentText()), "Živě");
    EXPECT_FALSE(Prvek<QCheckBox>("dinBox", 0)->isEnabled());

    Prvek<QComboBox>("moduleBox")->setCurrentIndex(1);
    EXPECT_EQ(Prvek<QSpinBox>("latencySpin")->value(), 16);
    EXPECT_EQ(Prvek<QComboBox>("ainSourceBox", 2)->currentData().toInt(),
              static_cast<int>(AinSource::Aout0));
    EXPECT_EQ(Prvek<QComboBox>("ainSourceBox", 3)->currentData().toInt(),
              static_cast<int>(AinSource::Aout1));
    // Without live sources there is no "Živě" to choose; the inputs are set by hand.
    EXPECT_EQ(Prvek<QComboBox>("ainSourceBox", 0)->findText(QStringLiteral("Živě")), -1);
    EXPECT_EQ(S(Prvek<QComboBox>("ainSourceBox", 0)->currentText()), "Ručně");
    EXPECT_TRUE(Prvek<QDoubleSpinBox>("ainVoltsSpin", 0)->isEnabled());
    EXPECT_EQ(Prvek<QComboBox>("dinSourceBox")->currentData().toInt(),
              static_cast<int>(DigitalSource::DoutLoopback));
    EXPECT_EQ(S(Prvek<QComboBox>("xdinSourceBox")->currentText()), "Ručně");
    // Guards against the switch of modules writing the 1 ms shown for module 0 into module 1.
    EXPECT_EQ(simulator.settings(1).latencyMs, 16u) << "showing changed nothing";
}

// It fits beside the main window (952 wide) on a 1366 x 768 screen, and every control a user
// can operate has a name for a screen reader and an object name of its own.
TEST_F(SimOkno, FitsBesideTheMainWindowAndNamesItsControls)
{
    Moduly();
    Otevrit();
    // The frame geometry includes the title bar and borders, so the whole window may take at most
    // 1366 - 952 = 414 pixels of width.
    EXPECT_LE(okno->frameGeometry().width() + 952, 1366);
    EXPECT_LE(okno->frameGeometry().height(), 768);
    EXPECT_EQ(okno->minimumSize(), okno->maximumSize()) << "fixed size";

    // Tells whether a widget is a part that Qt itself puts inside a compound control, such as the
    // line edit in a spin box or the list in a combo box. It walks up all the parents, as the part
    // may be nested several levels deep. Without this filter those parts would be counted and
    // would fail for having no name of their own.
    const auto vnitrni = [](const QWidget* w)
    {
        for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
            if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
                qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractItemView*>(p))
                return true;
        return false;
    };
    int ovladacu = 0;
    QSet<QString> jmena;
    for (QWidget* w : okno->findChildren<QWidget*>())
    {
        const bool ovladac = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractItemView*>(w);
        if (!ovladac || vnitrni(w))
            continue;
        ++ovladacu;
        EXPECT_FALSE(w->accessibleName().isEmpty())
            << w->metaObject()->className() << " " << S(w->objectName());
        // Tests and tools find a control by its object name: one each, never shared.
        EXPECT_FALSE(w->objectName().isEmpty())
            << w->metaObject()->className() << " " << S(w->accessibleName());
        // The names seen so far are kept in the set, so the second control with the same name is
        // the one reported.
        EXPECT_FALSE(jmena.contains(w->objectName())) << "twice: " << S(w->objectName());
        jmena.insert(w->objectName());
    }
    // A lower bound, so the loop cannot pass by having found few controls or none.
    EXPECT_GT(ovladacu, 60);
}

TEST_F(SimOkno, ModuleTabPlugsLatencyAndDeviceStatus)
{
    Moduly();
    Otevrit();
    EXPECT_EQ(Hledat(), 2u);
    Klik(Prvek<QCheckBox>("pluggedBox"));
    EXPECT_FALSE(simulator.settings(0).plugged);
    EXPECT_EQ(Hledat(), 1u) << "a search no longer finds it";
    Klik(Prvek<QCheckBox>("pluggedBox"));
    EXPECT_TRUE(simulator.settings(0).plugged);
    EXPECT_EQ(Hledat(), 2u);

    Klik(Prvek<QPushButton>("latency16msButton"));
    EXPECT_EQ(simulator.settings(0).latencyMs, 16u);
    Klik(Prvek<QPushButton>("latency1msButton"));
    EXPECT_EQ(simulator.settings(0).latencyMs, 1u);
    // Setting the value from code emits the same change signal as typing it, so this takes the
    // user's path to the simulator.
    Prvek<QSpinBox>("latencySpin")->setValue(250);
    EXPECT_EQ(simulator.settings(0).latencyMs, 250u);
    EXPECT_EQ(simulator.settings(1).latencyMs, 0u) << "only the chosen module";

    struct Case
    {
        QString typed;
        std::string field;
    };
    const Case cases[] = {
        {QStringLiteral("44301F"), "44301F          "},
        {QString(), std::string(16, ' ')},
        // The module sends bytes: a character without a Latin-1 byte becomes '?'.
        {QStringLiteral("Ž1300F"), "?1300F          "},
    };
    // Typing alone is not enough: the text goes to the module when the button is clicked. Each
    // case overwrites the one before, so the empty text also shows that old characters are
    // replaced by spaces.
    for (const Case& c : cases)
    {
        Prvek<QLineEdit>("deviceStatusEdit")->setText(c.typed);
        Klik(Prvek<QPushButton>("deviceStatusButton"));
        const auto id = simulator.settings(0).identification;
        // The identification is eight fields of 16 bytes and Device Status is the last, so it
        // starts at 7 x 16 = 112 and runs to the end.
        EXPECT_EQ(std::string(id.begin() + 112, id.end()), c.field);
    }
}

TEST_F(SimOkno, InputsTabSetsSourcesValuesAndNoise)
{
    Moduly();
    Otevrit();
    Choose(Prvek<QComboBox>("ainSourceBox", 1), static_cast<int>(AinSource::ByHand));
    EXPECT_TRUE(Prvek<QDoubleSpinBox>("ainVoltsSpin", 1)->isEnabled());
    Prvek<QDoubleSpinBox>("ainVoltsSpin", 1)->setValue(-2.5);
    Prvek<QDoubleSpinBox>("ainNoiseMvSpin", 1)->setValue(4.0);
    Choose(Prvek<QComboBox>("ainSourceBox", 5), static_cast<int>(AinSource::Aout1));
    EXPECT_FALSE(Prvek<QDoubleSpinBox>("ainVoltsSpin", 5)->isEnabled());

    // The source is changed before the bits are clicked, because the bit boxes are disabled under
    // a live source and a disabled box ignores clicks.
    Choose(Prvek<QComboBox>("dinSourceBox"), static_cast<int>(DigitalSource::ByHand));
    Klik(Prvek<QCheckBox>("dinBox", 0));
    Klik(Prvek<QCheckBox>("dinBox", 7));
    Choose(Prvek<QComboBox>("xdinSourceBox"), static_cast<int>(DigitalSource::ByHand));
    Klik(Prvek<QCheckBox>("xdinBox"));

    const sim::ModuleSettings s = simulator.settings(0);
    EXPECT_EQ(s.ainSource[1], AinSource::ByHand);
    EXPECT_EQ(s.ainVolts[1], -2.5);
    // The control is in millivolts and the setting in volts: 4.0 becomes 0.004. That has no exact
    // binary form, hence the tolerant comparison, while -2.5 above is exact.
    EXPECT_DOUBLE_EQ(s.ainNoiseVolts[1], 0.004);
    EXPECT_EQ(s.ainSource[5], AinSource::Aout1);
    EXPECT_EQ(s.ainSource[0], AinSource::Live);
    EXPECT_EQ(s.dinSource, DigitalSource::ByHand);
    // Bits 0 and 7 give 0x01 + 0x80 = 0x81. The value set by hand thus starts from zero and does
    // not take over the 0x0F of the live source.
    EXPECT_EQ(s.din, 0x81);
    EXPECT_EQ(s.xdinSource, DigitalSource::ByHand);
    EXPECT_EQ(s.xdin, 1);

    Choose(Prvek<QComboBox>("dinSourceBox"), static_cast<int>(DigitalSource::DoutLoopback));
    EXPECT_FALSE(Prvek<QCheckBox>("dinBox", 0)->isEnabled());
    EXPECT_EQ(simulator.settings(0).dinSource, DigitalSource::DoutLoopback);
    EXPECT_EQ(simulator.settings(1).ainSource[1], AinSource::Live) << "module 1 untouched";
}

TEST_F(SimOkno, DefectsComeOnTopOfTheModulesOwnAndStayWithTheirModule)
{
    Moduly();
    Otevrit();
    Prvek<QComboBox>("moduleBox")->setCurrentIndex(1);
    // The starting point for the whole test: what the window switches on is expected relative to
    // these values, and switching it off must lead back to them.
    const sim::Defects own = simulator.settings(1).defects;

    Prvek<QSpinBox>("stuckLowBitSpin")->setValue(5);
    Klik(Prvek<QCheckBox>("stuckLowBox"));
    Prvek<QSpinBox>("stuckHighBitSpin")->setValue(2);
    Klik(Prvek<QCheckBox>("stuckHighBox"));
    Prvek<QComboBox>("aoutGainOutputBox")->setCurrentIndex(1);
    Prvek<QDoubleSpinBox>("aoutGainPercentSpin")->setValue(97.0);
    Klik(Prvek<QCheckBox>("aoutGainBox"));
    Prvek<QDoubleSpinBox>("aoutOffsetMvSpin")->setValue(-20.0);
    Klik(Prvek<QCheckBox>("aoutOffsetBox"));
    Prvek<QSpinBox>("ainOffsetChannelSpin")->setValue(0);
    Prvek<QDoubleSpinBox>("ainOffsetMvSpin")->setValue(50.0);
    Klik(Prvek<QCheckBox>("ainOffsetBox"));
    Prvek<QSpinBox>("ainDeadChannelSpin")->setValue(3);
    Klik(Prvek<QCheckBox>("ainDeadBox"));
    Prvek<QSpinBox>("ainNoisyChannelSpin")->setValue(2);
    Prvek<QDoubleSpinBox>("ainNoisyMvSpin")->setValue(5.0);
    Klik(Prvek<QCheckBox>("ainNoisyBox"));

    sim::Defects d = simulator.settings(1).defects;
    // A bit or channel number becomes a mask: bit 5 gives 1 << 5 = 0x20, bit 2 gives 0x04 and dead
    // channel 3 gives 0x8.
    EXPECT_EQ(d.dinStuckLow, 0x20);
    EXPECT_EQ(d.dinStuckHigh, 0x04);
    EXPECT_DOUBLE_EQ(d.aoutGain[1], 0.97);
    EXPECT_DOUBLE_EQ(d.aoutGain[0], own.aoutGain[0]);
    // Offsets are added to the module's own rather than replacing them, with -20 mV turned into
    // -0.020 V. No output was chosen for this defect, so it lands on the first one.
    EXPECT_DOUBLE_EQ(d.aoutOffsetVolts[0], own.aoutOffsetVolts[0] - 0.020);
    EXPECT_DOUBLE_EQ(d.ainOffsetVolts[0], own.ainOffsetVolts[0] + 0.050);
    EXPECT_EQ(d.ainDead, 0x8);
    EXPECT_DOUBLE_EQ(d.ainNoiseVolts[2], 0.005);
    EXPECT_EQ(simulator.settings(0).defects.dinStuckLow, 0) << "module 0 untouched";

    // Another module shows its own choices; back again, these are still there.
    Prvek<QComboBox>("moduleBox")->setCurrentIndex(0);
    EXPECT_FALSE(Prvek<QCheckBox>("stuckLowBox")->isChecked());
    Prvek<QComboBox>("moduleBox")->setCurrentIndex(1);
    EXPECT_TRUE(Prvek<QCheckBox>("stuckLowBox")->isChecked());
    EXPECT_EQ(Prvek<QSpinBox>("stuckLowBitSpin")->value(), 5);

    for (QCheckBox* b : {Prvek<QCheckBox>("stuckLowBox"), Prvek<QCheckBox>("stuckHighBox"),
                         Prvek<QCheckBox>("aoutGainBox"), Prvek<QCheckBox>("aoutOffsetBox"),
                         Prvek<QCheckBox>("ainOffsetBox"), Prvek<QCheckBox>("ainDeadBox"),
                         Prvek<QCheckBox>("ainNoisyBox")})
        Klik(b);
    // The values must equal the old ones exactly, without tolerance. Taking an offset away again
    // by subtraction could leave a rounding error, so the result has to be built anew from the
    // module's own defects.
    d = simulator.settings(1).defects;
    EXPECT_EQ(d.dinStuckLow, own.dinStuckLow);
    EXPECT_EQ(d.dinStuckHigh, own.dinStuckHigh);
    EXPECT_EQ(d.aoutGain, own.aoutGain);
    EXPECT_EQ(d.aoutOffsetVolts, own.aoutOffsetVolts);
    EXPECT_EQ(d.ainOffsetVolts, own.ainOffsetVolts);
    EXPECT_EQ(d.ainNoiseVolts, own.ainNoiseVolts);
    EXPECT_EQ(d.ainDead, own.ainDead);
}

// The defects of the outputs' DACs, the shorts, a range's gain and the 24-bit packing: each
// control sets its own defect with its parameters, and its module keeps the choice.
TEST_F(SimOkno, ConverterDefectsAndShortsReachTheirModule)
{
    Moduly();
    Otevrit();
    Prvek<QComboBox>("moduleBox")->setCurrentIndex(1);
    const sim::Defects own = simulator.settings(1).defects;

    struct Case
    {
        const char* box;
        std::function<void()> choose; // the defect's parameters, before it is switched on
        // Looks only at the field its own box controls, so the same check serves with one defect
        // on and with all of them on.
        std::function<bool(const sim::Defects&)> isSet;
    };
    const Case cases[] = {
        {"dacStuckLowBox",
         [&]
         {
             Prvek<QComboBox>("dacStuckLowOutputBox")->setCurrentIndex(1);
             Prvek<QSpinBox>("dacStuckLowBitSpin")->setValue(9);
         },
         [](const sim::Defects& d) {
             // Output 1 is the second element, and bit 9 is 1 << 9 = 0x200; output 0 must stay at
             // zero.
             return d.dacStuckLow == std::array<std::uint16_t, 2>{0, 0x200};
         }},
        {"dacStuckHighBox",
         [&]
         {
             Prvek<QComboBox>("dacStuckHighOutputBox")->setCurrentIndex(0);
             Prvek<QSpinBox>("dacStuckHighBitSpin")->setValue(15);
         },
         [](const sim::Defects& d) {
             return d.dacStuckHigh == std::array<std::uint16_t, 2>{0x8000, 0};
         }},
        {"aoutShortBox", [] {}, [](const sim::Defects& d) { return d.aoutShorted; }},
        {"ainShortBox", [] {}, [](const sim::Defects& d) { return d.ain23Shorted; }},
        {"rangeGainBox",
         [&]
         {
             Choose(Prvek<QComboBox>("rangeGainRangeBox"), 5);
             Prvek<QDoubleSpinBox>("rangeGainPercentSpin")->setValue(102.0);
         },
         [](const sim::Defects& d)
         {
             // Only the range chosen by its data value 5 differs: 102 % becomes 1.02, and the
             // other seven gains stay at 1.0.
             std::array<double, 8> gain{};
             gain.fill(1.0);
             gain[5] = 1.02;
             return d.ainRangeGain == gain;
         }},
        {"wideShiftedBox", [] {}, [](const sim::Defects& d) { return d.wideSampleShifted; }},
        {"ainZeroBox", [&] { Prvek<QSpinBox>("ainZeroChannelSpin")->setValue(1); },
         [](const sim::Defects& d) { return d.ainReadsZero == 0x2; }},
    };
    // Compares the fields that the cases of this test can change, not the whole structure. A new
    // case needs its field added here, or the checks for "nothing changed" would not see it.
    const auto asOwn = [&own](const sim::Defects& d)
    {
        return d.dacStuckLow == own.dacStuckLow && d.dacStuckHigh == own.dacStuckHigh &&
               d.aoutShorted == own.aoutShorted && d.ain23Shorted == own.ain23Shorted &&
               d.ainRangeGain == own.ainRangeGain && d.wideSampleShifted == own.wideSampleShifted &&
               d.ainReadsZero == own.ainReadsZero;
    };
    for (const Case& c : cases)
    {
        // Puts the box's name into any failure message from this round of the loop.
        SCOPED_TRACE(c.box);
        c.choose();
        EXPECT_TRUE(asOwn(simulator.settings(1).defects)) << "parameters alone change nothing";
        Klik(Prvek<QCheckBox>(c.box));
        EXPECT_TRUE(c.isSet(simulator.settings(1).defects));
        Klik(Prvek<QCheckBox>(c.box));
        EXPECT_TRUE(asOwn(simulator.settings(1).defects));
    }

    // All at once; another module shows its own (none), and back again they are all there.
    for (const Case& c : cases)
        Klik(Prvek<QCheckBox>(c.box));
    Prvek<QComboBox>("moduleBox")->setCurrentIndex(0);
    // The comparison is with the defects module 1 started with, so it also relies on both modules
    // starting alike in these fields.
    EXPECT_TRUE(asOwn(simulator.settings(0).defects)) << "module 0 untouched";
    for (const Case& c : cases)
        EXPECT_FALSE(Prvek<QCheckBox>(c.box)->isChecked()) << c.box;
    Prvek<QComboBox>("moduleBox")->setCurrentIndex(1);
    const sim::Defects all = simulator.settings(1).defects;
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Prvek<QCheckBox>(c.box)->isChecked()) << c.box;
        EXPECT_TRUE(c.isSet(all)) << c.box;
    }
    // The parameters were chosen only in the first loop. They must outlast both the switching off
    // and the change of module, just as the ticks do.
    EXPECT_EQ(Prvek<QComboBox>("rangeGainRangeBox")->currentData().toInt(), 5);
    EXPECT_EQ(Prvek<QSpinBox>("dacStuckLowBitSpin")->value(), 9);
}

TEST_F(SimOkno, FaultsAreArmedInEachWayListedAndCleared)
{
    Moduly();
    Otevrit();
    struct Case
    {
        Fault fault;
        const char* mode; // the radio button's object name
        CommandKind command;
        sim::FaultArming expected;
    };
    // An arming given as the fault alone leaves its other members at their defaults, and the loop
    // expects the window to arm exactly that for the "once" mode.
    const Case cases[] = {
        {Fault::NoReply, "faultOnceRadio", CommandKind::Any, {Fault::NoReply}},
        {Fault::ReadFails,
         "faultAtCommandRadio",
         CommandKind::FifoRead,
         {Fault::ReadFails, 0, CommandKind::FifoRead}},
        {Fault::OpenFails,
         "faultUntilClearedRadio",
         CommandKind::Any,
         {Fault::OpenFails, 0, CommandKind::Any, true}},
    };
    for (const Case& c : cases)
    {
        // The kind comes first because it decides which modes are open; as shown further down,
        // choosing another kind can move the selected mode.
        Choose(Prvek<QComboBox>("faultKindBox"), static_cast<int>(c.fault));
        Klik(Prvek<QRadioButton>(c.mode));
        // "Any" marks the two modes that wait for no particular command, so the command list is
        // left alone for them.
        if (c.command != CommandKind::Any)
            Choose(Prvek<QComboBox>("faultCommandBox"), static_cast<int>(c.command));
        Klik(Prvek<QPushButton>("armFaultButton"));
        // A new arming is added at the end, so the last entry is the one this round made, in the
        // simulator and in the list alike.
        const auto armed = simulator.armedFaults();
        ASSERT_FALSE(armed.empty());
        EXPECT_EQ(armed.back().fault, c.expected.fault);
        EXPECT_EQ(armed.back().command, c.expected.command);
        EXPECT_EQ(armed.back().untilCleared, c.expected.untilCleared);
        EXPECT_EQ(S(Prvek<QLabel>("faultMessageLabel")->text()),
                  "Nastaveno: " + S(simwindow::armingText(c.expected)));
        EXPECT_EQ(Seznam().back(), S(simwindow::armingText(c.expected)));
    }
    EXPECT_EQ(Seznam().size(), 3u);

    // The search and open calls belong to no exchange: no command to wait for.
    Choose(Prvek<QComboBox>("faultKindBox"), static_cast<int>(Fault::WriteFails));
    Klik(Prvek<QRadioButton>("faultAtCommandRadio"));
    // Makes sure the mode really was selected, so that finding "once" selected below proves the
    // window moved it.
    ASSERT_TRUE(Prvek<QRadioButton>("faultAtCommandRadio")->isChecked());
    Choose(Prvek<QComboBox>("faultKindBox"), static_cast<int>(Fault::DeviceListFails));
    EXPECT_FALSE(Prvek<QRadioButton>("faultAtCommandRadio")->isEnabled());
    EXPECT_TRUE(Prvek<QRadioButton>("faultOnceRadio")->isChecked());
    Choose(Prvek<QComboBox>("faultKindBox"), static_cast<int>(Fault::Unplug));
    EXPECT_TRUE(Prvek<QRadioButton>("faultAtCommandRadio")->isEnabled());

    // Row 1 is the second arming, the failing read. The first and third must remain, in the
    // simulator as well as on screen.
    Prvek<QListWidget>("armedFaultList")->setCurrentRow(1);
    Klik(Prvek<QPushButton>("disarmFaultButton"));
    EXPECT_EQ(Seznam(), (std::vector<std::string>{S(simwindow::armingText({Fault::NoReply})),
                                                  S(simwindow::armingText(cases[2].expected))}));
    EXPECT_EQ(simulator.armedFaults().size(), 2u);
    Klik(Prvek<QPushButton>("clearFaultsButton"));
    EXPECT_TRUE(simulator.armedFaults().empty());
    EXPECT_TRUE(Seznam().empty());

    // A fault waiting for a register read lets the connect's hello through; once it has fired
    // it leaves the list at the next refresh.
    Choose(Prvek<QComboBox>("faultKindBox"), static_cast<int>(Fault::NoReply));
    Klik(Prvek<QRadioButton>("faultAtCommandRadio"));
    Choose(Prvek<QComboBox>("faultCommandBox"), static_cast<int>(CommandKind::RegisterRead));
    Klik(Prvek<QPushButton>("armFaultButton"));
    Pripojit(0);
    okno->refresh();
    // The connect has already exchanged frames, yet the fault is still listed, since none of them
    // was a register read.
    EXPECT_EQ(Seznam().size(), 1u);
    VirtualniCas::krok = 1; // the reply that never comes times out
    std::uint8_t b = 0;
    EXPECT_NE(VORNLKX_ReadReg(0, &b, 1), VORNLKX_OK);
    okno->refresh();
    EXPECT_TRUE(Seznam().empty());
}

TEST_F(SimOkno, TrafficShowsTheChosenModulesExchangesUnlessPaused)
{
    Moduly();
    Otevrit();
    Pripojit(1); // module 1
    std::array<std::uint8_t, 16> data{};
    data[0] = 0x5A;
    ASSERT_EQ(VORNLKX_WriteReg(0, data, 1), VORNLKX_OK);
    okno->refresh();
    EXPECT_EQ(Radku(), 0) << "module 0 is chosen";

    Prvek<QComboBox>("moduleBox")->setCurrentIndex(1);
    ASSERT_EQ(VORNLKX_WriteReg(0, data, 1), VORNLKX_OK);
    okno->refresh();
    // One row and no more: the connect and the first write happened while module 0 was chosen, and
    // choosing module 1 later does not bring them back.
    ASSERT_EQ(Radku(), 1);
    EXPECT_EQ(Bunka(0, simwindow::kColumnCommand), "zápis 1 B");
    EXPECT_EQ(Bunka(0, simwindow::kColumnData), "5A");
    EXPECT_EQ(Bunka(0, simwindow::kColumnResult), "OK");

    Klik(Prvek<QPushButton>("pauseTrafficButton"));
    EXPECT_EQ(S(Prvek<QPushButton>("pauseTrafficButton")->text()), "Pokračovat");
    std::uint8_t b = 0;
    ASSERT_EQ(VORNLKX_ReadReg(0, &b, 1), VORNLKX_OK);
    okno->refresh();
    EXPECT_EQ(Radku(), 1) << "paused";
    Klik(Prvek<QPushButton>("pauseTrafficButton"));
    ASSERT_EQ(VORNLKX_ReadReg(15, &b, 1), VORNLKX_OK);
    okno->refresh();
    ASSERT_EQ(Radku(), 2) << "what came during the pause is passed over";
    // Register 0 was read during the pause and register 15 after it, so the address tells which of
    // the two was added.
    EXPECT_EQ(Bunka(1, simwindow::kColumnAddress), "15");

    // More than the view keeps, and more than the ring holds, between two refreshes.
    for (std::size_t i = 0; i < sim::kTrafficKept + 10; ++i)
        ASSERT_EQ(VORNLKX_ReadReg(1, &b, 1), VORNLKX_OK);
    okno->refresh();
    // The view stops at its own row limit however many exchanges have passed, and its last row is
    // still a register read.
    EXPECT_EQ(Radku(), TrafficTab::kRowsShown);
    EXPECT_EQ(Bunka(TrafficTab::kRowsShown - 1, simwindow::kColumnCommand), "čtení 1 B");
}

TEST_F(SimOkno, ExchangesPerSecondFollowTheTick)
{
    Moduly();
    Otevrit();
    Pripojit(0);
    // The clock is set to 50000 and stands still, so only the steps added below count as time.
    VirtualniCas::Nastavit(50000, 0);
    // This refresh takes in the connect's exchanges, so that they do not count towards the rate
    // measured next.
    okno->refresh();
    std::uint8_t b = 0;
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(VORNLKX_ReadReg(0, &b, 1), VORNLKX_OK);
    // Less than a full second has passed, so the label keeps its old value although 40 exchanges
    // are waiting to be counted.
    VirtualniCas::ted += 500;
    okno->refresh();
    EXPECT_EQ(S(Prvek<QLabel>("exchangeRateLabel")->text()), "Výměn za sekundu: 0")
        << "half a second";
    // Now 500 + 500 = 1000 ms have passed with 40 exchanges, which gives 40 per second.
    VirtualniCas::ted += 500;
    okno->refresh();
    EXPECT_EQ(S(Prvek<QLabel>("exchangeRateLabel")->text()), "Výměn za sekundu: 40");
}

// The refresh timer wakes the program only while something can change on screen: idle, it
// stops once the rate has fallen to 0, and the next call the simulator serves starts it again.
TEST_F(SimOkno, RefreshTimerSleepsWhileIdleAndOutOfView)
{
    Moduly();
    Otevrit();
    Pripojit(0);
    VirtualniCas::Nastavit(50000, 0);
    // A timer is a QObject, so it is found by object name like the widgets. The test looks only at
    // whether it runs and does not wait for it to fire.
    QTimer* timer = Prvek<QTimer>("refreshTimer");
    QLabel* rate = Prvek<QLabel>("exchangeRateLabel");
    const auto ctiCtyricet = []
    {
        std::uint8_t b = 0;
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(VORNLKX_ReadReg(0, &b, 1), VORNLKX_OK);
    };

    okno->refresh();
    EXPECT_TRUE(timer->isActive()) << "the connect's exchanges are new";
    ctiCtyricet();
    VirtualniCas::ted += 1000;
    okno->refresh();
    EXPECT_EQ(S(rate->text()), "Výměn za sekundu: 40");
    // Nothing new has come and the clock has not moved, but the label still shows 40. Stopping the
    // timer now would leave that figure standing.
    okno->refresh();
    EXPECT_TRUE(timer->isActive()) << "the rate has yet to fall to 0";
    // A whole second without exchanges brings the rate to 0, and only then may the timer stop.
    VirtualniCas::ted += 1000;
    okno->refresh();
    EXPECT_EQ(S(rate->text()), "Výměn za sekundu: 0");
    EXPECT_FALSE(timer->isActive()) << "idle, nothing left to show";

    // A minute idle, then traffic: the call wakes the window, and the rate counts from the
    // wake-up, not over the idle minute.
    VirtualniCas::ted += 60000;
    ctiCtyricet();
    // Lets the event loop deliver what the reads sent to the window before the timer is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(timer->isActive());
    VirtualniCas::ted += 1000;
    okno->refresh();
    // Counted over the idle minute as well, 40 exchanges in 61 seconds would come to less than 1
    // per second.
    EXPECT_EQ(S(rate->text()), "Výměn za sekundu: 40");

    // Out of view the timer stays off, whatever the modules do; back in view, what came
    // meanwhile is shown at once, and the next call wakes the window again.
    const auto cteniMimoZorne = [&](const char* jak)
    {
        okno->refresh(); // what came before, and the timer stays off
        std::uint8_t b = 0;
        // Taken before the read and returned, so that the caller can check for exactly one more
        // row once the window is back in view.
        const int radku = Radku();
        EXPECT_EQ(VORNLKX_ReadReg(7, &b, 1), VORNLKX_OK);
        QCoreApplication::processEvents();
        EXPECT_FALSE(timer->isActive()) << jak << ", woken by a call";
        return radku;
    };
    okno->hide();
    EXPECT_FALSE(timer->isActive()) << "hidden";
    int radku = cteniMimoZorne("hidden");
    okno->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(okno.get()));
    // No refresh is called here, so showing the window must have added the row by itself. The
    // count can grow only while the view is below its row limit, so keep the number of reads in
    // this test small.
    EXPECT_EQ(Radku(), radku + 1);
    EXPECT_EQ(Bunka(Radku() - 1, simwindow::kColumnAddress), "7");
    // Being in view does not have to start the timer by itself; these reads are what must start
    // it.
    ctiCtyricet();
    QCoreApplication::processEvents();
    EXPECT_TRUE(timer->isActive()) << "shown again";

    okno->showMinimized();
    // Hiding took effect at once, whereas the change to minimised is checked only after the event
    // loop has run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(timer->isActive()) << "minimised";
    radku = cteniMimoZorne("minimised");
    okno->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(Radku(), radku + 1);
    ctiCtyricet();
    QCoreApplication::processEvents();
    EXPECT_TRUE(timer->isActive()) << "restored";
}

} // namespace
