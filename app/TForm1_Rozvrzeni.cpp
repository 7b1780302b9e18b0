// The designed layout of the main window: every control with its place, size, font and texts
// that never change. Grid contents are written by FormCreate and the panels.
#include "app/TForm1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>

namespace
{

// The designed window draws a 1-pixel grid line after every cell, while a section of a Qt
// table holds its own line; so a section is one pixel wider than the designed cell, which keeps
// the designed pitch (the DOUT check boxes sit 97 px apart over 96 px cells).
constexpr int CARA_MRIZKY = 1;

void Pojmenovat(QWidget* ovladac, const QString& jmeno, const QString& popis)
{
    ovladac->setObjectName(jmeno);
    ovladac->setAccessibleName(popis);
}

// Two-state buttons get no fixed accessible name: without one, assistive tools read the current
// caption ("Start" or "Stop"), which a fixed name would contradict.
QPushButton* Tlacitko(QWidget* rodic, const QString& jmeno, const QString& text, const QRect& misto,
                      bool dvojiText = false)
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
                  const QStringList& polozky = {})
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

QFont PismoPx(const QString& rodina, int pixelu, bool tucne = false)
{
    QFont pismo(rodina);
    pismo.setPixelSize(pixelu);
    pismo.setBold(tucne);
    return pismo;
}

} // namespace

void TForm1::VytvoritOvladaci()
{
    // The window is designed in Tahoma and Segoe UI Semibold; where they are missing, sans-serif
    // faces of close width stand in, all with the Czech letters. Tahoma is a narrow face: plain
    // DejaVu Sans would push "Rozlišení" into its list.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Semibold"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arial")});
    const QFont tahoma15 = PismoPx(QStringLiteral("Tahoma"), 15);
    const QFont tahoma16 = PismoPx(QStringLiteral("Tahoma"), 16);
    const QFont segoe16 = PismoPx(QStringLiteral("Segoe UI Semibold"), 16, true);

    // The form: fixed size, minimise and close only, on the button-face colour.
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral(" VORN-7240/1 - test modulu  (v.1.00)"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(952, 1010);
    setFont(tahoma15);
    QPalette paleta = palette();
    paleta.setColor(QPalette::Window, paleta.color(QPalette::Button));
    setPalette(paleta);
    setAutoFillBackground(true);
    if (const QScreen* obrazovka = screen())
        move(obrazovka->availableGeometry().center() - rect().center());

    // Status bar: one panel over the whole bar.
    StatusBar1 = new QStatusBar(this);
    Pojmenovat(StatusBar1, QStringLiteral("StatusBar1"), QStringLiteral("Stavový řádek"));
    StatusBar1->setGeometry(0, 980, 952, 30);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0")); // named by its text
    StatusBar1->addWidget(StatusPanel0, 1);

    Button1 =
        Tlacitko(this, QStringLiteral("Button1"), QStringLiteral("Konec"), QRect(442, 939, 75, 30));

    PageControl1 = new QTabWidget(this);
    Pojmenovat(PageControl1, QStringLiteral("PageControl1"), QString());
    PageControl1->setGeometry(0, 0, 953, 921);
    TabSheet1 = new QWidget;
    Pojmenovat(TabSheet1, QStringLiteral("TabSheet1"), QStringLiteral("Připojení"));
    PageControl1->addTab(TabSheet1, QStringLiteral(" Připojení "));
    TabSheet2 = new QWidget;
    Pojmenovat(TabSheet2, QStringLiteral("TabSheet2"), QStringLiteral("VORN-7240 / 41"));
    PageControl1->addTab(TabSheet2, QStringLiteral("  VORN-7240 / 41 "));
    TabSheet5 = new QWidget;
    Pojmenovat(TabSheet5, QStringLiteral("TabSheet5"), QStringLiteral("Rozšíření KVA / KVB"));
    PageControl1->addTab(TabSheet5, QStringLiteral(" Rozšíření KVA / KVB "));
    PageControl1->setCurrentIndex(0);

    // Tab " Připojení ": module choice and identification.
    GroupBox1 = Skupina(TabSheet1, QStringLiteral("GroupBox1"), QStringLiteral(" Výběr modulu "),
                        QRect(16, 12, 913, 65));
    ComboBox1 = Seznam(GroupBox1, QStringLiteral("ComboBox1"), QStringLiteral("Výběr modulu"),
                       QRect(16, 24, 521, 27));
    ComboBox1->setFont(tahoma16);
    Button4 = Tlacitko(GroupBox1, QStringLiteral("Button4"), QStringLiteral("Vyhledat"),
                       QRect(560, 23, 89, 30));
    Button3 = Tlacitko(GroupBox1, QStringLiteral("Button3"), QStringLiteral("Restart modulu"),
                       QRect(672, 23, 129, 30));
    Button2 = Tlacitko(GroupBox1, QStringLiteral("Button2"), QStringLiteral("Připojit"),
                       QRect(822, 23, 75, 30), true);

    GroupBox2 = Skupina(TabSheet1, QStringLiteral("GroupBox2"), QStringLiteral(" Připojený modul "),
                        QRect(16, 92, 913, 577));
    StringGrid1 =
        Mrizka(GroupBox2, QStringLiteral("StringGrid1"), QStringLiteral("Identifikace modulu"),
               QRect(16, 32, 881, 528), 2, 17, QSize(439, 30), true, false, tahoma16);

    // Tab "  VORN-7240 / 41 ": analog inputs, analog outputs, XDIN.
    GroupBox100 = Skupina(TabSheet2, QStringLiteral("GroupBox100"),
                          QStringLiteral(" Analogové vstupy AIN "), QRect(16, 11, 913, 142));
    StringGrid100 =
        Mrizka(GroupBox100, QStringLiteral("StringGrid100"), QStringLiteral("Analogové vstupy AIN"),
               QRect(16, 32, 506, 85), 5, 3, QSize(100, 27), true, true, segoe16);
    // The window paints these cells itself (StringGrid100DrawCell, through eventFilter).
    StringGrid100->viewport()->installEventFilter(this);
    Label100 = Popisek(GroupBox100, QStringLiteral("Label100"), QStringLiteral("Rozsah"), 544, 37);
    ComboBox100 =
        Seznam(GroupBox100, QStringLiteral("ComboBox100"), QStringLiteral("Rozsah"),
               QRect(604, 34, 100, 26),
               {QStringLiteral("± 10 V"), QStringLiteral("± 5 V"), QStringLiteral("± 2.5 V"),
                QStringLiteral("± 1.25 V"), QStringLiteral("± 625 mV"), QStringLiteral("± 312 mV"),
                QStringLiteral("± 156 mV")});
    Label100->setBuddy(ComboBox100);
    Label109 =
        Popisek(GroupBox100, QStringLiteral("Label109"), QStringLiteral("Rozlišení"), 725, 37);
    ComboBox101 =
        Seznam(GroupBox100, QStringLiteral("ComboBox101"), QStringLiteral("Rozlišení"),
               QRect(789, 34, 100, 26), {QStringLiteral("16 bitů"), QStringLiteral("24 bitů")});
    Label109->setBuddy(ComboBox101);
    Button100 = Tlacitko(GroupBox100, QStringLiteral("Button100"), QStringLiteral("Start"),
                         QRect(814, 87, 75, 30), true);

    GroupBox120 = Skupina(TabSheet2, QStringLiteral("GroupBox120"),
                          QStringLiteral(" Analogové výstupy AOUT (pouze VORN-7241) "),
                          QRect(16, 167, 913, 122));
    Label2 = Popisek(GroupBox120, QStringLiteral("Label2"), QStringLiteral("AOUT0"), 16, 35);
    Label3 = Popisek(GroupBox120, QStringLiteral("Label3"), QStringLiteral("AOUT1"), 16, 71);
    Edit120 = Pole(GroupBox120, QStringLiteral("Edit120"), QStringLiteral("AOUT0"),
                   QRect(75, 32, 60, 26));
    Edit121 = Pole(GroupBox120, QStringLiteral("Edit121"), QStringLiteral("AOUT1"),
                   QRect(75, 68, 60, 26));
    Label2->setBuddy(Edit120);
    Label3->setBuddy(Edit121);
    // Two rows of six: "Zapsat" and five presets, AOUT0 at y 30, AOUT1 at y 66.
    const std::array<QString, 6> textyAOUT = {
        QStringLiteral("Zapsat"), QStringLiteral("-10V"), QStringLiteral("-5V"),
        QStringLiteral("0V"),     QStringLiteral("+5V"),  QStringLiteral("+10V"),
    };
    constexpr std::array<int, 6> xAOUT = {144, 256, 356, 456, 556, 656};
    for (int vystup = 0; vystup < 2; ++vystup)
    {
        for (int i = 0; i < 6; ++i)
        {
            const int index = vystup * 6 + i;
            ButtonyAOUT[index] =
                Tlacitko(GroupBox120, QStringLiteral("Button%1").arg(121 + index), textyAOUT[i],
                         QRect(xAOUT[i], vystup == 0 ? 30 : 66, 80, 30));
        }
    }

    GroupBox140 = Skupina(TabSheet2, QStringLiteral("GroupBox140"),
                          QStringLiteral(" Digitální vstup XDIN "), QRect(16, 308, 913, 81));
    StringGrid140 =
        Mrizka(GroupBox140, QStringLiteral("StringGrid140"), QStringLiteral("Digitální vstup XDIN"),
               QRect(16, 32, 202, 32), 2, 1, QSize(100, 30), true, false, tahoma16);
    Button140 = Tlacitko(GroupBox140, QStringLiteral("Button140"), QStringLiteral("Start"),
                         QRect(814, 33, 75, 30), true);

    // Tab " Rozšíření KVA / KVB ": the extension board's DIN and DOUT.
    GroupBox400 = Skupina(TabSheet5, QStringLiteral("GroupBox400"),
                          QStringLiteral(" Digitální vstupy DIN "), QRect(16, 12, 913, 117));
    StringGrid400 =
        Mrizka(GroupBox400, QStringLiteral("StringGrid400"), QStringLiteral("Digitální vstupy DIN"),
               QRect(16, 32, 775, 63), 8, 2, QSize(96, 30), false, true, tahoma16);
    Button400 = Tlacitko(GroupBox400, QStringLiteral("Button400"), QStringLiteral("Start"),
                         QRect(814, 65, 75, 30), true);

    GroupBox401 = Skupina(TabSheet5, QStringLiteral("GroupBox401"),
                          QStringLiteral(" Digitální výstupy DOUT "), QRect(16, 148, 913, 117));
    StringGrid401 = Mrizka(GroupBox401, QStringLiteral("StringGrid401"),
                           QStringLiteral("Digitální výstupy DOUT"), QRect(16, 32, 775, 63), 8, 2,
                           QSize(96, 30), false, true, tahoma16);
    Button401 = Tlacitko(GroupBox401, QStringLiteral("Button401"), QStringLiteral("Test"),
                         QRect(814, 65, 75, 30), true);
    // The boxes lie over row 1 of the grid, one under each DOUT heading.
    for (int n = 0; n < 8; ++n)
    {
        auto* box = new QCheckBox(GroupBox401);
        Pojmenovat(box, QStringLiteral("CheckBox%1").arg(400 + n), QStringLiteral("DOUT%1").arg(n));
        box->setGeometry(58 + 97 * n, 72, 17, 17);
        box->raise();
        CheckBoxy[n] = box;
    }

    // Events.
    connect(Button1, &QAbstractButton::clicked, this, &TForm1::Button1Click);
    connect(Button4, &QAbstractButton::clicked, this, &TForm1::Button4Click);
    connect(Button2, &QAbstractButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QAbstractButton::clicked, this, &TForm1::Button3Click);
    connect(Button100, &QAbstractButton::clicked, this, &TForm1::Button100Click);
    for (int vystup = 0; vystup < 2; ++vystup)
    {
        const std::size_t prvni = static_cast<std::size_t>(vystup) * 6; // the row's "Zapsat"
        connect(ButtonyAOUT[prvni], &QAbstractButton::clicked, this,
                [this, vystup] { AOUTZapsatClick(vystup); });
        for (int preset = 0; preset < 5; ++preset)
        {
            connect(ButtonyAOUT[prvni + 1 + static_cast<std::size_t>(preset)],
                    &QAbstractButton::clicked, this,
                    [this, vystup, preset] { AOUTPresetClick(vystup, preset); });
        }
    }
    connect(Button140, &QAbstractButton::clicked, this, &TForm1::Button140Click);
    connect(Button400, &QAbstractButton::clicked, this, &TForm1::Button400Click);
    connect(Button401, &QAbstractButton::clicked, this, &TForm1::Button401Click);
    // toggled, not clicked: the program's own changes of a box must run its handler too.
    for (int n = 0; n < 8; ++n)
        connect(CheckBoxy[n], &QAbstractButton::toggled, this, [this, n] { CheckBoxClick(n); });
}
