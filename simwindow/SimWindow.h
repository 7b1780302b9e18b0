// The "Simulátor" window of the simulator program: beside the tool's main window it lets a
// demonstrator, a trainer or a developer change what the simulated modules do while the tool
// talks to them, and watch the exchanges.
//
// Everything it changes goes through the simulator's own locked interface, so it never meets
// the tool's worker on the simulator's state; it reads the traffic from the simulator's bounded
// ring on a 100 ms timer, which costs an exchange only the copy of one record. The controls
// serve the module chosen at the top; the faults are the simulator's, for every module.
#pragma once

#include "sim/Simulator.h"
#include "simwindow/RateMeter.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;

namespace simwindow
{

class TrafficModel;

class SimWindow : public QWidget
{
public:
    // Fits a 1366 x 768 screen beside the main window (952 wide); what does not fit scrolls.
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 690;
    static constexpr int kRefreshMs = 100;
    static constexpr int kRowsShown = 200; // traffic rows kept in the view

    explicit SimWindow(sim::Simulator& simulator, QWidget* parent = nullptr);
    ~SimWindow() override;
    SimWindow(const SimWindow&) = delete;
    SimWindow& operator=(const SimWindow&) = delete;

    // Takes the new traffic, the exchange rate, the armed faults and the plugged state in; run
    // by the timer, and by tests directly.
    void refresh();
    int module() const { return module_; }

    QComboBox* moduleBox = nullptr;
    QTabWidget* tabs = nullptr;

    // "Modul"
    QCheckBox* pluggedBox = nullptr;
    QSpinBox* latencySpin = nullptr;
    QPushButton* latency1Button = nullptr;
    QPushButton* latency16Button = nullptr;
    QLineEdit* statusEdit = nullptr;
    QPushButton* statusButton = nullptr;
    QLabel* statusNote = nullptr;

    // "Vstupy"
    std::array<QComboBox*, 16> ainSourceBoxes{};
    std::array<QDoubleSpinBox*, 16> ainVoltsSpins{};
    std::array<QDoubleSpinBox*, 16> ainNoiseSpins{}; // mV
    QComboBox* dinSourceBox = nullptr;
    std::array<QCheckBox*, 8> dinBoxes{};
    QComboBox* xdinSourceBox = nullptr;
    QCheckBox* xdinBox = nullptr;

    // "Vady": each on top of the defects the module came with.
    QCheckBox* stuckLowBox = nullptr;
    QSpinBox* stuckLowBit = nullptr;
    QCheckBox* stuckHighBox = nullptr;
    QSpinBox* stuckHighBit = nullptr;
    QCheckBox* gainBox = nullptr;
    QComboBox* gainOutput = nullptr;
    QDoubleSpinBox* gainPercent = nullptr;
    QCheckBox* aoutOffsetBox = nullptr;
    QComboBox* aoutOffsetOutput = nullptr;
    QDoubleSpinBox* aoutOffsetMv = nullptr;
    QCheckBox* ainOffsetBox = nullptr;
    QSpinBox* ainOffsetChannel = nullptr;
    QDoubleSpinBox* ainOffsetMv = nullptr;
    QCheckBox* deadBox = nullptr;
    QSpinBox* deadChannel = nullptr;
    QCheckBox* noisyBox = nullptr;
    QSpinBox* noisyChannel = nullptr;
    QDoubleSpinBox* noisyMv = nullptr;

    // "Poruchy"
    QComboBox* faultBox = nullptr;
    QRadioButton* onceRadio = nullptr;
    QRadioButton* commandRadio = nullptr;
    QComboBox* commandBox = nullptr;
    QRadioButton* untilClearedRadio = nullptr;
    QPushButton* armButton = nullptr;
    QListWidget* armedList = nullptr;
    QPushButton* disarmButton = nullptr;
    QPushButton* clearButton = nullptr;
    QLabel* faultMessage = nullptr;

    // "Provoz"
    QTableView* trafficView = nullptr;
    QPushButton* pauseButton = nullptr;
    QLabel* rateLabel = nullptr;

private:
    // The defects switched on in this window for one module, with their parameters.
    struct DefectChoice
    {
        bool stuckLow = false;
        int stuckLowBit = 0;
        bool stuckHigh = false;
        int stuckHighBit = 0;
        bool gain = false;
        int gainOutput = 1;
        double gainPercent = 97.0;
        bool aoutOffset = false;
        int aoutOffsetOutput = 0;
        double aoutOffsetMv = 50.0;
        bool ainOffset = false;
        int ainOffsetChannel = 0;
        double ainOffsetMv = 50.0;
        bool dead = false;
        int deadChannel = 0;
        bool noisy = false;
        int noisyChannel = 0;
        double noisyMv = 5.0;
    };

    QWidget* buildModuleTab();
    QWidget* buildInputsTab();
    QWidget* buildDefectsTab();
    QWidget* buildFaultsTab();
    QWidget* buildTrafficTab();

    void selectModule(int index);
    void load();         // the chosen module's settings into the controls
    void applyDefects(); // the defect controls into the chosen module
    void ainSourceChosen(int channel);
    void dinSourceChosen();
    void dinBitsChanged();
    void xdinChosen();
    void faultKindChosen();
    void arm();
    void refreshArmed();

    sim::Simulator& simulator_;
    int module_ = 0;
    std::vector<sim::Defects> ownDefects_; // per module, as the simulator started it
    std::vector<DefectChoice> choices_;    // per module
    std::vector<sim::FaultArming> armedShown_;

    TrafficModel* traffic_ = nullptr;
    std::vector<sim::TrafficRecord> fresh_; // reused by every refresh
    std::uint64_t lastSeen_ = 0;
    RateMeter rate_;
    QTimer* timer_ = nullptr;
};

} // namespace simwindow
