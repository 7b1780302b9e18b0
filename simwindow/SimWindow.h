// The "Simulátor" window of the simulator program: beside the tool's main window it lets a
// demonstrator, a trainer or a developer change what the simulated modules do while the tool
// talks to them, and watch the exchanges.
//
// Everything it changes goes through the simulator's own locked interface, so it never meets
// the tool's worker on the simulator's state; it reads the traffic from the simulator's bounded
// ring on a 100 ms timer, which costs an exchange only the copy of one record. The timer runs
// only while the window is in view and the modules are busy: idle, the window sleeps until the
// simulator serves the next call. The controls
// serve the module chosen at the top; the faults are the simulator's, for every module. Each tab
// is a unit of its own; tests find the controls by their object names.
#pragma once

#include "sim/Simulator.h"

#include <QWidget>

#include <atomic>

class QComboBox;
class QTabWidget;
class QTimer;

namespace simwindow
{

class DefectsTab;
class FaultsTab;
class InputsTab;
class ModuleTab;
class TrafficTab;

class SimWindow : public QWidget
{
public:
    // Fits a 1366 x 768 screen beside the main window (952 wide); what does not fit scrolls.
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 690;
    static constexpr int kRefreshMs = 100;

    explicit SimWindow(sim::Simulator& simulator, QWidget* parent = nullptr);
    ~SimWindow() override;
    SimWindow(const SimWindow&) = delete;
    SimWindow& operator=(const SimWindow&) = delete;

    // Takes the new traffic, the exchange rate, the armed faults and the plugged state in; run
    // by the timer, and by tests directly. The timer ("refreshTimer") runs on while the window
    // is in view and the modules are busy, and stops otherwise.
    void refresh();
    int module() const { return module_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void selectModule(int index);
    bool inView() const;
    void cameIntoView();
    void wake(); // the simulator served a call while the window slept

    sim::Simulator& simulator_;
    const int modules_;
    int module_ = 0;

    QComboBox* moduleBox_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    ModuleTab* moduleTab_ = nullptr;
    InputsTab* inputsTab_ = nullptr;
    DefectsTab* defectsTab_ = nullptr;
    FaultsTab* faultsTab_ = nullptr;
    TrafficTab* trafficTab_ = nullptr;
    QTimer* timer_ = nullptr;
    // Set by each refresh unless it keeps the timer running; the first call served after it
    // clears it and posts one wake-up, so a call that comes after the refresh looked is not
    // missed and a busy simulator posts at most one wake-up per refresh.
    std::atomic<bool> asleep_{false};
};

} // namespace simwindow
