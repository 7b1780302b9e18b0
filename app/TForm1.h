// The main window: one fixed-size form with three tabs. Its code is split by panel:
//   TForm1_Rozvrzeni.cpp  the designed layout (controls, texts, geometry, fonts, grids)
//   TForm1_Start.cpp      FormCreate, FormClose, Konec, the groups of test controls
//   TForm1_Pripojeni.cpp  search, connect/disconnect, restart, the identification grid
//   TForm1_AIN.cpp        analog-input Start/Stop, ZobrazAIN, StringGrid100DrawCell
//   TForm1_AOUT.cpp       analog-output entries and presets
//   TForm1_DIO.cpp        XDIN, DIN, the DOUT check boxes, the walking-bit test and its step
//   TForm1_Prubeh.cpp     the live AIN trend and its statistics below the XDIN group
//   TForm1_Test.cpp       the tab " Automatický test ": plan, run, results, protocol, history
// The hand-over that runs the worker's GUI procedures, and the procedures that report failures
// and restarts, are in GuiProcedury.cpp.
#pragma once

#include "app/PrubehAIN.h"
#include "autotest/Plan.h"
#include "autotest/Result.h"

#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class THP_Thread;
class TGrafAIN;
struct TVORNLKX_Info;
namespace history
{
struct StoredRun;
}

class TForm1 : public QWidget
{
public:
    // Builds the window and its controls. FormCreate is the caller's: the program runs it at
    // once, tests when their simulator is in place.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Designed controls, by their designer names.
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel0 = nullptr; // panel 0 of StatusBar1
    QPushButton* Button1 = nullptr; // Konec
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet5 = nullptr;

    QGroupBox* GroupBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button4 = nullptr; // Vyhledat
    QPushButton* Button3 = nullptr; // Restart modulu
    QPushButton* Button2 = nullptr; // Připojit / Odpojit
    QGroupBox* GroupBox2 = nullptr;
    QTableWidget* StringGrid1 = nullptr;

    QGroupBox* GroupBox100 = nullptr;
    QTableWidget* StringGrid100 = nullptr;
    QLabel* Label100 = nullptr;
    QComboBox* ComboBox100 = nullptr;
    QLabel* Label109 = nullptr;
    QComboBox* ComboBox101 = nullptr;
    QPushButton* Button100 = nullptr;

    QGroupBox* GroupBox120 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit120 = nullptr;
    QLineEdit* Edit121 = nullptr;
    std::array<QPushButton*, 12> ButtonyAOUT{}; // Button121 .. Button132

    QGroupBox* GroupBox140 = nullptr;
    QTableWidget* StringGrid140 = nullptr;
    QPushButton* Button140 = nullptr;

    QGroupBox* GroupBox400 = nullptr;
    QTableWidget* StringGrid400 = nullptr;
    QPushButton* Button400 = nullptr;
    QGroupBox* GroupBox401 = nullptr;
    QTableWidget* StringGrid401 = nullptr;
    QPushButton* Button401 = nullptr;
    std::array<QCheckBox*, 8> CheckBoxy{}; // CheckBox400 .. CheckBox407

    // Beside the designed window: the live AIN trend in the free area of "  VORN-7240 / 41 ".
    QGroupBox* trendGroup = nullptr;
    TGrafAIN* trendChart = nullptr;         // volts of the last 10 s, one colour per channel
    QTableWidget* trendStatsGrid = nullptr; // statistics per channel over the same 10 s
    QPushButton* saveTrendButton = nullptr; // Uložit průběh
    QTimer* TimerPrubehu = nullptr;         // repaints while in view and samples come, <= 20 Hz
    TPrubehAIN PrubehAIN;                   // appended in ZobrazAIN's hand-over, GUI thread only

    // Beside the designed window: the fourth tab, " Automatický test ".
    QWidget* autoTestTab = nullptr;
    QGroupBox* planGroup = nullptr;        // Zkušební plán
    QLabel* planLabel = nullptr;           // the plan in use
    QComboBox* builtinPlanCombo = nullptr; // the built-in plans, by name
    QPushButton* loadPlanButton = nullptr; // Načíst plán…
    QLabel* planErrorsLabel = nullptr;     // why a plan file is refused
    QGroupBox* runGroup = nullptr;         // Zkouška
    QLabel* operatorLabel = nullptr;       // Obsluha
    QLineEdit* operatorEdit = nullptr;     // the operator
    QLabel* fixtureLabel = nullptr;        // Přípravek
    QLineEdit* fixtureEdit = nullptr;      // the test adapter's identifier
    QLabel* lotLabel = nullptr;            // Zakázka
    QLineEdit* lotEdit = nullptr;          // production order or lot
    QPushButton* runTestButton = nullptr;  // Start / Stop
    QProgressBar* testProgressBar = nullptr;
    QLabel* stepLabel = nullptr;               // the step under way
    QGroupBox* resultGroup = nullptr;          // Výsledek
    QLabel* verdictLabel = nullptr;            // VYHOVUJE / NEVYHOVUJE / CHYBA / NEPOSOUZENO, large
    QTableWidget* resultsGrid = nullptr;       // one row per measurement
    QLabel* safeStateLabel = nullptr;          // whether the module was left in its safe state
    QPushButton* saveProtocolButton = nullptr; // Uložit protokol
    QGroupBox* historyGroup = nullptr;         // Historie modulu
    QTableWidget* historyGrid = nullptr;       // the connected module's runs, newest first

    // The plan for the next run; empty while a refused plan file is chosen.
    std::optional<autotest::Plan> PlanTestu;
    // The connected module as the test and the history know it; set by the connect.
    autotest::ModuleIdentity ModulTestu;
    // The run the tab shows, for "Uložit protokol".
    std::optional<autotest::RunResult> PosledniBeh;
    // The results history; the per-user default unless a test points it elsewhere.
    std::filesystem::path CestaHistorie;

    // File dialogs, replaceable so that tests choose a file without a modal dialog. Each gives
    // the chosen path, or an empty text when the user cancelled.
    std::function<QString(const QString& titulek, const QString& filtr)> DialogOtevrit;
    std::function<QString(const QString& titulek)> DialogSlozka;
    std::function<QString(const QString& titulek, const QString& navrh, const QString& filtr)>
        DialogUlozit;

    // The one worker, from FormCreate to FormClose.
    THP_Thread* Vlakno = nullptr;

    // Status panel 0; `hned` repaints the status bar at once, for texts that must show before a
    // blocking step.
    void Status(const QString& text, bool hned = false);
    QString StatusText() const;

    // Events.
    void FormCreate();
    void FormClose();
    void Button1Click();
    void Button4Click();
    void Button2Click();
    void Button3Click();
    void Button100Click();
    void AOUTZapsatClick(int vystup);             // Button121 (0), Button127 (1)
    void AOUTPresetClick(int vystup, int preset); // Button122..126, Button128..132
    void Button140Click();
    void Button400Click();
    void Button401Click();
    void CheckBoxClick(int n); // CheckBox400 + n, also on programmatic changes
    void StringGrid100DrawCell(int sloupec, int radek, const QRect& obdelnik);

    // The live trend.
    void saveTrendClick();   // Uložit průběh
    void PrubehTik();        // the repaint timer: only in view and only when changed
    void PrubehNoveVzorky(); // ZobrazAIN appended samples: the timer runs if the trend is in view
    void PrubehNovy();       // AIN Start: the trend starts afresh

    // The automatic test.
    void builtinPlanChosen(int index);                       // a built-in plan
    void loadPlanClick();                                    // a plan file
    void runTestClick();                                     // Start / Stop
    void saveProtocolClick();                                // Uložit protokol
    void TestPripojen(const TVORNLKX_Info& info, int index); // the connect, GUI thread
    void TestOdpojen();                                      // the disconnect
    // The progress of run `cislo`; stale posts (of an older run, or after its result) are dropped.
    void TestPrubeh(std::uint64_t cislo, std::size_t krok, std::size_t pocet,
                    const QString& titulek);
    void TestVysledek(); // ZobrazVysledekTestu
    // Start enabled: connected, a valid plan, nothing else running.
    bool TestLzeSpustit() const;

    // The connection panel's disconnect; also run by the worker's GUI procedures.
    void Odpojit();

protected:
    void closeEvent(QCloseEvent* udalost) override;
    bool eventFilter(QObject* objekt, QEvent* udalost) override;

private:
    void VytvoritOvladaci(); // TForm1_Rozvrzeni.cpp
    void VytvoritPrubeh();   // TForm1_Prubeh.cpp
    void VytvoritTest();     // TForm1_Test.cpp
    void ZobrazitPlan(const QString& popis, const QStringList& chyby);
    void ZobrazitHistorii(const std::vector<history::StoredRun>* behy, const QString& chyba);
    void StatistikaPrubehu();
    void PrubehViditelny(bool ano);                     // the trend came into view or left it
    std::uint64_t cisloTestu_ = 0;                      // Starts of the automatic test so far
    std::uint64_t zobrazenyBeh_ = 0;                    // the Start whose result is shown
    bool prubehVidet_ = false;                          // the trend's group is in view
    std::uint64_t nakreslenaVerze_ = ~std::uint64_t{0}; // the trend's version last painted
    std::uint64_t statistikaVerze_ = ~std::uint64_t{0}; // ... and last in the statistics
    int tikuStatistiky_ = 0; // repaint ticks since the statistics were written
    // ComboBox1 as the search sees its module list.
    struct TSeznamModulu SeznamModulu();
    void Pripojit();
    bool zavreno_ = false;
};
