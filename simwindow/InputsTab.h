// "Vstupy": where each input of the chosen module takes its value from (the simulator's live
// signal, a value set by hand, or the test adapter's loopback) and the values set by hand.
#pragma once

#include "sim/Simulator.h"

#include <QScrollArea>

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

namespace simwindow
{

class InputsTab : public QScrollArea
{
public:
    explicit InputsTab(sim::Simulator& simulator, QWidget* parent = nullptr);

    // The module's settings into the controls, without setting them back.
    void showModule(int module);

private:
    void ainSourceChosen(int channel);
    void dinSourceChosen();
    void dinBitsChanged();
    void xdinChosen();

    sim::Simulator& simulator_;
    int module_ = 0;

    std::array<QComboBox*, 16> ainSourceBoxes_{};
    std::array<QDoubleSpinBox*, 16> ainVoltsSpins_{};
    std::array<QDoubleSpinBox*, 16> ainNoiseSpins_{}; // mV
    QComboBox* dinSourceBox_ = nullptr;
    std::array<QCheckBox*, 8> dinBoxes_{};
    QComboBox* xdinSourceBox_ = nullptr;
    QCheckBox* xdinBox_ = nullptr;
};

} // namespace simwindow
