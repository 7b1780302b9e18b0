// "Provoz": the chosen module's exchanges as the simulator served them, newest at the bottom,
// and how many exchanges a second it serves.
#pragma once

#include "sim/Simulator.h"
#include "simwindow/RateMeter.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace simwindow
{

class TrafficModel;

class TrafficTab : public QWidget
{
public:
    static constexpr int kRowsShown = 200; // traffic rows kept in the view

    explicit TrafficTab(sim::Simulator& simulator, QWidget* parent = nullptr);

    // Another module's traffic from now on; what was shown goes.
    void showModule(int module);
    // Takes the new traffic and the exchange rate in; whether the modules are still busy (new
    // traffic, or a rate still being measured or yet to fall to 0), i.e. whether a later
    // refresh may show something new without another exchange.
    bool refresh();
    // The window slept while nothing was asked; the rate counts from now on.
    void wake();
    // The window was out of view: what came meanwhile is no rate of now.
    void restartRate();

private:
    sim::Simulator& simulator_;
    int module_ = 0;

    TrafficModel* traffic_ = nullptr;
    std::vector<sim::TrafficRecord> fresh_; // reused by every refresh
    std::uint64_t lastSeen_ = 0;
    RateMeter rate_;
    int rateShown_ = 0;

    QTableView* trafficView_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QLabel* rateLabel_ = nullptr;
};

} // namespace simwindow
