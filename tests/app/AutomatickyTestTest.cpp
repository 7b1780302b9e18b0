// The tab " Automatický test ": the default plan run by the worker against the modules on the
// standard adapter, the verdicts and colours it shows, Stop and a failing link mid-run, which
// controls each state enables, the built-in plans and plan files, the history of the connected
// module and the saved protocol.
#include "app/AutomatickyTest.h"
#include "OknoFixture.h"
#include "report/Report.h"
#include "support/SchemaCheck.h"
#include "support/TempFolder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

namespace okno
{
namespace
{

// Modules of the adapter set, in the order of the module list.
constexpr int ZDRAVY = 0;   // 312345, VORN-7241
constexpr int VORN7240 = 1; // 307731
constexpr int VADNY = 2;    // 318808: DIN5 stuck low, AOUT1 3 % short

// A sleep of the virtual clock that gives the test a look in while a run is under way (the
// run's waits and the passes' pauses sleep through it).
std::function<void()> PriSpanku;
void SpanekSNahledem(std::uint32_t ms)
{
    VirtualniSpanek(ms);
    if (PriSpanku)
        PriSpanku();
}

class AutomatickyTest : public Okno
{
protected:
    testfs::TempFolder slozka;

    void SetUp() override
    {
        Okno::SetUp();
        Test_Reset();
        simulator.loadAdapterSet();
        Otevrit();
        // Only now: the window's own worker, stopped by Otevrit, slept through the fixture's.
        Cas_ZdrojSpanku = &SpanekSNahledem;
        okno->CestaHistorie = slozka.parent() / "historie.db";
    }

    void TearDown() override
    {
        PriSpanku = nullptr;
        Okno::TearDown();
        Test_Reset();
    }

    void PripojitModul(int modul)
    {
        okno->ComboBox1->setCurrentIndex(modul);
        Pripojit();
        modul_ = modul;
    }

    // Start on the tab, and the worker's pass that runs the whole plan and hands over its result;
    // then the progress posts queued meanwhile.
    void Spustit(const QString& obsluha = QStringLiteral("Jana Nováková"))
    {
        okno->operatorEdit->setText(obsluha);
        Klik(okno->runTestButton);
        ASSERT_TRUE(PozadavekTestu);
        Pruchody(1);
        QApplication::processEvents();
    }

    // The technician picks a built-in plan from the list by its key.
    void VybratVestavenyPlan(std::string_view klic)
    {
        QComboBox* seznam = okno->builtinPlanCombo;
        const int i =
            seznam->findData(QString::fromUtf8(klic.data(), static_cast<qsizetype>(klic.size())));
        ASSERT_GE(i, 0) << klic;
        seznam->setCurrentIndex(i);
        Q_EMIT seznam->activated(i);
    }

    std::string Verdikt() const { return S(okno->verdictLabel->text()); }

    // Step title -> the colour of its title cell, for the steps of the results table.
    std::map<std::string, QColor> BarvyKroku() const
    {
        std::map<std::string, QColor> r;
        const QTableWidget* t = okno->resultsGrid;
        for (int i = 0; i < t->rowCount(); ++i)
            if (!t->item(i, 0)->text().isEmpty())
                r[S(t->item(i, 0)->text())] = t->item(i, 0)->background().color();
        return r;
    }

    static QColor Barva(const std::string& verdikt)
    {
        // The verdicts' colours as the table uses them, taken from a table that shows them.
        static const std::map<std::string, QColor> barvy = {
            {"VYHOVUJE", QColor(0xC6, 0xEB, 0xC6)},  {"NEVYHOVUJE", QColor(0xF5, 0xB8, 0xB8)},
            {"VYNECHÁNO", QColor(0xE4, 0xE4, 0xE4)}, {"CHYBA", QColor(0xF8, 0xD4, 0x9A)},
            {"INFO", QColor(0xFF, 0xFF, 0xFF)},
        };
        return barvy.at(verdikt);
    }

    // The module's safe state: measurement stopped, both outputs at 0 V, DOUT 0.
    void OcekavatBezpecnyStav(int modul)
    {
        const auto r = simulator.registers(modul);
        EXPECT_EQ(r[216], 0);
        EXPECT_EQ((std::vector<int>{r[16], r[17], r[18], r[19]}),
                  (std::vector<int>{0x00, 0x80, 0x00, 0x80}));
        EXPECT_EQ(simulator.doutLatch(modul), 0);
    }

    std::vector<std::string> Historie(int sloupec) const
    {
        std::vector<std::string> r;
        r.reserve(static_cast<std::size_t>(okno->historyGrid->rowCount()));
        for (int i = 0; i < okno->historyGrid->rowCount(); ++i)
            r.push_back(S(okno->historyGrid->item(i, sloupec)->text()));
        return r;
    }

    int modul_ = 0;
};

TEST_F(AutomatickyTest, HealthyModulePassesAndEveryRowIsGreen)
{
    PripojitModul(ZDRAVY);
    Spustit();
    EXPECT_EQ(Verdikt(), "VYHOVUJE");
    const auto kroky = BarvyKroku();
    EXPECT_EQ(kroky.size(), autotest::defaultPlan().steps.size());
    // XDIN0 is recorded without a limit: neutral, not green.
    for (const auto& [krok, barva] : kroky)
        EXPECT_EQ(barva, Barva(krok == "XDIN0 (nezapojen)" ? "INFO" : "VYHOVUJE")) << krok;
    // A row per measurement with its value, limits and verdict.
    const QTableWidget* t = okno->resultsGrid;
    bool videno = false;
    for (int i = 0; i < t->rowCount(); ++i)
        if (S(t->item(i, 1)->text()) == "AIN2 při AOUT0 = -3.333 V")
        {
            videno = true;
            EXPECT_NEAR(t->item(i, 2)->text().toDouble(), -3.333, 0.02);
            EXPECT_EQ(t->item(i, 3)->text(), QStringLiteral("-3,35344 … -3,31344\u00A0V"));
            EXPECT_EQ(S(t->item(i, 4)->text()), "VYHOVUJE");
        }
    EXPECT_TRUE(videno);
    EXPECT_EQ(okno->testProgressBar->value(), okno->testProgressBar->maximum());
    EXPECT_EQ(S(okno->stepLabel->text()), "Zkouška dokončena");
    EXPECT_EQ(Stav(), "Automatický test: VYHOVUJE");
    OcekavatBezpecnyStav(ZDRAVY);
    EXPECT_TRUE(Pripojeno);
}

TEST_F(AutomatickyTest, DefectiveModuleFailsWithItsTwoStepsRed)
{
    PripojitModul(VADNY);
    Spustit();
    EXPECT_EQ(Verdikt(), "NEVYHOVUJE");
    const auto kroky = BarvyKroku();
    for (const auto& [krok, barva] : kroky)
    {
        const bool vadny = krok == "AOUT1 → AIN3" || krok == "DOUT → DIN";
        EXPECT_EQ(barva, Barva(vadny                         ? "NEVYHOVUJE"
                               : krok == "XDIN0 (nezapojen)" ? "INFO"
                                                             : "VYHOVUJE"))
            << krok;
    }
    // The failing values themselves are red in the verdict column.
    const QTableWidget* t = okno->resultsGrid;
    std::set<std::string> cervene;
    for (int i = 0; i < t->rowCount(); ++i)
        if (S(t->item(i, 4)->text()) == "NEVYHOVUJE")
        {
            cervene.insert(S(t->item(i, 1)->text()));
            EXPECT_EQ(t->item(i, 4)->background().color(), Barva("NEVYHOVUJE"));
        }
    // The first failed value is scrolled to the top of the table.
    EXPECT_EQ(S(t->item(t->rowAt(0), 1)->text()), "AIN3 při AOUT1 = +3.333 V");
    EXPECT_TRUE(cervene.count("AIN3 při AOUT1 = -3.333 V"));
    EXPECT_TRUE(cervene.count("DIN při DOUT = 0x20"));
    EXPECT_FALSE(cervene.count("AIN2 při AOUT0 = +3.333 V"));
    OcekavatBezpecnyStav(VADNY);
}

TEST_F(AutomatickyTest, ModuleWithoutOutputsSkipsTheLoopbacksAndPasses)
{
    PripojitModul(VORN7240);
    Spustit();
    EXPECT_EQ(Verdikt(), "VYHOVUJE");
    EXPECT_EQ(BarvyKroku().at("AOUT0 → AIN2"), Barva("VYNECHÁNO"));
}

TEST_F(AutomatickyTest, LinkFailureMidRunEndsInErrorAndDisconnects)
{
    PripojitModul(ZDRAVY);
    // Fails an exchange in the middle of the AIN0 step; the reply wait runs out on the clock.
    simulator.armFault(sim::Fault::NoReply, 20);
    VirtualniCas::krok = 1;
    Spustit();
    VirtualniCas::krok = 0;
    EXPECT_EQ(Verdikt(), "CHYBA");
    EXPECT_EQ(BarvyKroku().at("AIN0 na analogové zemi"), Barva("CHYBA"));
    EXPECT_EQ(BarvyKroku().at("DOUT → DIN"), Barva("VYNECHÁNO"));
    EXPECT_EQ(Stav(), "Device response timeout");
    // The module answers again: its safe state was written.
    OcekavatBezpecnyStav(ZDRAVY);
    Pruchody(1);
    EXPECT_EQ(Stav(), "Device response timeout - zařízení odpojeno");
    OcekavatOdpojeno();
    EXPECT_FALSE(okno->runTestButton->isEnabled());
    EXPECT_EQ(S(okno->runTestButton->text()), "Start");
    // The run is kept in the history all the same.
    PripojitModul(ZDRAVY);
    EXPECT_EQ(Historie(1), std::vector<std::string>{"CHYBA"});
}

TEST_F(AutomatickyTest, StopMidRunLeavesTheOutputsSafe)
{
    PripojitModul(ZDRAVY);
    bool zastaveno = false;
    PriSpanku = [&]
    {
        // Once AOUT0 has been driven away from 0 V, the user presses Stop.
        if (zastaveno)
            return;
        for (const std::string& p : Pozadavky())
            if (p.rfind("W16=", 0) == 0 && p != "W16=00 80")
            {
                zastaveno = true;
                okno->runTestButton->click();
                EXPECT_FALSE(okno->runTestButton->isEnabled());
                return;
            }
    };
    Spustit();
    ASSERT_TRUE(zastaveno);
    EXPECT_EQ(Verdikt(), "CHYBA");
    EXPECT_EQ(S(okno->stepLabel->text()), "Zkouška přerušena obsluhou");
    EXPECT_EQ(BarvyKroku().at("AOUT1 → AIN3"), Barva("VYNECHÁNO"));
    OcekavatBezpecnyStav(ZDRAVY);
    // The last request is the safe state's DOUT write: nothing of the plan after the Stop.
    const auto p = Pozadavky();
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(p.end() - 3, p.end())),
              (std::vector<std::string>{"W216=00", "W16=00 80 00 80", "W0=00"}));
    EXPECT_TRUE(Pripojeno);
    EXPECT_TRUE(okno->runTestButton->isEnabled());
    EXPECT_EQ(Historie(1), std::vector<std::string>{"CHYBA (přerušeno)"});
}

TEST_F(AutomatickyTest, ControlsInEachState)
{
    struct Stav
    {
        bool start, plan, obsluha;
        std::string titulek;
    };
    auto stav = [this]
    {
        return Stav{okno->runTestButton->isEnabled(), okno->loadPlanButton->isEnabled(),
                    okno->operatorEdit->isEnabled(), S(okno->runTestButton->text())};
    };
    const std::vector<std::string> zadne;
    auto ocekavat = [&](const char* kdy, const Stav& s, const std::vector<std::string>& skupiny)
    {
        const Stav je = stav();
        EXPECT_EQ(je.start, s.start) << kdy;
        EXPECT_EQ(je.plan, s.plan) << kdy;
        EXPECT_EQ(okno->builtinPlanCombo->isEnabled(), s.plan) << kdy;
        EXPECT_EQ(je.obsluha, s.obsluha) << kdy;
        EXPECT_EQ(je.titulek, s.titulek) << kdy;
        EXPECT_EQ(Povolene(), skupiny) << kdy;
    };

    ocekavat("not connected", {false, true, true, "Start"}, zadne);
    PripojitModul(ZDRAVY);
    const std::vector<std::string> vsechny = VsechnyTestove();
    ocekavat("connected", {true, true, true, "Start"}, vsechny);

    bool behem = false;
    PriSpanku = [&]
    {
        if (behem || !PozadavekTestu)
            return;
        behem = true;
        ocekavat("running", {true, false, false, "Stop"}, zadne);
    };
    Spustit();
    PriSpanku = nullptr;
    EXPECT_TRUE(behem);
    ocekavat("finished", {true, true, true, "Start"}, vsechny);

    Klik(okno->Button100); // AIN measuring
    Pruchody(1);
    ocekavat("measuring AIN", {false, true, true, "Start"}, {"Button100"});
    Klik(okno->Button100);
    ocekavat("AIN stopped", {true, true, true, "Start"}, vsechny);

    Klik(okno->Button2); // Odpojit
    ocekavat("disconnected", {false, true, true, "Start"}, zadne);
    EXPECT_EQ(okno->historyGrid->rowCount(), 0);
    // The last result stays, and can still be saved.
    EXPECT_EQ(Verdikt(), "VYHOVUJE");
    EXPECT_TRUE(okno->saveProtocolButton->isEnabled());
}

TEST_F(AutomatickyTest, RefusedPlanShowsItsFaultsAndCannotStart)
{
    PripojitModul(ZDRAVY);
    const std::filesystem::path spatny = slozka.path() / "spatny.json";
    const std::filesystem::path dobry = slozka.path() / "dobry.json";
    std::ofstream(spatny) << R"({"version": 1, "name": "x", "steps": [], "extra": 1})";
    std::ofstream(dobry) << autotest::defaultPlanText();
    // 200,000 levels of brackets took the window down; a flood of long faults must not fill it.
    const std::filesystem::path hluboky = slozka.path() / "hluboky.json";
    std::ofstream(hluboky) << R"({"version": )" << std::string(200000, '[') << "1"
                           << std::string(200000, ']') << "}";
    const std::filesystem::path mnoho = slozka.path() / "mnoho.json";
    {
        std::ofstream f(mnoho);
        f << "{";
        for (int i = 0; i < 2000; ++i)
            f << '"' << std::string(300, 'k') << i << "\": 1, ";
        f << R"("version": 1})";
    }

    std::filesystem::path vybrany;
    okno->DialogOtevrit = [&](const QString&, const QString&)
    { return QString::fromStdString(vybrany.string()); };

    struct
    {
        std::filesystem::path soubor;
        bool platny;
        std::string chyba; // part of the fault text
    } const pripady[] = {
        {spatny, false, "extra: unknown key"},
        {dobry, true, ""},
        {slozka.path() / "chybi.json", false, "soubor nelze číst"},
        {hluboky, false, "version[0][0][0]: nested deeper than a plan goes"},
        {mnoho, false, "kkkkkkkkkk"},
        {dobry, true, ""},
    };
    for (const auto& p : pripady)
    {
        vybrany = p.soubor;
        Klik(okno->loadPlanButton);
        const std::string chyba = S(okno->planErrorsLabel->text());
        EXPECT_EQ(okno->runTestButton->isEnabled(), p.platny) << p.soubor;
        EXPECT_EQ(okno->PlanTestu.has_value(), p.platny) << p.soubor;
        if (p.platny)
        {
            EXPECT_EQ(chyba, "") << p.soubor;
            EXPECT_NE(S(okno->planLabel->text()).find("dobry.json"), std::string::npos);
        }
        else
        {
            EXPECT_EQ(chyba.rfind("Plán nelze použít: ", 0), 0u) << chyba;
            EXPECT_NE(chyba.find(p.chyba), std::string::npos) << chyba;
            EXPECT_LE(okno->planErrorsLabel->text().size(), 200) << p.soubor;
            EXPECT_LE(okno->planErrorsLabel->toolTip().count(QLatin1Char('\n')), 20) << p.soubor;
            EXPECT_LE(okno->planErrorsLabel->toolTip().size(), 20 * 300) << p.soubor;
        }
    }
    // A cancelled dialog keeps the plan in use.
    vybrany.clear();
    Klik(okno->loadPlanButton);
    EXPECT_TRUE(okno->PlanTestu.has_value());

    vybrany = spatny;
    Klik(okno->loadPlanButton);
    ASSERT_FALSE(okno->runTestButton->isEnabled());
    VybratVestavenyPlan(autotest::kDefaultPlanKey); // back to the built-in plan
    EXPECT_TRUE(okno->runTestButton->isEnabled());
    EXPECT_EQ(S(okno->planErrorsLabel->text()), "");
}

TEST_F(AutomatickyTest, FullPlanChosenFromTheListRunsEveryStepAndTheProductionPlanComesBack)
{
    const autotest::Plan uplny = autotest::builtinPlan("uplny").value();
    const autotest::Plan standardni = autotest::defaultPlan();
    ASSERT_NE(uplny.hash, standardni.hash);
    // Listed by the plans' own names, the production plan chosen at start.
    EXPECT_EQ(S(okno->builtinPlanCombo->currentText()), standardni.name);
    EXPECT_GE(okno->builtinPlanCombo->findText(QString::fromStdString(uplny.name)), 0);

    PripojitModul(ZDRAVY);
    VybratVestavenyPlan("uplny");
    ASSERT_TRUE(okno->PlanTestu.has_value());
    EXPECT_EQ(okno->PlanTestu->hash, uplny.hash);
    EXPECT_NE(S(okno->planLabel->text()).find(uplny.name), std::string::npos);
    Spustit();
    ASSERT_TRUE(okno->PosledniBeh.has_value());
    EXPECT_EQ(okno->PosledniBeh->planHash, uplny.hash);
    ASSERT_EQ(okno->PosledniBeh->steps.size(), uplny.steps.size());
    for (const autotest::StepResult& k : okno->PosledniBeh->steps)
        EXPECT_TRUE(k.verdict == autotest::Verdict::Pass || k.verdict == autotest::Verdict::Info)
            << k.id << ": " << k.message;
    EXPECT_EQ(Verdikt(), "VYHOVUJE");
    EXPECT_EQ(okno->testProgressBar->maximum(), static_cast<int>(uplny.steps.size()));

    // A plan file in use: the list names no built-in plan; choosing one brings it back.
    const std::filesystem::path soubor = slozka.path() / "plan.json";
    std::ofstream(soubor) << uplny.text;
    okno->DialogOtevrit = [&](const QString&, const QString&)
    { return QString::fromStdString(soubor.string()); };
    Klik(okno->loadPlanButton);
    EXPECT_EQ(okno->builtinPlanCombo->currentIndex(), -1);
    EXPECT_NE(S(okno->planLabel->text()).find("plan.json"), std::string::npos);
    VybratVestavenyPlan(autotest::kDefaultPlanKey);
    ASSERT_TRUE(okno->PlanTestu.has_value());
    EXPECT_EQ(okno->PlanTestu->hash, standardni.hash);
    EXPECT_EQ(S(okno->builtinPlanCombo->currentText()), standardni.name);
    EXPECT_TRUE(okno->runTestButton->isEnabled());
}

TEST_F(AutomatickyTest, HistoryOfTheConnectedModuleNewestFirst)
{
    PripojitModul(ZDRAVY);
    EXPECT_EQ(okno->historyGrid->rowCount(), 0);
    Spustit(QStringLiteral("První"));
    VirtualniCas::ted += 2000;
    Spustit(QStringLiteral("Druhý"));
    EXPECT_EQ(Historie(2), (std::vector<std::string>{"Druhý", "První"}));
    EXPECT_EQ(Historie(1), (std::vector<std::string>{"VYHOVUJE", "VYHOVUJE"}));

    Klik(okno->Button2);
    PripojitModul(VADNY);
    EXPECT_EQ(okno->historyGrid->rowCount(), 0);
    Spustit(QStringLiteral("Třetí"));
    EXPECT_EQ(Historie(2), std::vector<std::string>{"Třetí"});

    Klik(okno->Button2);
    PripojitModul(ZDRAVY);
    EXPECT_EQ(Historie(2), (std::vector<std::string>{"Druhý", "První"}));
}

TEST_F(AutomatickyTest, HistoryThatCannotBeOpenedIsSaidAndTheRunStillShows)
{
    // A folder where the history file should be.
    std::filesystem::create_directories(okno->CestaHistorie);
    PripojitModul(ZDRAVY);
    ASSERT_EQ(okno->historyGrid->rowCount(), 1);
    EXPECT_EQ(Historie(0)[0].rfind("Historie nedostupná: ", 0), 0u);
    Spustit();
    EXPECT_EQ(Verdikt(), "VYHOVUJE");
    EXPECT_NE(S(okno->stepLabel->text()).find("výsledek není v historii: "), std::string::npos);
}

// The run keeps the order it was started with. Once its flag is down, a disconnect, a connect
// and the next Start may write the next order into the slot while the run is still being
// stored; here the next order comes during the run, so that it is there before the store.
TEST_F(AutomatickyTest, RunIsStoredByItsOwnOrderWhateverTheSlotHoldsMeanwhile)
{
    PripojitModul(ZDRAVY);
    const std::filesystem::path jinde = slozka.path() / "jina-historie.db";
    bool prepsano = false;
    PriSpanku = [&]
    {
        if (prepsano || Pozadavky().empty())
            return;
        prepsano = true;
        ZadaniTestu.Obsluha = "Petr Dvořák";
        ZadaniTestu.Historie = jinde;
        ++ZadaniTestu.Cislo;
    };
    Spustit();
    ASSERT_TRUE(prepsano);
    EXPECT_EQ(Verdikt(), "VYHOVUJE");
    EXPECT_FALSE(std::filesystem::exists(jinde));
    const auto behy = Test_Historie(okno->CestaHistorie, "312345");
    ASSERT_TRUE(behy.ok()) << behy.error;
    ASSERT_EQ(behy.value->size(), 1u);
    EXPECT_EQ(behy.value->front().run.operatorName, "Jana Nováková");
    EXPECT_EQ(Historie(2), std::vector<std::string>{"Jana Nováková"});
}

// The colour a label is painted in, by its family: the verdicts' green, red and amber, or a
// neutral grey.
std::string Odstin(QWidget* w)
{
    const QColor c = w->grab().toImage().pixelColor(2, 2);
    if (c.hsvSaturation() < 40)
        return "šedá";
    const int h = c.hsvHue();
    return h >= 90 && h <= 150 ? "zelená" : h >= 20 && h <= 60 ? "oranžová" : "červená";
}

autotest::Measurement Mereni(const char* jmeno, autotest::Verdict v, double hodnota)
{
    autotest::Measurement m;
    m.name = jmeno;
    m.verdict = v;
    m.value = hodnota;
    m.unit = "V";
    if (v != autotest::Verdict::Info)
    {
        m.low = -0.01;
        m.high = 0.01;
    }
    return m;
}

// How the tab shows a finished record, whatever engine made it: values recorded without a
// limit neutral, a run that judged nothing not as a pass, and the safe state's outcome, never a
// clean pass when the module was not left safe.
TEST_F(AutomatickyTest, RecordShowsInfoNotJudgedAndTheSafeState)
{
    using autotest::Verdict;
    autotest::StepResult zem{"ain0-ground",
                             "analog_input",
                             "AIN0 na zemi",
                             Verdict::Pass,
                             "",
                             {Mereni("AIN0", Verdict::Pass, 0.0)}};
    autotest::StepResult xdin{"xdin0",
                              "xdin",
                              "XDIN0",
                              Verdict::Info,
                              "XDIN0 = 0 (neposuzuje se)",
                              {Mereni("XDIN0", Verdict::Info, 0.0)}};
    autotest::StepResult vynechany{"aout0-ain2",
                                   "analog_loopback",
                                   "AOUT0 → AIN2",
                                   Verdict::Skip,
                                   "modul nemá analogové výstupy",
                                   {}};
    autotest::StepResult mimo = zem;
    mimo.verdict = Verdict::Fail;
    mimo.measurements = {Mereni("AIN0", Verdict::Fail, 0.03)};
    struct Pripad
    {
        const char* co;
        std::vector<autotest::StepResult> kroky;
        Verdict celkem;
        bool bezpecny;
        std::string selhani;
        std::string verdikt, odstin, stav;
    };
    const Pripad pripady[] = {
        {"pass with a recorded value",
         {zem, xdin},
         Verdict::Pass,
         true,
         "",
         "VYHOVUJE",
         "zelená",
         "Bezpečný stav: dosažen"},
        {"judged nothing",
         {vynechany, xdin},
         Verdict::NotJudged,
         true,
         "",
         "NEPOSOUZENO",
         "šedá",
         "Bezpečný stav: dosažen"},
        {"pass, then the safe state failed",
         {zem},
         Verdict::Pass,
         false,
         "Device response timeout",
         "CHYBA",
         "oranžová",
         "Bezpečný stav: NEDOSAŽEN – Device response timeout"},
        {"error for the safe state",
         {zem},
         Verdict::Error,
         false,
         "FTDI driver failure",
         "CHYBA",
         "oranžová",
         "Bezpečný stav: NEDOSAŽEN – FTDI driver failure"},
        {"fail, left safe",
         {vynechany, mimo, xdin},
         Verdict::Fail,
         true,
         "",
         "NEVYHOVUJE",
         "červená",
         "Bezpečný stav: dosažen"},
    };
    for (const Pripad& p : pripady)
    {
        SCOPED_TRACE(p.co);
        TVysledekTestu v;
        v.Beh.steps = p.kroky;
        v.Beh.overall = p.celkem;
        v.Beh.safeState = p.bezpecny;
        v.Beh.safeStateFailure = p.selhani;
        Test_Predat(v);
        okno->TestVysledek();
        EXPECT_EQ(Verdikt(), p.verdikt);
        EXPECT_EQ(Odstin(okno->verdictLabel), p.odstin);
        EXPECT_EQ(S(okno->safeStateLabel->text()), p.stav);

        // A recorded value: "INFO" on white, its step's title white too, and no row of its own
        // for the step's note.
        const QTableWidget* t = okno->resultsGrid;
        int radkuXdin = 0;
        for (int i = 0; i < t->rowCount(); ++i)
        {
            const std::string vysledek = S(t->item(i, 4)->text());
            if (S(t->item(i, 1)->text()) != "XDIN0" &&
                S(t->item(i, 1)->text()) != "XDIN0 = 0 (neposuzuje se)")
                continue;
            ++radkuXdin;
            EXPECT_EQ(vysledek, "INFO");
            EXPECT_EQ(t->item(i, 4)->background().color(), QColor(Qt::white));
            EXPECT_EQ(t->item(i, 0)->background().color(), QColor(Qt::white));
        }
        EXPECT_EQ(radkuXdin,
                  std::ranges::count(p.kroky, std::string("xdin0"), &autotest::StepResult::id));
    }
}

// The engine on a plan whose only judged step does not apply to a VORN-7240: nothing judged.
TEST_F(AutomatickyTest, ModuleThatNoStepAppliesToIsNotJudged)
{
    const std::filesystem::path plan = slozka.path() / "vystupy.json";
    std::ofstream(plan) << R"({"version": 1, "name": "Jen výstupy",
        "modules": ["VORN-7240", "VORN-7241"],
        "steps": [{"id": "aout0-ain2", "kind": "analog_loopback", "title": "AOUT0 → AIN2",
                   "output": 0, "input": 2, "levels_v": [-5.0, 5.0], "tolerance_v": 0.02,
                   "range_v": 10, "resolution_bits": 16, "settle_ms": 20, "samples": 2}]})";
    okno->DialogOtevrit = [&](const QString&, const QString&)
    { return QString::fromStdString(plan.string()); };
    PripojitModul(VORN7240);
    Klik(okno->loadPlanButton);
    ASSERT_TRUE(okno->PlanTestu.has_value()) << S(okno->planErrorsLabel->text());
    Spustit();
    EXPECT_EQ(Verdikt(), "NEPOSOUZENO");
    EXPECT_EQ(Odstin(okno->verdictLabel), "šedá");
    EXPECT_EQ(BarvyKroku().at("AOUT0 → AIN2"), Barva("VYNECHÁNO"));
    EXPECT_EQ(Stav(), "Automatický test: NEPOSOUZENO");
    EXPECT_TRUE(Pripojeno);
}

// Every step passes, then the module stops taking writes: the safe state fails, the tab says
// so and why, and the window lets go of the module.
TEST_F(AutomatickyTest, SafeStateThatFailsAfterPassingStepsIsNoPass)
{
    const std::filesystem::path plan = slozka.path() / "identifikace.json";
    std::ofstream(plan) << R"({"version": 1, "name": "Identifikace",
        "modules": ["VORN-7240", "VORN-7241"],
        "steps": [{"id": "identification", "kind": "identification",
                   "title": "Identifikace modulu"}]})";
    okno->DialogOtevrit = [&](const QString&, const QString&)
    { return QString::fromStdString(plan.string()); };
    PripojitModul(ZDRAVY);
    Klik(okno->loadPlanButton);
    ASSERT_TRUE(okno->PlanTestu.has_value()) << S(okno->planErrorsLabel->text());
    simulator.armFault({sim::Fault::WriteFails, 0, sim::CommandKind::Any, true});
    Spustit();
    EXPECT_EQ(BarvyKroku().at("Identifikace modulu"), Barva("VYHOVUJE"));
    EXPECT_EQ(Verdikt(), "CHYBA");
    const std::string stav = S(okno->safeStateLabel->text());
    EXPECT_EQ(stav.rfind("Bezpečný stav: NEDOSAŽEN – ", 0), 0u) << stav;
    EXPECT_GT(stav.size(), std::string("Bezpečný stav: NEDOSAŽEN – ").size()) << "with its reason";
    simulator.clearFaults();
    Pruchody(1);
    OcekavatOdpojeno();
    EXPECT_NE(Stav().find(" - zařízení odpojeno"), std::string::npos) << Stav();
}

// The fixture and lot go with the run; the attempt is counted from the module's stored runs.
TEST_F(AutomatickyTest, FixtureLotAndAttemptOfTheRun)
{
    EXPECT_EQ(Test_Pokus(okno->CestaHistorie, "312345"), 1);
    EXPECT_FALSE(std::filesystem::exists(okno->CestaHistorie)) << "counting makes no file";
    PripojitModul(ZDRAVY);
    okno->fixtureEdit->setText(QStringLiteral("  ADAPTÉR-3 "));
    okno->lotEdit->setText(QStringLiteral("Z-2026/118"));
    Spustit();
    EXPECT_EQ(ZadaniTestu.Pripravek, "ADAPTÉR-3");
    EXPECT_EQ(ZadaniTestu.Zakazka, "Z-2026/118");
    VirtualniCas::ted += 2000;
    Spustit();
    EXPECT_EQ(Test_Pokus(okno->CestaHistorie, "312345"), 3);
    EXPECT_EQ(Test_Pokus(okno->CestaHistorie, "312345A"), 3) << "by the USB serial too";
    EXPECT_EQ(Test_Pokus(okno->CestaHistorie, "318808"), 1);
    // The edits are locked while a run is under way, like the operator's name.
    bool behem = false;
    PriSpanku = [&]
    {
        if (behem || !PozadavekTestu)
            return;
        behem = true;
        EXPECT_FALSE(okno->fixtureEdit->isEnabled());
        EXPECT_FALSE(okno->lotEdit->isEnabled());
    };
    Spustit();
    EXPECT_TRUE(behem);
    EXPECT_TRUE(okno->fixtureEdit->isEnabled());
    EXPECT_TRUE(okno->lotEdit->isEnabled());
}

TEST_F(AutomatickyTest, ProtocolSavedAsHtmlJsonAndPdfNeverReplacingAFile)
{
    PripojitModul(VADNY);
    EXPECT_FALSE(okno->saveProtocolButton->isEnabled());
    Spustit();
    int dotazu = 0;
    okno->DialogSlozka = [&](const QString&)
    {
        ++dotazu;
        return QString::fromStdString(slozka.path().string());
    };
    Klik(okno->saveProtocolButton);
    Klik(okno->saveProtocolButton);
    EXPECT_EQ(dotazu, 2);

    const std::string jmeno = report::reportStem(*okno->PosledniBeh);
    EXPECT_NE(jmeno.find("318808"), std::string::npos);
    std::set<std::string> ocekavane;
    for (const char* pripona : {"", "-2"})
        for (const char* typ : {".html", ".json", ".pdf"})
            ocekavane.insert("reports/" + jmeno + pripona + std::string(typ));
    EXPECT_EQ(slozka.everything(),
              [&]
              {
                  auto v = ocekavane;
                  v.insert("reports");
                  v.insert("historie.db");
                  return v;
              }());

    std::ifstream pdf(slozka.path() / (jmeno + ".pdf"), std::ios::binary);
    std::string zacatek(5, '\0');
    pdf.read(zacatek.data(), 5);
    EXPECT_EQ(zacatek, "%PDF-");
    std::ifstream html(slozka.path() / (jmeno + ".html"));
    std::stringstream obsah;
    obsah << html.rdbuf();
    EXPECT_NE(obsah.str().find("NEVYHOVUJE"), std::string::npos);
    EXPECT_EQ(Stav().rfind("Protokol uložen: ", 0), 0u) << Stav();
    // The saved protocol is the published JSON report, as the command line writes it.
    std::vector<std::string> protokoly;
    for (const char* pripona : {"", "-2"})
    {
        std::ifstream f(slozka.path() / (jmeno + pripona + ".json"), std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        EXPECT_FALSE(text.str().empty()) << jmeno << pripona;
        protokoly.push_back(text.str());
    }
    schemacheck::expectValidReports(protokoly);
}

} // namespace
} // namespace okno
