// The tab " Automatický test ": the plan in use (built in, or a file), the operator, fixture and
// lot, Start/Stop with the progress, the results with the overall verdict and the safe state,
// "Uložit protokol", and the connected module's past runs. The run itself is the worker's
// (AutomatickyTest.h); here it is prepared, shown and saved.
#include "app/AutomatickyTest.h"
#include "app/Cesty.h"
#include "app/GuiProcedury.h"
#include "app/Ovladace.h"
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "autotest/Session.h"
#include "link/VORN_LKX.h"
#include "report/Lines.h"
#include "report/Report.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPageSize>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>

using namespace ovladace;

namespace
{

// The plan row: the label of the plan in use, the list of built-in plans, "Načíst plán…".
constexpr int PLAN_LABEL_SIRKA = 442;
constexpr QRect PLAN_SEZNAM_MISTO(462, 29, 273, 28);

// A plan file larger than this is not a plan.
constexpr qint64 MAX_PLAN_BAJTU = qint64{1024} * 1024;
// A refused file may bring many faults, each quoting a bit of the file: the label (two lines)
// shows the first of them up to this many characters, its tooltip this many faults.
constexpr qsizetype MAX_ZNAKU_CHYB_PLANU = 200;
constexpr qsizetype MAX_CHYB_V_TIPU = 20;

QString Q(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// At most `znaku` characters, the cut marked "…" and never between the halves of a character
// outside the Basic Multilingual Plane.
QString Zkraceny(const QString& text, qsizetype znaku)
{
    if (text.size() <= znaku)
        return text;
    qsizetype rez = znaku - 1;
    if (rez > 0 && text.at(rez - 1).isHighSurrogate())
        --rez;
    return text.left(rez) + QChar(0x2026);
}

QColor Podklad(autotest::Verdict v)
{
    switch (v)
    {
    case autotest::Verdict::Pass:
        return {0xC6, 0xEB, 0xC6};
    case autotest::Verdict::Fail:
        return {0xF5, 0xB8, 0xB8};
    case autotest::Verdict::Skip:
    case autotest::Verdict::NotJudged:
        return {0xE4, 0xE4, 0xE4};
    case autotest::Verdict::Info: // recorded, not judged: neutral
        return {0xFF, 0xFF, 0xFF};
    case autotest::Verdict::Error:
        break;
    }
    return {0xF8, 0xD4, 0x9A};
}

// The overall verdict, large: green, red, amber for an error, neutral grey for a run that
// judged nothing.
QString StylVerdiktu(autotest::Verdict v)
{
    const char* barva = v == autotest::Verdict::Pass        ? "#1E8C2E"
                        : v == autotest::Verdict::Fail      ? "#C62828"
                        : v == autotest::Verdict::NotJudged ? "#757575"
                                                            : "#C77700";
    return QStringLiteral("QLabel { color: white; background: %1; }").arg(QLatin1String(barva));
}

// The verdict the tab shows for a run: a PASS that left the module outside its safe state is
// no PASS (the module was left in a state nobody knows), whatever a record says.
autotest::Verdict ZobrazenyVerdikt(const autotest::RunResult& beh)
{
    if (beh.overall == autotest::Verdict::Pass && !beh.safeState)
        return autotest::Verdict::Error;
    return beh.overall;
}

QString BezpecnyStav(const autotest::RunResult& beh)
{
    if (beh.safeState)
        return QStringLiteral("Bezpečný stav: dosažen");
    QString text = QStringLiteral("Bezpečný stav: NEDOSAŽEN");
    if (!beh.safeStateFailure.empty())
        text += QStringLiteral(" – ") + Q(beh.safeStateFailure);
    return text;
}

// A results or history table: a visible title row, rows added as the run is shown, scrolling
// when they do not fit; display only.
QTableWidget* Tabulka(QWidget* rodic, const QString& jmeno, const QString& popis,
                      const QRect& misto, const QStringList& sloupce, const std::vector<int>& sirky)
{
    auto* t = new QTableWidget(0, static_cast<int>(sloupce.size()), rodic);
    Pojmenovat(t, jmeno, popis);
    t->setGeometry(misto);
    t->setHorizontalHeaderLabels(sloupce);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(24);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (std::size_t i = 0; i < sirky.size(); ++i)
        t->setColumnWidth(static_cast<int>(i), sirky[i]);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setFocusPolicy(Qt::NoFocus);
    t->setWordWrap(false);
    QPalette paleta = t->palette();
    paleta.setColor(QPalette::Base, paleta.color(QPalette::ToolTipBase));
    t->setPalette(paleta);
    return t;
}

void Radek(QTableWidget* t, const QStringList& texty, const std::vector<QColor>& podklady)
{
    const int r = t->rowCount();
    t->insertRow(r);
    for (int c = 0; c < static_cast<int>(texty.size()); ++c)
    {
        auto* bunka = new QTableWidgetItem(texty[c]);
        bunka->setFlags(Qt::ItemIsEnabled);
        bunka->setToolTip(texty[c]);
        const auto i = static_cast<std::size_t>(c);
        if (i < podklady.size() && podklady[i].isValid())
            bunka->setBackground(podklady[i]);
        t->setItem(r, c, bunka);
    }
}

QString Datum(std::chrono::system_clock::time_point t)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(
        QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

void TForm1::VytvoritTest()
{
    const QFont tahoma15 = PismoPx(QStringLiteral("Tahoma"), 15);
    autoTestTab = new QWidget;
    Pojmenovat(autoTestTab, QStringLiteral("autoTestTab"), QStringLiteral("Automatický test"));
    PageControl1->addTab(autoTestTab, QStringLiteral(" Automatický test "));

    planGroup = Skupina(autoTestTab, QStringLiteral("planGroup"), QStringLiteral(" Zkušební plán "),
                        QRect(16, 12, 913, 100));
    planLabel = new QLabel(planGroup);
    Pojmenovat(planLabel, QStringLiteral("planLabel"), QStringLiteral("Použitý plán"));
    planLabel->setGeometry(16, 32, PLAN_LABEL_SIRKA, 24);
    // The built-in plans by their names, the production plan first; the key rides along.
    builtinPlanCombo = Seznam(planGroup, QStringLiteral("builtinPlanCombo"),
                              QStringLiteral("Vestavěný plán"), PLAN_SEZNAM_MISTO);
    for (const autotest::BuiltinPlan& b : autotest::builtinPlans())
    {
        const std::optional<autotest::Plan> plan = autotest::builtinPlan(b.key);
        builtinPlanCombo->addItem(plan ? Q(plan->name) : Q(b.key), Q(b.key));
    }
    // Shown while a plan file is in use: the list then names no plan.
    builtinPlanCombo->setPlaceholderText(QStringLiteral("Vestavěný plán…"));
    loadPlanButton = Tlacitko(planGroup, QStringLiteral("loadPlanButton"),
                              QStringLiteral("Načíst plán…"), QRect(747, 28, 150, 30));
    planErrorsLabel = new QLabel(planGroup);
    Pojmenovat(planErrorsLabel, QStringLiteral("planErrorsLabel"), QStringLiteral("Chyby plánu"));
    planErrorsLabel->setGeometry(16, 62, 881, 32);
    planErrorsLabel->setWordWrap(true);
    planErrorsLabel->setStyleSheet(QStringLiteral("QLabel { color: #C62828; }"));

    runGroup = Skupina(autoTestTab, QStringLiteral("runGroup"), QStringLiteral(" Zkouška "),
                       QRect(16, 124, 913, 110));
    operatorLabel =
        Popisek(runGroup, QStringLiteral("operatorLabel"), QStringLiteral("Obsluha"), 16, 37);
    operatorEdit = new QLineEdit(runGroup);
    Pojmenovat(operatorEdit, QStringLiteral("operatorEdit"), QStringLiteral("Obsluha"));
    operatorEdit->setGeometry(85, 33, 300, 26);
    operatorEdit->setMaxLength(100);
    operatorLabel->setBuddy(operatorEdit);
    fixtureLabel =
        Popisek(runGroup, QStringLiteral("fixtureLabel"), QStringLiteral("Přípravek"), 402, 37);
    fixtureEdit = new QLineEdit(runGroup);
    Pojmenovat(fixtureEdit, QStringLiteral("fixtureEdit"), QStringLiteral("Přípravek"));
    fixtureEdit->setGeometry(474, 33, 130, 26);
    fixtureEdit->setMaxLength(100);
    fixtureLabel->setBuddy(fixtureEdit);
    lotLabel = Popisek(runGroup, QStringLiteral("lotLabel"), QStringLiteral("Zakázka"), 618, 37);
    lotEdit = new QLineEdit(runGroup);
    Pojmenovat(lotEdit, QStringLiteral("lotEdit"), QStringLiteral("Zakázka"));
    lotEdit->setGeometry(680, 33, 120, 26);
    lotEdit->setMaxLength(100);
    lotLabel->setBuddy(lotEdit);
    runTestButton = Tlacitko(runGroup, QStringLiteral("runTestButton"), QStringLiteral("Start"),
                             QRect(814, 30, 75, 30), true);
    testProgressBar = new QProgressBar(runGroup);
    Pojmenovat(testProgressBar, QStringLiteral("testProgressBar"),
               QStringLiteral("Průběh zkoušky"));
    testProgressBar->setGeometry(16, 72, 560, 24);
    testProgressBar->setRange(0, 1);
    testProgressBar->setValue(0);
    testProgressBar->setFormat(QStringLiteral("%v / %m"));
    stepLabel = new QLabel(runGroup);
    Pojmenovat(stepLabel, QStringLiteral("stepLabel"), QStringLiteral("Probíhající krok"));
    stepLabel->setGeometry(590, 73, 307, 22);

    resultGroup = Skupina(autoTestTab, QStringLiteral("resultGroup"), QStringLiteral(" Výsledek "),
                          QRect(16, 246, 913, 420));
    verdictLabel = new QLabel(resultGroup);
    Pojmenovat(verdictLabel, QStringLiteral("verdictLabel"), QStringLiteral("Celkový výsledek"));
    verdictLabel->setGeometry(16, 28, 881, 56);
    verdictLabel->setAlignment(Qt::AlignCenter);
    verdictLabel->setFont(PismoPx(QStringLiteral("Tahoma"), 34, true));
    resultsGrid =
        Tabulka(resultGroup, QStringLiteral("resultsGrid"), QStringLiteral("Výsledky kroků"),
                QRect(16, 94, 881, 280),
                {QStringLiteral("Krok"), QStringLiteral("Měření"), QStringLiteral("Naměřeno"),
                 QStringLiteral("Meze"), QStringLiteral("Výsledek")},
                {210, 290, 110, 140, 115});
    resultsGrid->setFont(tahoma15);
    safeStateLabel = new QLabel(resultGroup);
    Pojmenovat(safeStateLabel, QStringLiteral("safeStateLabel"), QStringLiteral("Bezpečný stav"));
    safeStateLabel->setGeometry(16, 386, 715, 22);
    saveProtocolButton = Tlacitko(resultGroup, QStringLiteral("saveProtocolButton"),
                                  QStringLiteral("Uložit protokol"), QRect(747, 382, 150, 30));
    saveProtocolButton->setEnabled(false);

    historyGroup = Skupina(autoTestTab, QStringLiteral("historyGroup"),
                           QStringLiteral(" Historie modulu "), QRect(16, 678, 913, 200));
    historyGrid = Tabulka(historyGroup, QStringLiteral("historyGrid"),
                          QStringLiteral("Historie zkoušek modulu"), QRect(16, 28, 881, 160),
                          {QStringLiteral("Datum a čas"), QStringLiteral("Výsledek"),
                           QStringLiteral("Obsluha"), QStringLiteral("Plán")},
                          {190, 170, 260, 240});
    historyGrid->setFont(tahoma15);

    DialogOtevrit = [this](const QString& titulek, const QString& filtr)
    { return QFileDialog::getOpenFileName(this, titulek, QString(), filtr); };
    DialogSlozka = [this](const QString& titulek)
    { return QFileDialog::getExistingDirectory(this, titulek); };
    DialogUlozit = [this](const QString& titulek, const QString& navrh, const QString& filtr)
    { return QFileDialog::getSaveFileName(this, titulek, navrh, filtr); };

    // Activated, not changed: choosing the same plan again after a file brings it back.
    connect(builtinPlanCombo, &QComboBox::activated, this, &TForm1::builtinPlanChosen);
    connect(loadPlanButton, &QAbstractButton::clicked, this, &TForm1::loadPlanClick);
    connect(runTestButton, &QAbstractButton::clicked, this, &TForm1::runTestClick);
    connect(saveProtocolButton, &QAbstractButton::clicked, this, &TForm1::saveProtocolClick);

    const int vychozi = builtinPlanCombo->findData(Q(autotest::kDefaultPlanKey));
    builtinPlanCombo->setCurrentIndex(vychozi);
    builtinPlanChosen(vychozi);
}

void TForm1::ZobrazitPlan(const QString& popis, const QStringList& chyby)
{
    planLabel->setText(QStringLiteral("Plán: ") + popis);
    if (chyby.isEmpty())
    {
        planErrorsLabel->clear();
        planErrorsLabel->setToolTip(QString());
    }
    else
    {
        planErrorsLabel->setText(
            Zkraceny(QStringLiteral("Plán nelze použít: ") + chyby.join(QStringLiteral("; ")),
                     MAX_ZNAKU_CHYB_PLANU));
        QStringList tip = chyby.mid(0, MAX_CHYB_V_TIPU);
        if (chyby.size() > MAX_CHYB_V_TIPU)
            tip.push_back(QStringLiteral("… a dalších %1").arg(chyby.size() - MAX_CHYB_V_TIPU));
        planErrorsLabel->setToolTip(tip.join(QLatin1Char('\n')));
    }
    runTestButton->setEnabled(TestLzeSpustit());
}

bool TForm1::TestLzeSpustit() const
{
    // "Restart modulu" is enabled exactly while connected with no activity running: every
    // activity's Start disables it with the other groups.
    return Pripojeno && PlanTestu.has_value() && Button3->isEnabled() && !PozadavekTestu;
}

void TForm1::builtinPlanChosen(int index)
{
    if (index < 0)
        return;
    const std::string klic = builtinPlanCombo->itemData(index).toString().toStdString();
    PlanTestu = autotest::builtinPlan(klic);
    if (!PlanTestu)
    {
        ZobrazitPlan(builtinPlanCombo->itemText(index),
                     {QStringLiteral("vestavěný plán nelze načíst")});
        return;
    }
    ZobrazitPlan(QStringLiteral("%1 (vestavěný, kroků: %2)")
                     .arg(Q(PlanTestu->name))
                     .arg(PlanTestu->steps.size()),
                 {});
}

void TForm1::loadPlanClick()
{
    const QString soubor =
        DialogOtevrit(QStringLiteral("Načíst zkušební plán"),
                      QStringLiteral("Zkušební plány (*.json);;Všechny soubory (*)"));
    if (soubor.isEmpty())
        return;
    const QString jmeno = QFileInfo(soubor).fileName();
    builtinPlanCombo->setCurrentIndex(-1);
    // A refused file leaves no plan: Start stays disabled until a valid one is chosen.
    PlanTestu.reset();
    QFile f(soubor);
    if (!f.open(QIODevice::ReadOnly))
    {
        ZobrazitPlan(jmeno, {QStringLiteral("soubor nelze číst (%1)").arg(f.errorString())});
        return;
    }
    if (f.size() > MAX_PLAN_BAJTU)
    {
        ZobrazitPlan(jmeno, {QStringLiteral("soubor je větší než 1 MiB")});
        return;
    }
    const QByteArray obsah = f.read(MAX_PLAN_BAJTU + 1);
    autotest::PlanParse plan = autotest::parsePlan(
        std::string_view(obsah.constData(), static_cast<std::size_t>(obsah.size())));
    if (!plan.plan)
    {
        QStringList chyby;
        for (const std::string& c : plan.errors)
            chyby.push_back(Q(c));
        ZobrazitPlan(jmeno, chyby);
        return;
    }
    PlanTestu = std::move(*plan.plan);
    ZobrazitPlan(QStringLiteral("%1 (%2, kroků: %3)")
                     .arg(Q(PlanTestu->name), jmeno)
                     .arg(PlanTestu->steps.size()),
                 {});
}

void TForm1::runTestClick()
{
    if (runTestButton->text() != QStringLiteral("Start"))
    {
        // The run stops before its next exchange; its result, handed over by the worker,
        // brings the controls back.
        ZastavitTest = true;
        runTestButton->setEnabled(false);
        stepLabel->setText(QStringLiteral("Zkouška se přerušuje…"));
        return;
    }
    if (!TestLzeSpustit())
        return;
    std::filesystem::path historie = CestaHistorie;
    if (historie.empty())
    {
        const history::Result<std::filesystem::path> p = history::defaultPath();
        if (!p.ok())
        {
            // A run that could not be kept is not made.
            Status(QStringLiteral("Historie výsledků není kde uložit: %1").arg(Q(p.error)));
            return;
        }
        historie = *p.value;
    }
    ZadaniTestu.Plan = *PlanTestu;
    ZadaniTestu.Obsluha = operatorEdit->text().trimmed().toStdString();
    ZadaniTestu.Pripravek = fixtureEdit->text().trimmed().toStdString();
    ZadaniTestu.Zakazka = lotEdit->text().trimmed().toStdString();
    ZadaniTestu.Modul = ModulTestu;
    ZadaniTestu.Historie = historie;
    ZadaniTestu.Cislo = ++cisloTestu_;

    resultsGrid->setRowCount(0);
    verdictLabel->clear();
    verdictLabel->setStyleSheet(QString());
    verdictLabel->setToolTip(QString());
    safeStateLabel->clear();
    safeStateLabel->setToolTip(QString());
    testProgressBar->setRange(0, static_cast<int>(PlanTestu->steps.size()));
    testProgressBar->setValue(0);
    stepLabel->setText(QStringLiteral("Zkouška začíná…"));

    ZakazatOvladani();
    for (QWidget* w :
         std::initializer_list<QWidget*>{builtinPlanCombo, loadPlanButton, operatorEdit,
                                         fixtureEdit, lotEdit, saveProtocolButton})
        w->setEnabled(false);
    runTestButton->setEnabled(true);
    runTestButton->setText(QStringLiteral("Stop"));
    Status(QStringLiteral("Probíhá automatický test…"));
    ZastavitTest = false;
    PozadavekTestu = true;
}

void Test_OznamitPrubeh(std::uint64_t cislo, const autotest::Progress& prubeh)
{
    const std::size_t krok = prubeh.step;
    const std::size_t pocet = prubeh.count;
    const QString titulek = Q(prubeh.title);
    QMetaObject::invokeMethod(
        Form1, [cislo, krok, pocet, titulek] { Form1->TestPrubeh(cislo, krok, pocet, titulek); },
        Qt::QueuedConnection);
}

void TForm1::TestPrubeh(std::uint64_t cislo, std::size_t krok, std::size_t pocet,
                        const QString& titulek)
{
    if (cislo != cisloTestu_ || cislo == zobrazenyBeh_)
        return;
    testProgressBar->setRange(0, static_cast<int>(pocet));
    testProgressBar->setValue(static_cast<int>(krok) - 1);
    stepLabel->setText(QStringLiteral("Krok %1 z %2: %3").arg(krok).arg(pocet).arg(titulek));
}

void ZobrazVysledekTestu(const char*)
{
    Form1->TestVysledek();
}

void TForm1::TestVysledek()
{
    const TVysledekTestu& v = Test_Vysledek();
    const autotest::RunResult& beh = v.Beh;
    PosledniBeh = beh;
    zobrazenyBeh_ = v.Cislo;

    resultsGrid->setRowCount(0);
    int prvniVadny = -1; // the first row that did not pass, scrolled into view
    auto oznacit = [&prvniVadny, this](autotest::Verdict v)
    {
        if (prvniVadny < 0 && (v == autotest::Verdict::Fail || v == autotest::Verdict::Error))
            prvniVadny = resultsGrid->rowCount() - 1;
    };
    for (const autotest::StepResult& s : beh.steps)
    {
        const QColor krok = Podklad(s.verdict);
        bool prvni = true;
        for (const autotest::Measurement& m : s.measurements)
        {
            Radek(resultsGrid,
                  {prvni ? Q(s.title) : QString(), Q(m.name),
                   Q(report::measuredText(m, report::Decimal::Comma)),
                   Q(report::limitsText(m, report::Decimal::Comma)),
                   Q(report::czechVerdict(m.verdict))},
                  {krok, {}, {}, {}, Podklad(m.verdict)});
            oznacit(m.verdict);
            prvni = false;
        }
        // Why a step was skipped or ended in error; a step without values shows its verdict. A
        // step of values that are only recorded has nothing to add to them.
        if (s.measurements.empty() ||
            (!s.message.empty() && s.verdict != autotest::Verdict::Pass &&
             s.verdict != autotest::Verdict::Fail && s.verdict != autotest::Verdict::Info))
        {
            Radek(resultsGrid,
                  {prvni ? Q(s.title) : QString(), Q(s.message), QString(), QString(),
                   Q(report::czechVerdict(s.verdict))},
                  {krok, {}, {}, {}, krok});
            oznacit(s.verdict);
        }
    }
    if (prvniVadny >= 0)
    {
        // The rows' layout is otherwise left for later, and the scroll range with it.
        resultsGrid->doItemsLayout();
        resultsGrid->scrollToItem(resultsGrid->item(prvniVadny, 0),
                                  QAbstractItemView::PositionAtTop);
    }

    const autotest::Verdict verdikt = ZobrazenyVerdikt(beh);
    const QString bezpecny = BezpecnyStav(beh);
    verdictLabel->setText(Q(report::czechVerdict(verdikt)));
    verdictLabel->setStyleSheet(StylVerdiktu(verdikt));
    verdictLabel->setToolTip(beh.safeState ? QString() : bezpecny);
    safeStateLabel->setText(bezpecny);
    safeStateLabel->setToolTip(bezpecny);
    safeStateLabel->setStyleSheet(beh.safeState ? QString()
                                                : QStringLiteral("QLabel { color: #C62828; }"));
    testProgressBar->setRange(0, static_cast<int>(beh.steps.size()));
    testProgressBar->setValue(static_cast<int>(beh.steps.size()));
    QString konec = beh.cancelled ? QStringLiteral("Zkouška přerušena obsluhou")
                                  : QStringLiteral("Zkouška dokončena");
    if (!beh.safeState)
        konec += QStringLiteral("; modul nelze uvést do bezpečného stavu");
    if (!v.ChybaHistorie.empty())
        konec += QStringLiteral("; výsledek není v historii: ") + Q(v.ChybaHistorie);
    stepLabel->setText(konec);
    stepLabel->setToolTip(konec);

    if (Pripojeno && Test_Serial(ModulTestu) == Test_Serial(beh.module))
        ZobrazitHistorii(v.ChybaHistorie.empty() || !v.Historie.empty() ? &v.Historie : nullptr,
                         Q(v.ChybaHistorie));

    // A result of an older Start (the module was disconnected meanwhile and a new run asked
    // for) leaves the controls to the run under way.
    if (v.Cislo != cisloTestu_)
        return;
    runTestButton->setText(QStringLiteral("Start"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{builtinPlanCombo, loadPlanButton, operatorEdit,
                                         fixtureEdit, lotEdit, saveProtocolButton})
        w->setEnabled(true);
    // After a failed exchange the disconnect follows at once; nothing is enabled before it.
    if (Pripojeno && Test_ChybaSpojeni().empty())
    {
        PovolitOvladani();
        Status(QStringLiteral("Automatický test: %1").arg(Q(report::czechVerdict(verdikt))));
    }
}

void TForm1::ZobrazitHistorii(const std::vector<history::StoredRun>* behy, const QString& chyba)
{
    historyGrid->setRowCount(0);
    if (behy == nullptr)
    {
        Radek(historyGrid, {QStringLiteral("Historie nedostupná: ") + chyba}, {});
        return;
    }
    for (const history::StoredRun& b : *behy)
    {
        // The stored verdict as it is: a record older than the safe state's outcome has none.
        QString verdikt = Q(report::czechVerdict(b.run.overall));
        if (b.run.cancelled)
            verdikt += QStringLiteral(" (přerušeno)");
        Radek(historyGrid, {Datum(b.run.start), verdikt, Q(b.run.operatorName), Q(b.run.planName)},
              {{}, Podklad(b.run.overall)});
    }
}

void TForm1::TestPripojen(const TVORNLKX_Info& info, int index)
{
    autotest::FoundModule modul;
    if (index >= 0 && static_cast<std::size_t>(index) < VORNLKX_MAX_MODULU)
    {
        const TDiagData& d = VORNLKX_Data.DiagData[static_cast<std::size_t>(index)];
        modul.index = index;
        modul.usbSerial = d.SerialNumber;
        modul.usbDescription = d.Description;
    }
    ModulTestu = autotest::identityOf(info, modul);

    std::filesystem::path cesta = CestaHistorie;
    QString chyba;
    if (cesta.empty())
    {
        const history::Result<std::filesystem::path> p = history::defaultPath();
        if (p.ok())
            cesta = *p.value;
        else
            chyba = Q(p.error);
    }
    if (cesta.empty())
    {
        ZobrazitHistorii(nullptr, chyba);
        return;
    }
    const history::Result<std::vector<history::StoredRun>> behy =
        Test_Historie(cesta, Test_Serial(ModulTestu));
    ZobrazitHistorii(behy.ok() ? &*behy.value : nullptr, Q(behy.error));
}

void TForm1::TestOdpojen()
{
    // A run under way has been stopped by the disconnect; its result may still come and is
    // shown, but the controls are the disconnected window's.
    runTestButton->setText(QStringLiteral("Start"));
    for (QWidget* w : std::initializer_list<QWidget*>{builtinPlanCombo, loadPlanButton,
                                                      operatorEdit, fixtureEdit, lotEdit})
        w->setEnabled(true);
    saveProtocolButton->setEnabled(PosledniBeh.has_value());
    historyGrid->setRowCount(0);
    ModulTestu = autotest::ModuleIdentity{};
}

void TForm1::saveProtocolClick()
{
    if (!PosledniBeh)
        return;
    const QString slozka = DialogSlozka(QStringLiteral("Uložit protokol do složky"));
    if (slozka.isEmpty())
        return;
    static constexpr report::Format formaty[] = {report::Format::Json, report::Format::Html};
    const report::Written zapsano =
        report::writeReports(Cesta_ZTextu(slozka), *PosledniBeh, formaty);
    if (!zapsano.ok())
    {
        Status(QStringLiteral("Protokol nelze uložit: %1").arg(Q(zapsano.error)));
        return;
    }
    std::filesystem::path html;
    for (const auto& p : zapsano.paths)
        if (p.extension() == ".html")
            html = p;

    // The PDF beside the HTML, under the same name; like them, it never replaces a file.
    std::filesystem::path pdf = html;
    pdf.replace_extension(".pdf");
    QFile f(Cesta_Text(pdf));
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    {
        Status(QStringLiteral("Protokol uložen bez PDF (%1): %2")
                   .arg(f.errorString(), Cesta_Text(html)));
        return;
    }
    {
        QPdfWriter pdfWriter(&f);
        pdfWriter.setPageSize(QPageSize(QPageSize::A4));
        pdfWriter.setResolution(150);
        pdfWriter.setTitle(QStringLiteral("Protokol o zkoušce modulu"));
        pdfWriter.setCreator(QStringLiteral("VORN-7240/1 - test modulu"));
        QTextDocument dokument;
        dokument.setHtml(Q(report::htmlReport(*PosledniBeh)));
        dokument.print(&pdfWriter);
    }
    f.close();
    if (f.error() != QFileDevice::NoError)
    {
        const QString proc = f.errorString();
        f.remove();
        Status(QStringLiteral("Protokol uložen bez PDF (%1): %2").arg(proc, Cesta_Text(html)));
        return;
    }
    Status(QStringLiteral("Protokol uložen: %1 (+ .json, .pdf)").arg(Cesta_Text(html)));
}
