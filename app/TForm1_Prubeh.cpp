// The live AIN trend below the XDIN group: the last 10 s of the measurement, its statistics per
// channel, and "Uložit průběh". The worker's hand-over (ZobrazAIN) only appends the pass's
// samples; the trend is repainted from a timer, at most 20 times a second, only in view and only
// while samples come.
#include "app/GrafAIN.h"
#include "app/MereniAIN.h"
#include "app/Ovladace.h"
#include "app/TForm1.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>

using namespace ovladace;

namespace
{

// 20 Hz: smoother than the eye needs for a 10 s trend, and a small share of the GUI thread.
constexpr int PERIODA_PREKRESLENI_MS = 50;
// The figures are rewritten every fifth tick (4 times a second): readable, not flickering.
constexpr int TIKU_STATISTIKY = 5;
constexpr int RADKU_STATISTIKY = 7;

} // namespace

void TForm1::VytvoritPrubeh()
{
    const QFont tahoma15 = PismoPx(QStringLiteral("Tahoma"), 15);
    trendGroup =
        Skupina(TabSheet2, QStringLiteral("trendGroup"),
                QStringLiteral(" Průběh AIN za posledních 10 s "), QRect(16, 404, 913, 474));
    trendChart = new TGrafAIN(PrubehAIN, trendGroup);
    Pojmenovat(trendChart, QStringLiteral("trendChart"), QStringLiteral("Průběh AIN0 až AIN3"));
    trendChart->setGeometry(16, 28, 881, 250);
    trendChart->setFont(PismoPx(QStringLiteral("Tahoma"), 12));

    trendStatsGrid = Mrizka(trendGroup, QStringLiteral("trendStatsGrid"),
                            QStringLiteral("Statistika průběhu AIN"), QRect(16, 290, 681, 175), 5,
                            RADKU_STATISTIKY, QSize(200, 24), true, true, tahoma15);
    // Value columns narrower than the titles' column.
    for (int c = 1; c < 5; ++c)
        trendStatsGrid->setColumnWidth(c, 120);
    static const char* const tituly[RADKU_STATISTIKY] = {
        "",
        "Střední hodnota [V]",
        "Směrodatná odchylka σ [V]",
        "Špička–špička [V]",
        "Minimum [V]",
        "Maximum [V]",
        "Bity bez šumu",
    };
    for (int r = 0; r < RADKU_STATISTIKY; ++r)
        trendStatsGrid->item(r, 0)->setText(QString::fromUtf8(tituly[r]));
    for (int k = 0; k < 4; ++k)
    {
        QTableWidgetItem* t = trendStatsGrid->item(0, k + 1);
        t->setText(QStringLiteral("AIN%1").arg(k));
        t->setForeground(TGrafAIN::Barvy()[static_cast<std::size_t>(k)]);
        t->setTextAlignment(Qt::AlignCenter);
        for (int r = 1; r < RADKU_STATISTIKY; ++r)
            trendStatsGrid->item(r, k + 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    saveTrendButton = Tlacitko(trendGroup, QStringLiteral("saveTrendButton"),
                               QStringLiteral("Uložit průběh"), QRect(737, 290, 160, 30));
    connect(saveTrendButton, &QAbstractButton::clicked, this, &TForm1::saveTrendClick);

    TimerPrubehu = new QTimer(this);
    TimerPrubehu->setInterval(PERIODA_PREKRESLENI_MS);
    connect(TimerPrubehu, &QTimer::timeout, this, &TForm1::PrubehTik);
    // The timer runs only while the trend is in view (its tab shown, the window not minimised)
    // and samples come; connected and idle, the trend has nothing to show and the GUI thread
    // sleeps.
    trendGroup->installEventFilter(this);
}

void TForm1::PrubehNovy()
{
    const auto kod = static_cast<std::uint8_t>(ComboBox100->currentIndex() + 1);
    PrubehAIN.Vymazat(AIN_PlnyRozsah(kod), ComboBox101->currentIndex() == 0 ? 16 : 24);
    tikuStatistiky_ = TIKU_STATISTIKY;
    PrubehTik();
}

void TForm1::PrubehViditelny(bool ano)
{
    prubehVidet_ = ano;
    if (!ano)
    {
        TimerPrubehu->stop();
        return;
    }
    // In view again: picture and figures at once; the next sample starts the timer.
    tikuStatistiky_ = TIKU_STATISTIKY;
    PrubehTik();
}

void TForm1::PrubehNoveVzorky()
{
    if (prubehVidet_ && !TimerPrubehu->isActive())
        TimerPrubehu->start();
}

void TForm1::PrubehTik()
{
    if (!trendGroup->isVisible())
    {
        TimerPrubehu->stop();
        return;
    }
    const std::uint64_t verze = PrubehAIN.Verze();
    const bool nove = verze != nakreslenaVerze_;
    if (nove)
    {
        nakreslenaVerze_ = verze;
        trendChart->update();
    }
    ++tikuStatistiky_;
    // While samples come, every fifth tick; once they stop, at the next tick, so that a frozen
    // trend shows the figures of all its samples.
    if (verze != statistikaVerze_ && (!nove || tikuStatistiky_ >= TIKU_STATISTIKY))
    {
        statistikaVerze_ = verze;
        tikuStatistiky_ = 0;
        StatistikaPrubehu();
    }
    // Nothing came since the last tick and the figures hold every sample: nothing to show until
    // the next sample, which starts the timer again.
    if (!nove && verze == statistikaVerze_)
        TimerPrubehu->stop();
}

void TForm1::StatistikaPrubehu()
{
    const QLocale mistni;
    for (std::size_t k = 0; k < PRUBEH_KANALU; ++k)
    {
        const TStatistikaPrubehu s = PrubehAIN.Statistika(k);
        const int c = static_cast<int>(k) + 1;
        auto volty = [&mistni](double v) { return mistni.toString(v, 'f', 6); };
        const QString texty[RADKU_STATISTIKY - 1] = {
            volty(s.Hodnoty.mean), volty(s.Hodnoty.sigma), volty(s.SpickaSpicka),
            volty(s.Hodnoty.min),  volty(s.Hodnoty.max),   mistni.toString(s.BituBezSumu, 'f', 1),
        };
        for (int r = 1; r < RADKU_STATISTIKY; ++r)
            trendStatsGrid->item(r, c)->setText(s.Pocet == 0 ? QString() : texty[r - 1]);
    }
}

void TForm1::saveTrendClick()
{
    const QString soubor =
        DialogUlozit(QStringLiteral("Uložit průběh AIN"), QStringLiteral("prubeh-ain.csv"),
                     QStringLiteral("Soubory CSV (*.csv)"));
    if (soubor.isEmpty())
        return;
    // Written aside and put in place whole: a failed write leaves no half file.
    QSaveFile f(soubor);
    const std::string csv = PrubehAIN.Csv();
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
        !f.commit())
    {
        Status(QStringLiteral("Průběh nelze uložit: %1").arg(f.errorString()));
        return;
    }
    Status(QStringLiteral("Průběh uložen: %1").arg(soubor));
}
