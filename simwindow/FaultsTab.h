// "Poruchy": faults of the simulator's exchanges, for every module: armed once, at the next
// exchange of a command, or until cleared; the armed ones listed until they fire.
#pragma once

#include "sim/Simulator.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QRadioButton;

namespace simwindow
{

class FaultsTab : public QWidget
{
public:
    explicit FaultsTab(sim::Simulator& simulator, QWidget* parent = nullptr);

    // The armed faults into the list, when they changed (one that fired has left).
    void refresh();

private:
    void faultKindChosen();
    void arm();

    sim::Simulator& simulator_;
    std::vector<sim::FaultArming> armedShown_;

    QComboBox* faultKindBox_ = nullptr;
    QRadioButton* onceRadio_ = nullptr;
    QRadioButton* commandRadio_ = nullptr;
    QComboBox* commandBox_ = nullptr;
    QRadioButton* untilClearedRadio_ = nullptr;
    QListWidget* armedList_ = nullptr;
    QLabel* faultMessage_ = nullptr;
};

} // namespace simwindow
