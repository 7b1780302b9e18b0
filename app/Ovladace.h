// Building blocks of the window's controls: names, places and the display-only string grids,
// shared by the designed layout and the parts added beside it.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ovladace
{

// Object name for the code, accessible name for assistive tools.
void Pojmenovat(QWidget* ovladac, const QString& jmeno, const QString& popis);

// Two-state buttons get no fixed accessible name: without one, assistive tools read the current
// caption ("Start" or "Stop"), which a fixed name would contradict.
QPushButton* Tlacitko(QWidget* rodic, const QString& jmeno, const QString& text, const QRect& misto,
                      bool dvojiText = false);

// Titles carry blanks as padding around the text on the frame; the name is the bare text.
QGroupBox* Skupina(QWidget* rodic, const QString& jmeno, const QString& titulek,
                   const QRect& misto);

// A label placed by its top-left corner and sized to its text.
QLabel* Popisek(QWidget* rodic, const QString& jmeno, const QString& text, int x, int y);

QComboBox* Seznam(QWidget* rodic, const QString& jmeno, const QString& popis, const QRect& misto,
                  const QStringList& polozky = {});

// Entries of voltages and codes: whatever is typed is shown in upper case.
QLineEdit* Pole(QWidget* rodic, const QString& jmeno, const QString& popis, const QRect& misto);

// A display-only string grid of `sloupcu` x `radku` cells of `bunka` pixels, the title column
// and/or row in the fixed-cell colour.
QTableWidget* Mrizka(QWidget* rodic, const QString& jmeno, const QString& popis, const QRect& misto,
                     int sloupcu, int radku, const QSize& bunka, bool pevnySloupec, bool pevnyRadek,
                     const QFont& pismo);

QFont PismoPx(const QString& rodina, int pixelu, bool tucne = false);

} // namespace ovladace
