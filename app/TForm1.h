// The main window: one fixed-size form with three tabs. Its code is split by panel:
//   TForm1_Rozvrzeni.cpp  the designed layout (controls, texts, geometry, fonts, grids)
//   TForm1_Start.cpp      FormCreate, FormClose, Konec, the groups of test controls
//   TForm1_Pripojeni.cpp  search, connect/disconnect, restart, the identification grid
//   TForm1_AIN.cpp        analog-input Start/Stop, ZobrazAIN, StringGrid100DrawCell
//   TForm1_AOUT.cpp       analog-output entries and presets
//   TForm1_DIO.cpp        XDIN, DIN, the DOUT check boxes, the walking-bit test and its step
// The hand-over that runs the worker's GUI procedures, and the procedures that report failures
// and restarts, are in GuiProcedury.cpp.
#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class THP_Thread;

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

    // The connection panel's disconnect; also run by the worker's GUI procedures.
    void Odpojit();

protected:
    void closeEvent(QCloseEvent* udalost) override;
    bool eventFilter(QObject* objekt, QEvent* udalost) override;

private:
    void VytvoritOvladaci(); // TForm1_Rozvrzeni.cpp
    // ComboBox1 as the search sees its module list.
    struct TSeznamModulu SeznamModulu();
    void Pripojit();
    bool zavreno_ = false;
};
