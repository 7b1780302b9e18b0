// The designed layout of the main window: every control with its place, size, font and texts
// that never change. Grid contents are written by FormCreate and the panels.
#include "app/TForm1.h"

#include "app/Ovladace.h"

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

using namespace ovladace;

// Builds the main window by hand: font fallbacks and the form itself come first, then the status
// bar and three tabs with their groups, and the signals are wired to their handlers last. Controls
// are placed by fixed rectangles inside their parent, with no layout manager, so moving one moves
// nothing else. The pointers are kept in TForm1 members that the other methods use, so this must
// run before anything that touches them. The constructor therefore calls it ahead of
// VytvoritPrubeh and VytvoritTest, and the latter adds its own tab to PageControl1.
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
    // CustomizeWindowHint drops the default title bar set, so only the hints listed here apply.
    // The maximise hint is left out, which suits a form that cannot change size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The size has to be set before the centring below, which reads it back through rect().
    setFixedSize(952, 1010);
    setFont(tahoma15);
    QPalette paleta = palette();
    // A child widget does not paint its own background by default, so this colour also shows
    // behind the controls; autoFillBackground makes the form fill itself with it.
    paleta.setColor(QPalette::Window, paleta.color(QPalette::Button));
    setPalette(paleta);
    setAutoFillBackground(true);
    // screen() may return null, and then the window system picks the place. Example: a 952 x 1010
    // form has its centre at (475, 504); on an available area of 1920 x 1040 from the origin the
    // centre is (959, 519), so the form goes to (484, 15).
    if (const QScreen* obrazovka = screen())
        move(obrazovka->availableGeometry().center() - rect().center());

    // Status bar: one panel over the whole bar.
    StatusBar1 = new QStatusBar(this);
    Pojmenovat(StatusBar1, QStringLiteral("StatusBar1"), QStringLiteral("Stavový řádek"));
    // The form has no layout to place the bar, so it is set flush with the bottom edge by hand:
    // 980 + 30 = 1010, the form's height. Change one and the other must follow.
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
    // The page is made without a parent; addTab gives it one, and from then on the tab widget owns
    // it. The same holds for the two pages below.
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
    // The list starts empty here, since its entries depend on the modules found; FormCreate clears
    // the selection and then runs the search.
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
    // Two columns of 17 rows. FormCreate writes titles into rows 0 to 7 and the device status
    // titles from row 8 on, so at most nine of those fit. The rectangle follows from the cells: 17
    // * 30 + 18 = 528 high and 2 * 439 + 3 = 881 wide, so a new row needs a taller grid too.
    StringGrid1 =
        Mrizka(GroupBox2, QStringLiteral("StringGrid1"), QStringLiteral("Identifikace modulu"),
               QRect(16, 32, 881, 528), 2, 17, QSize(439, 30), true, false, tahoma16);

    // Tab "  VORN-7240 / 41 ": analog inputs, analog outputs, XDIN.
    GroupBox100 = Skupina(TabSheet2, QStringLiteral("GroupBox100"),
                          QStringLiteral(" Analogové vstupy AIN "), QRect(16, 11, 913, 142));
    // Column 0 and row 0 hold the headings, which leaves four channels in two rows, HEX and FYZ.
    // The size again comes from the cells: 5 * 100 + 6 = 506 and 3 * 27 + 4 = 85.
    StringGrid100 =
        Mrizka(GroupBox100, QStringLiteral("StringGrid100"), QStringLiteral("Analogové vstupy AIN"),
               QRect(16, 32, 506, 85), 5, 3, QSize(100, 27), true, true, segoe16);
    // The window paints these cells itself (StringGrid100DrawCell, through eventFilter).
    StringGrid100->viewport()->installEventFilter(this);
    Label100 = Popisek(GroupBox100, QStringLiteral("Label100"), QStringLiteral("Rozsah"), 544, 37);
    // Each entry halves the range before it, so index n stands for 10 V / 2^n: index 6 gives 10 /
    // 64 = 0.156 V. Code that takes the range by index relies on this order.
    ComboBox100 =
        Seznam(GroupBox100, QStringLiteral("ComboBox100"), QStringLiteral("Rozsah"),
               QRect(604, 34, 100, 26),
               {QStringLiteral("± 10 V"), QStringLiteral("± 5 V"), QStringLiteral("± 2.5 V"),
                QStringLiteral("± 1.25 V"), QStringLiteral("± 625 mV"), QStringLiteral("± 312 mV"),
                QStringLiteral("± 156 mV")});
    // The buddy link tells accessibility tools which control the label belongs to; the label
    // itself takes no focus.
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
    // The field is 26 high at y 32 and the buttons of its row are 30 high at y 30, so both are
    // centred on y 45. The second row repeats this 36 lower.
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
    // "Zapsat" stands apart from the presets: it ends at 224 and the first preset starts at 256,
    // after which the step is 100.
    constexpr std::array<int, 6> xAOUT = {144, 256, 356, 456, 556, 656};
    for (int vystup = 0; vystup < 2; ++vystup)
    {
        for (int i = 0; i < 6; ++i)
        {
            // Index 0 to 5 is the AOUT0 row and 6 to 11 the AOUT1 row. Example: vystup 1 and i 2
            // give index 8, which is Button129, "-5V", at x 356, y 66. The connections at the end
            // count on the same numbering.
            const int index = vystup * 6 + i;
            ButtonyAOUT[index] =
                Tlacitko(GroupBox120, QStringLiteral("Button%1").arg(121 + index), textyAOUT[i],
                         QRect(xAOUT[i], vystup == 0 ? 30 : 66, 80, 30));
        }
    }

    GroupBox140 = Skupina(TabSheet2, QStringLiteral("GroupBox140"),
                          QStringLiteral(" Digitální vstup XDIN "), QRect(16, 308, 913, 81));
    // A single row: FormCreate puts the input's name in column 0 and its starting value "0" in
    // column 1.
    StringGrid140 =
        Mrizka(GroupBox140, QStringLiteral("StringGrid140"), QStringLiteral("Digitální vstup XDIN"),
               QRect(16, 32, 202, 32), 2, 1, QSize(100, 30), true, false, tahoma16);
    Button140 = Tlacitko(GroupBox140, QStringLiteral("Button140"), QStringLiteral("Start"),
                         QRect(814, 33, 75, 30), true);

    // Tab " Rozšíření KVA / KVB ": the extension board's DIN and DOUT.
    GroupBox400 = Skupina(TabSheet5, QStringLiteral("GroupBox400"),
                          QStringLiteral(" Digitální vstupy DIN "), QRect(16, 12, 913, 117));
    // One column per input, with the names in row 0, leaving row 1 for the states.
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
        // The parent is the group, not the grid, so the position below is in the group's
        // coordinates and must include the grid's offset of (16, 32).
        auto* box = new QCheckBox(GroupBox401);
        Pojmenovat(box, QStringLiteral("CheckBox%1").arg(400 + n), QStringLiteral("DOUT%1").arg(n));
        // 97 is the column pitch, 96 for the cell and 1 for the line. Box 3 lands at x 58 + 291 =
        // 349, inside the column that starts near 16 + 291 = 307. Changing the grid's column width
        // means changing this too.
        box->setGeometry(58 + 97 * n, 72, 17, 17);
        // The box and the grid are siblings that overlap, so the box must be higher in the
        // stacking order to be seen and clicked.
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
        // The row number is captured by value, as the loop variable is gone by the time of a
        // click.
        connect(ButtonyAOUT[prvni], &QAbstractButton::clicked, this,
                [this, vystup] { AOUTZapsatClick(vystup); });
        for (int preset = 0; preset < 5; ++preset)
        {
            // The added 1 skips "Zapsat", so presets run from 0 to 4. Example: output 1, preset 3
            // is element 6 + 1 + 3 = 10, the "+5V" button of AOUT1.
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
