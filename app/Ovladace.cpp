#include "app/Ovladace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>

namespace
{

// The designed window draws a 1-pixel grid line after every cell, while a section of a Qt
// table holds its own line; so a section is one pixel wider than the designed cell, which keeps
// the designed pitch (the DOUT check boxes sit 97 px apart over 96 px cells).
constexpr int CARA_MRIZKY = 1;

// Sets the sections of one header: each `bunka` pixels plus its grid line, the last one cut so
// that the sections never outgrow the grid (a grid that could scroll would move its titles
// away under a wheel turn).
void Sekce(QHeaderView* zahlavi, int pocet, int bunka, int mista)
{
    zahlavi->hide();
    zahlavi->setMinimumSectionSize(1);
    zahlavi->setSectionResizeMode(QHeaderView::Fixed);
    const int sekce = bunka + CARA_MRIZKY;
    zahlavi->setDefaultSectionSize(sekce);
    for (int i = 0; i < pocet; ++i)
        zahlavi->resizeSection(i, sekce);
    const int navic = pocet * sekce - mista;
    if (navic > 0 && navic < sekce)
        zahlavi->resizeSection(pocet - 1, sekce - navic);
}

} // namespace

namespace ovladace
{

void Pojmenovat(QWidget* ovladac, const QString& jmeno, const QString& popis)
{
    ovladac->setObjectName(jmeno);
    ovladac->setAccessibleName(popis);
}

// Two-state buttons get no fixed accessible name: without one, assistive tools read the current
// caption ("Start" or "Stop"), which a fixed name would contradict.
QPushButton* Tlacitko(QWidget* rodic, const QString& jmeno, const QString& text, const QRect& misto,
                      bool dvojiText)
{
    auto* tlacitko = new QPushButton(text, rodic);
    Pojmenovat(tlacitko, jmeno, dvojiText ? QString() : text);
    tlacitko->setGeometry(misto);
    return tlacitko;
}

// Titles carry blanks as padding around the text on the frame; the name is the bare text.
QGroupBox* Skupina(QWidget* rodic, const QString& jmeno, const QString& titulek, const QRect& misto)
{
    auto* skupina = new QGroupBox(titulek, rodic);
    Pojmenovat(skupina, jmeno, titulek.trimmed());
    skupina->setGeometry(misto);
    return skupina;
}

// A label placed by its top-left corner and sized to its text.
QLabel* Popisek(QWidget* rodic, const QString& jmeno, const QString& text, int x, int y)
{
    auto* popisek = new QLabel(text, rodic);
    Pojmenovat(popisek, jmeno, text);
    popisek->move(x, y);
    popisek->adjustSize();
    return popisek;
}

QComboBox* Seznam(QWidget* rodic, const QString& jmeno, const QString& popis, const QRect& misto,
                  const QStringList& polozky)
{
    auto* seznam = new QComboBox(rodic);
    Pojmenovat(seznam, jmeno, popis);
    seznam->setEditable(false); // pick an item only, no typing
    seznam->addItems(polozky);
    if (!polozky.isEmpty())
        seznam->setCurrentIndex(0);
    seznam->setGeometry(misto);
    return seznam;
}

// Entries of voltages and codes: whatever is typed is shown in upper case, with the cursor left
// where the user had it.
QLineEdit* Pole(QWidget* rodic, const QString& jmeno, const QString& popis, const QRect& misto)
{
    auto* pole = new QLineEdit(rodic);
    Pojmenovat(pole, jmeno, popis);
    pole->setGeometry(misto);
    QObject::connect(pole, &QLineEdit::textEdited, pole,
                     [pole](const QString& text)
                     {
                         const QString velke = text.toUpper();
                         if (velke == text)
                             return;
                         const int kurzor = pole->cursorPosition();
                         pole->setText(velke);
                         pole->setCursorPosition(kurzor);
                     });
    return pole;
}

// A display-only string grid. Its fixed title row or column is made of ordinary cells in the
// fixed-cell colour; the value cells lie on the tooltip background. The grid is not disabled
// (that would grey its texts) but takes no focus, selection or editing, and every cell exists
// from the start so that the panels only set texts.
QTableWidget* Mrizka(QWidget* rodic, const QString& jmeno, const QString& popis, const QRect& misto,
                     int sloupcu, int radku, const QSize& bunka, bool pevnySloupec, bool pevnyRadek,
                     const QFont& pismo)
{
    auto* mrizka = new QTableWidget(radku, sloupcu, rodic);
    Pojmenovat(mrizka, jmeno, popis);
    mrizka->setGeometry(misto);
    mrizka->setFont(pismo);
    mrizka->setFrameShape(QFrame::NoFrame);
    mrizka->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mrizka->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mrizka->setShowGrid(true);
    mrizka->setGridStyle(Qt::SolidLine);
    mrizka->setCornerButtonEnabled(false);
    mrizka->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mrizka->setSelectionMode(QAbstractItemView::NoSelection);
    mrizka->setFocusPolicy(Qt::NoFocus);
    mrizka->setTabKeyNavigation(false);
    mrizka->setAutoScroll(false);
    mrizka->setWordWrap(false);
    mrizka->setTextElideMode(Qt::ElideNone); // texts are clipped at the cell, never shortened
    Sekce(mrizka->horizontalHeader(), sloupcu, bunka.width(), misto.width());
    Sekce(mrizka->verticalHeader(), radku, bunka.height(), misto.height());

    QPalette paleta = mrizka->palette();
    const QColor podklad = paleta.color(QPalette::ToolTipBase);
    const QColor pevne = paleta.color(QPalette::Button);
    paleta.setColor(QPalette::Base, podklad);
    paleta.setColor(QPalette::Text, paleta.color(QPalette::ToolTipText));
    mrizka->setPalette(paleta);

    for (int r = 0; r < radku; ++r)
    {
        for (int s = 0; s < sloupcu; ++s)
        {
            auto* bunkaMrizky = new QTableWidgetItem(QString());
            bunkaMrizky->setFlags(Qt::ItemIsEnabled);
            const bool titulni = (pevnySloupec && s == 0) || (pevnyRadek && r == 0);
            if (titulni)
            {
                bunkaMrizky->setBackground(pevne);
                bunkaMrizky->setForeground(paleta.color(QPalette::ButtonText));
            }
            else
            {
                bunkaMrizky->setBackground(podklad);
            }
            mrizka->setItem(r, s, bunkaMrizky);
        }
    }
    return mrizka;
}

QFont PismoPx(const QString& rodina, int pixelu, bool tucne)
{
    QFont pismo(rodina);
    pismo.setPixelSize(pixelu);
    pismo.setBold(tucne);
    return pismo;
}

} // namespace ovladace
